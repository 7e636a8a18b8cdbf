// A model's nodes: the bones its nodes block lists, each with its name and
// parent, read and checked by one reader for every use (the mirror onto
// the same skeleton, the rest pose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "smd_reflect.h"

namespace smd_internal {

struct node_t {
    bool defined = false;
    int32_t parent = -1;
    uint64_t line = 0;  // of its node line, counted from 1
    std::string name;
};

// The nodes by id: ids that no node line names stay undefined.
using nodes_t = std::vector<node_t>;

// Why a node line or the nodes as a whole cannot be taken.
enum class node_error_t : uint8_t {
    none,
    not_a_node,      // not ID "NAME" PARENT
    id_out_of_range,  // beyond smd_max_bones
    name_too_long,    // beyond smd_max_bone_name
    unknown_parent,   // the parent is no node
    defined_twice,
    cycle,            // the bone's parents come back to it
};

// The reason as the tool says it.
std::string node_error_reason(node_error_t error);

// Takes one line of a nodes block (its text, without the line end): a
// node line, or only blanks (none). `line` is its number.
node_error_t take_node_line(nodes_t& nodes, const char* text, size_t size, uint64_t line);

// The nodes must end within this many bytes of the input's start: the
// mirror onto the same skeleton holds everything until they have ended.
inline constexpr size_t nodes_within = 2 * 1024 * 1024;

// The names of the bones that the nodes block of `source` defines, read up
// to that block's end (or the input's, or nodes_within bytes): appended to
// `names`. A line that is no node line is passed over (the pass names it).
// False on a read error, or when memory runs out.
bool read_node_names(smd_source_t source, std::vector<std::string>& names);

// Checks the nodes as a whole, every parent defined and no cycle, and puts
// in `order` every defined id after its parent. On an error, `*line` is
// the line of the node at fault.
node_error_t order_nodes(const nodes_t& nodes, std::vector<int32_t>& order, uint64_t* line);

// The defined nodes numbered in id order, as bones by index: each id's
// index, -1 for an id that no node line names.
std::vector<int32_t> defined_indices(const nodes_t& nodes);

// The index of node `id` among `index_of` (defined_indices), -1 when no
// node has it.
inline int32_t index_of_id(const std::vector<int32_t>& index_of, int64_t id)
{
    return id >= 0 && static_cast<uint64_t>(id) < index_of.size() ? index_of[static_cast<size_t>(id)] : -1;
}

}  // namespace smd_internal
