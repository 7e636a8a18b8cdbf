// Whole lines read from a source, one at a time, for the readers that take
// a model line by line in order (the mirror onto the same skeleton, the
// rest pose): lines up to a read's size are handed on whole, longer ones in
// parts, so memory stays that of one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "smd_reflect.h"

namespace smd_internal {

// The input is read this much at a time; a line longer than this can be
// neither a keyword, nor a node, bone or vertex line.
inline constexpr size_t line_read_size = 72 * 1024;
static_assert(line_read_size > smd_max_vertex_line + 2);

struct line_reader_t {
    smd_source_t source;
    std::unique_ptr<char[]> data;  // line_read_size + 1 bytes
    size_t begin = 0;  // what is read and not handed on: [begin, end)
    size_t end = 0;
    bool ended = false;
    bool in_long = false;  // inside a line longer than line_read_size
    uint64_t line = 0;  // the number of the line last handed on
};

// False when memory runs out.
bool start_line_reader(line_reader_t& reader, smd_source_t source);

enum class got_t : uint8_t { line, long_part, end, read_error };

// The next line with its line end, or (long_part) the next part of a line
// too long to be held; `*text` is its size without the line end. A last line
// without a line end is followed by a NUL.
got_t next_line(line_reader_t& reader, const char** line, size_t* size, size_t* text);

}  // namespace smd_internal
