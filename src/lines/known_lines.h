// Lines of a source known, before they are read, to pass through the
// mirror unchanged: a stage in front of the pass (the mirror onto the same
// skeleton) tells the pass's window of the frames it wrote itself, none a
// vertex line, so that the window hands them on whole and the triangle
// rule never reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "smd_reflect.h"

namespace smd_internal {

// The longest line the window holds whole: a vertex line's text and
// "\r\n". A known run starts at a line no longer than this.
inline constexpr size_t longest_held_line = smd_max_vertex_line + 2;

// `find` gives the known lines from source offset `at` on, of the `read`
// bytes read from there: the size of the whole runs that start at `at` and
// lie within `read` (0 for none), their line ends and time lines; and in
// `*next` where the next run after `at` starts (UINT64_MAX for none known).
struct known_lines_t {
    size_t (*find)(void* context, uint64_t at, size_t read, uint64_t* lines, uint32_t* time_lines, uint64_t* next);
    void* context;
};

}  // namespace smd_internal
