// A model's nodes. See nodes.h.
#include "skeleton/nodes.h"

#include <new>
#include <string_view>

#include "lines/blocks.h"
#include "lines/fields.h"
#include "lines/line_reader.h"
#include "smd_reflect.h"

namespace smd_internal {

// Turns the text of a nodes block into a vector indexed by bone id, and checks it in two stages.
// take_node_line judges each line alone and fills that id's slot, so a child may be listed before
// its parent. order_nodes then looks at the nodes together, once the block has ended, because
// missing parents and cycles cannot be told earlier. defined_indices closes the gaps between ids,
// while read_node_names is a separate, lenient pass that gathers names without these checks.
std::string node_error_reason(node_error_t error)
{
    switch (error) {
    case node_error_t::none:
        break;
    case node_error_t::not_a_node:
        return "not a node line (ID \"NAME\" PARENT)";
    case node_error_t::id_out_of_range:
        return "bone id out of range (at most " + std::to_string(smd_max_bones - 1) + ")";
    case node_error_t::name_too_long:
        return "bone name longer than " + std::to_string(smd_max_bone_name) + " bytes";
    case node_error_t::unknown_parent:
        return "the bone's parent is not among the nodes";
    case node_error_t::defined_twice:
        return "bone id defined twice";
    case node_error_t::cycle:
        return "the bone's parents form a cycle";
    }
    return {};
}

node_error_t take_node_line(nodes_t& nodes, const char* text, size_t size, uint64_t line)
{
    if (only_blanks(text, size))
        return node_error_t::none;
    int64_t id, parent;
    std::string_view name;
    if (!read_node_line(text, size, &id, &name, &parent))
        return node_error_t::not_a_node;
    // Tested before the resize below, so a huge id cannot make the vector grow past smd_max_bones
    // entries.
    if (id < 0 || static_cast<uint64_t>(id) >= smd_max_bones)
        return node_error_t::id_out_of_range;
    if (name.size() > smd_max_bone_name)
        return node_error_t::name_too_long;
    // Here the parent's range alone is judged, with -1 for a root; whether that parent is defined
    // waits for order_nodes.
    if (parent < -1 || parent >= static_cast<int64_t>(smd_max_bones))
        return node_error_t::unknown_parent;
    auto index = static_cast<size_t>(id);
    if (index >= nodes.size())
        nodes.resize(index + 1);
    // Taken after the resize, which may move the elements. A repeated id returns before any field
    // is written, so the first definition stands.
    node_t& node = nodes[index];
    if (node.defined)
        return node_error_t::defined_twice;
    node.defined = true;
    node.parent = static_cast<int32_t>(parent);
    node.name.assign(name);
    node.line = line;
    return node_error_t::none;
}

node_error_t order_nodes(const nodes_t& nodes, std::vector<int32_t>& order, uint64_t* line)
{
    order.clear();
    std::vector<uint8_t> state(nodes.size(), 0);  // 0 new, 1 on the path, 2 placed
    std::vector<int32_t> path;
    for (size_t b = 0; b < nodes.size(); ++b) {
        if (!nodes[b].defined || state[b] == 2)
            continue;
        path.clear();
        auto at = static_cast<int32_t>(b);
        // Climbs until a root or a placed bone. With parents 0 to 2, 2 to 1 and 1 a root, the path
        // from bone 0 is 0, 2, 1, and is placed backwards as 1, 2, 0.
        while (at >= 0 && state[static_cast<size_t>(at)] != 2) {
            const node_t& node = nodes[static_cast<size_t>(at)];
            // Finished paths are marked 2, so a 1 can only be a bone of this same climb.
            if (state[static_cast<size_t>(at)] == 1) {
                *line = node.line;
                return node_error_t::cycle;
            }
            state[static_cast<size_t>(at)] = 1;
            path.push_back(at);
            int32_t parent = node.parent;
            if (parent >= 0 && (static_cast<size_t>(parent) >= nodes.size() || !nodes[static_cast<size_t>(parent)].defined)) {
                *line = node.line;
                return node_error_t::unknown_parent;
            }
            at = parent;
        }
        for (size_t k = path.size(); k-- > 0;) {
            state[static_cast<size_t>(path[k])] = 2;
            order.push_back(path[k]);
        }
    }
    return node_error_t::none;
}

std::vector<int32_t> defined_indices(const nodes_t& nodes)
{
    // Ids 0, 2 and 5 give {0, -1, 1, -1, -1, 2}.
    std::vector<int32_t> index_of(nodes.size(), -1);
    int32_t next = 0;
    for (size_t id = 0; id < nodes.size(); ++id)
        if (nodes[id].defined)
            index_of[id] = next++;
    return index_of;
}

bool read_node_names(smd_source_t source, std::vector<std::string>& names)
{
    line_reader_t in;
    if (!start_line_reader(in, source))
        return false;
    try {
        block_t block = block_t::none;
        uint64_t read = 0;
        for (;;) {
            const char* line;
            size_t size, text;
            got_t got = next_line(in, &line, &size, &text);
            if (got == got_t::read_error)
                return false;
            // Counted before the test, so the line that passes the limit is not taken.
            read += size;
            if (got == got_t::end || read > nodes_within)
                return true;
            if (got == got_t::long_part)
                continue;
            block_t next = block_after(block, line, text);
            if (block == block_t::nodes && next != block)
                return true;
            block = next;
            int64_t id, parent;
            std::string_view name;
            if (block == block_t::nodes && read_node_line(line, text, &id, &name, &parent))
                names.emplace_back(name);
        }
    } catch (const std::bad_alloc&) {
        // Names already appended stay in the list, as they do after a read error.
        return false;
    }
}

}  // namespace smd_internal
