// The rest pose of a model. See rest_pose.h.
#include "skeleton/rest_pose.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "lines/blocks.h"
#include "lines/fields.h"
#include "lines/line_reader.h"
#include "skeleton/nodes.h"

namespace smd_internal {

// Reads a model's nodes and first skeleton frame into the caller's array, and turns such an array
// into model-space transforms. read_rest_pose passes its work to read_rest_pose_from, which writes
// the bones in id order when the nodes block ends and then fills in their poses, so the nodes must
// come before the bone lines. Each written parent is an index in that array, not an id from the
// file, and rest_worlds climbs by these indices. rest_bone_names returns views into the array,
// which must outlive them.
std::vector<std::string_view> rest_bone_names(const smd_rest_bone_t* rest, size_t count)
{
    std::vector<std::string_view> names(count);
    for (size_t k = 0; k < count; ++k)
        names[k] = rest_bone_name(rest[k]);
    return names;
}

bool rest_worlds(const smd_rest_bone_t* rest, size_t count, std::vector<transform_t>& worlds)
{
    worlds.assign(count, identity_transform);
    std::vector<uint8_t> done(count, 0);
    std::vector<size_t> path;
    // A parent may stand after its child, so each bone first climbs to a root or a finished bone
    // and is then worked out on the way back.
    for (size_t b = 0; b < count; ++b) {
        path.clear();
        size_t at = b;
        while (!done[at]) {
            // A path without repeats holds at most `count` bones. With two bones that are each
            // other's parent, the path grows to 0, 1, 0, and its size 3 is over 2. Without this
            // test the climb would never end, as `done` is not set until afterwards.
            if (path.size() > count)
                return false;  // a cycle
            path.push_back(at);
            int32_t parent = rest[at].parent;
            if (parent < 0)
                break;
            if (static_cast<size_t>(parent) >= count)
                return false;
            at = static_cast<size_t>(parent);
        }
        // From the top down, so that the parent's world is ready when compose reads it.
        for (size_t k = path.size(); k-- > 0;) {
            size_t bone = path[k];
            if (done[bone])
                continue;
            transform_t local = identity_transform;
            // A bone with no pose keeps the identity as its local transform and so lies exactly on
            // its parent.
            if (rest[bone].posed) {
                double values[6] = {rest[bone].position[0], rest[bone].position[1], rest[bone].position[2],
                                    rest[bone].rotation[0], rest[bone].rotation[1], rest[bone].rotation[2]};
                local = bone_transform(values);
            }
            int32_t parent = rest[bone].parent;
            worlds[bone] = parent < 0 ? local : compose(worlds[static_cast<size_t>(parent)], local);
            done[bone] = 1;
        }
    }
    return true;
}

namespace {

// The rest pose of a source: its nodes and first frame (read_rest_pose).
int read_rest_pose_from(smd_source_t source, smd_rest_bone_t* bones, size_t capacity, size_t* count,
                        smd_report_t* report)
{
    smd_report_t local;
    // Errors always have somewhere to go, so refuse_rest needs no test for a null report.
    smd_report_t& r = report ? *report : local;
    auto refuse_rest = [&](smd_error_t error, std::string why, uint64_t line) {
        r.error = error;
        r.reason = std::move(why);
        r.error_line = line;
        return -1;
    };
    line_reader_t in;
    if (!start_line_reader(in, source))
        return refuse_rest(smd_error_t::no_memory, "", 0);
    *count = 0;
    bool in_frame = false;
    try {
        nodes_t nodes;
        std::vector<int32_t> index_of;  // bone id to index in `bones`
        block_t block = block_t::none;
        bool nodes_done = false, frame_done = false;
        // Runs once, when the nodes block closes or the input ends inside it. It returns 0, or -1
        // with the report already filled.
        auto end_nodes = [&] {
            nodes_done = true;
            std::vector<int32_t> order;
            uint64_t line = 0;
            // The order is not used afterwards; the call is for its checks. Once they pass, a
            // parent index of -1 can only mean a root.
            node_error_t error = order_nodes(nodes, order, &line);
            if (error != node_error_t::none)
                return refuse_rest(smd_error_t::rest_pose, node_error_reason(error), line);
            index_of = defined_indices(nodes);
            for (size_t id = 0; id < nodes.size(); ++id) {
                if (!nodes[id].defined)
                    continue;
                // The caller's array may be smaller than the number of defined nodes, so its room
                // is tested before each write.
                if (*count >= capacity)
                    return refuse_rest(smd_error_t::rest_pose, node_error_reason(node_error_t::id_out_of_range),
                                       nodes[id].line);
                smd_rest_bone_t& bone = bones[(*count)++];
                // The memcpy writes no terminator; the NUL bytes after a short name come from this
                // clearing.
                bone = {};
                std::memcpy(bone.name, nodes[id].name.data(), nodes[id].name.size());
                // With ids 0, 2 and 5 defined, parent id 5 becomes index 2.
                bone.parent = index_of_id(index_of, nodes[id].parent);
            }
            return 0;
        };
        while (!frame_done) {
            const char* line;
            size_t size, text;
            got_t got = next_line(in, &line, &size, &text);
            if (got == got_t::read_error)
                return refuse_rest(smd_error_t::input_read, "", 0);
            if (got == got_t::end)
                break;
            if (got == got_t::long_part) {
                // Outside these two blocks an overlong line has no bearing on the rest pose and is
                // passed over.
                if (block == block_t::nodes || block == block_t::skeleton)
                    return refuse_rest(smd_error_t::rest_pose, "line too long for a node or bone line", in.line + 1);
                continue;
            }
            block_t next = block_after(block, line, text);
            // A line that changes the block is its opening or closing, so it is not read as a node
            // or bone line.
            if (next != block) {
                if (block == block_t::nodes && !nodes_done && end_nodes() != 0)
                    return -1;
                // A skeleton block without a time line does not end the search; a later one may
                // still give the frame.
                if (block == block_t::skeleton && in_frame)
                    frame_done = true;
                block = next;
                continue;
            }
            if (block == block_t::nodes) {
                node_error_t error = take_node_line(nodes, line, text, in.line);
                if (error != node_error_t::none)
                    return refuse_rest(smd_error_t::rest_pose, node_error_reason(error), in.line);
            } else if (block == block_t::skeleton) {
                span_t words[2];
                int found = split_words(line, text, words, 1);
                if (found == 0)
                    continue;
                // The first time line opens the frame and the second closes it, which also ends
                // the reading.
                if (is_word(line, words[0], "time")) {
                    if (in_frame)
                        frame_done = true;
                    in_frame = true;
                    continue;
                }
                int64_t id;
                double values[6];
                bone_line_t kind = read_bone_line(line, text, &id, values);
                if (kind != bone_line_t::bone)
                    return refuse_rest(smd_error_t::rest_pose,
                                       kind == bone_line_t::other ? "not a bone line in the first frame"
                                                                  : "bone value out of range",
                                       in.line);
                // index_of is filled by end_nodes, so no id can be looked up before that.
                if (!nodes_done || !in_frame)
                    return refuse_rest(smd_error_t::rest_pose, "a bone line before the nodes or the time line", in.line);
                int32_t index = index_of_id(index_of, id);
                if (index < 0)
                    return refuse_rest(smd_error_t::rest_pose, "bone id not among the nodes", in.line);
                smd_rest_bone_t& bone = bones[static_cast<size_t>(index)];
                // A second line for the same bone in this frame replaces the first.
                bone.posed = true;
                std::memcpy(bone.position, values, sizeof bone.position);
                std::memcpy(bone.rotation, values + 3, sizeof bone.rotation);
            }
        }
        // Input that stops inside the nodes block still has its nodes checked, so a fault in them
        // is reported ahead of the missing frame.
        if (!nodes_done && block == block_t::nodes && end_nodes() != 0)
            return -1;
    } catch (const std::bad_alloc&) {
        return refuse_rest(smd_error_t::no_memory, "", 0);
    }
    // A time line is enough: a first frame without bone lines is accepted, with its bones unposed.
    if (!in_frame)
        return refuse_rest(smd_error_t::rest_pose, "no skeleton frame", 0);
    return 0;
}

}  // namespace

}  // namespace smd_internal

// Gives 0, or -1 with the reason in `report` if there is one. After a failure `bones` may be
// partly filled.
int read_rest_pose(smd_source_t source, smd_rest_bone_t* bones, size_t capacity, size_t* count, smd_report_t* report)
{
    return smd_internal::read_rest_pose_from(source, bones, capacity, count, report);
}
