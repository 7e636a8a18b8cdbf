// The file's blocks: a model is a run of blocks (nodes, skeleton frames,
// triangles, vertex animation), each opened by its keyword line and closed
// by "end". A line's block decides what it is: the same seven numbers are a
// bone in a skeleton frame and a corner in vertex animation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/text.h"

namespace smd_internal {

enum class block_t : uint8_t { none, nodes, skeleton, triangles, vertexanimation };

// Whether `line` (its text, without the line end) is a keyword line, and
// the block it opens: a line that is, apart from blanks around it, "nodes",
// "skeleton", "triangles" or "vertexanimation" opens that block, and "end"
// closes it (none). A line longer than a vertex line can be is no keyword.
bool keyword_line(const char* line, size_t size, block_t* block);

// The block the file is in after `line`.
block_t block_after(block_t block, const char* line, size_t size);

// What `line` may be to the file's blocks, from one look at its first
// byte past blanks: a keyword line (`*block` the block it opens), a line
// with the fields of a bone or vertex animation line (see frame_fields in
// lines/fields.h: `fields` then holds them), which the block it is in then
// decides, or neither.
enum class block_line_t : uint8_t { keyword, frame_shaped, other };
block_line_t block_line(const char* line, size_t size, block_t* block, span_t fields[7]);

// Whether the line's text (`text` bytes, blanks before it allowed) is the
// time line of a frame: "time" and a blank.
bool is_time_line(const char* line, size_t text);

// Whether the start of a line [line, end), whose end is not read yet, may
// be the start of a keyword line.
bool may_start_keyword_line(const char* line, const char* end);

// The keyword scanner: from `from` before `end`, the whole lines up to the
// first keyword line, which pass as they are in a block of copied lines:
// where they end, and the count of line ends before that in `*lines`.
// With `line_start` false, `from` is inside a line that is no keyword
// line. A line whose end is not before `end` is taken as a keyword line.
// Only a line whose first byte is a blank or a keyword's first letter is
// looked at closely, found in lanes where the active kernel has them.
const char* lines_before_keyword(const char* from, const char* end, bool line_start, uint64_t* lines);

}  // namespace smd_internal
