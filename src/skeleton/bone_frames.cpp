// A file's bones and skeleton frames. See bone_frames.h.
#include "skeleton/bone_frames.h"

#include <cmath>
#include <new>

#include "lines/blocks.h"
#include "lines/fields.h"
#include "lines/line_reader.h"
#include "lines/text.h"
#include "skeleton/nodes.h"

namespace smd_internal {

namespace {

// The nodes as bones by index, once their block has ended.
node_error_t take_nodes(const nodes_t& nodes, bone_frames_t& frames, uint64_t* line)
{
    // The order comes out as node ids and is turned into indices at the end. A failure here
    // returns before any name or parent is stored.
    node_error_t error = order_nodes(nodes, frames.order, line);
    if (error != node_error_t::none)
        return error;
    // Built before the loop because a node's parent may have a higher id than the node itself.
    frames.index_of_id = defined_indices(nodes);
    for (const node_t& node : nodes)
        if (node.defined) {
            // Names and parents grow together, so a bone's place in both is its index: defined ids
            // 0, 2 and 5 become bones 0, 1 and 2.
            frames.names.push_back(node.name);
            frames.parent.push_back(index_of_id(frames.index_of_id, node.parent));
        }
    for (int32_t& id : frames.order)
        id = frames.index_of_id[static_cast<size_t>(id)];
    return node_error_t::none;
}

}  // namespace

int read_bone_frames(smd_source_t source, size_t most_frames, bone_frames_t* frames, std::string* reason,
                     uint64_t* line)
{
    *frames = {};
    reason->clear();
    *line = 0;
    line_reader_t in;
    if (!start_line_reader(in, source))
        return -1;
    try {
        nodes_t nodes;
        // Only the first nodes block counts. Once it is done the number of bones is fixed, which
        // the layout of the values depends on; a later nodes block is passed over, as are skeleton
        // lines before it.
        bool nodes_done = false;
        block_t block = block_t::none;
        auto end_nodes = [&] {
            nodes_done = true;
            node_error_t error = take_nodes(nodes, *frames, line);
            if (error != node_error_t::none)
                *reason = node_error_reason(error);
            return error == node_error_t::none;
        };
        for (;;) {
            const char* text;
            size_t size, text_size;
            got_t got = next_line(in, &text, &size, &text_size);
            if (got == got_t::read_error)
                return -1;
            if (got == got_t::end)
                break;
            if (got == got_t::long_part)
                continue;
            block_t next = block_after(block, text, text_size);
            if (next != block) {
                if (block == block_t::nodes && !nodes_done && !end_nodes())
                    return -1;
                // Frames come after the nodes: a file's triangles after
                // the frames asked for are not read.
                if (block == block_t::skeleton && frames->frames == most_frames)
                    break;
                block = next;
                continue;
            }
            if (block == block_t::nodes && !nodes_done) {
                node_error_t error = take_node_line(nodes, text, text_size, in.line);
                if (error != node_error_t::none) {
                    *reason = node_error_reason(error);
                    *line = in.line;
                    return -1;
                }
                continue;
            }
            if (block != block_t::skeleton || !nodes_done)
                continue;
            span_t words[2];
            if (split_words(text, text_size, words, 1) == 0)
                continue;
            const size_t bones = frames->bones();
            // The number after the word is not read: frames are counted in file order, so a
            // repeated time still starts a new frame.
            if (is_word(text, words[0], "time")) {
                if (frames->frames == most_frames)
                    break;
                // A new frame starts as the one before it (NaN before the first).
                size_t at = frames->values.size();
                // With 2 bones and one frame read, 12 values grow to 24 and the first 12 are
                // copied over the new ones. The iterators are taken after the resize, which may
                // move the storage.
                frames->values.resize(at + bones * bone_values, NAN);
                if (frames->frames > 0)
                    std::copy(frames->values.begin() + static_cast<ptrdiff_t>(at - bones * bone_values),
                              frames->values.begin() + static_cast<ptrdiff_t>(at),
                              frames->values.begin() + static_cast<ptrdiff_t>(at));
                ++frames->frames;
                continue;
            }
            int64_t id;
            double values[bone_values];
            // Lines the tool copies (not bone lines, values out of range,
            // ids no node has) move no bone.
            int32_t index;
            // The frame count is tested first, since a bone line before the first time line has no
            // frame to go to and the subtraction below would wrap.
            if (frames->frames == 0 || read_bone_line(text, text_size, &id, values) != bone_line_t::bone ||
                (index = index_of_id(frames->index_of_id, id)) < 0)
                continue;
            // With 3 bones, index 1 in the second frame starts at 1 * 3 * 6 + 1 * 6 = 24. A bone
            // listed twice in a frame keeps the later line's values.
            float* bone = frames->values.data() + (frames->frames - 1) * bones * bone_values +
                          static_cast<size_t>(index) * bone_values;
            for (size_t k = 0; k < bone_values; ++k)
                bone[k] = static_cast<float>(values[k]);
        }
        // Input that ends inside the nodes block has no line that leaves it, so the bones are
        // taken here.
        if (block == block_t::nodes && !nodes_done && !end_nodes())
            return -1;
    } catch (const std::bad_alloc&) {
        *frames = {};
        return -1;
    }
    // Input without a nodes block also ends here, with no bones and no frames.
    return 0;
}

}  // namespace smd_internal
