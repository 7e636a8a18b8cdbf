// Skeleton frames and vertex animation, for the whole-model mirror: the
// blocks of the file, and the lines in them that change with the mirror.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smd_internal {

struct mirror_rule_t;

enum class section_t : uint8_t { none, nodes, skeleton, triangles, vertexanimation };

// Whether `line` (its text, without the line end) is a keyword line, and
// the block it opens: a line that is, apart from blanks around it, "nodes",
// "skeleton", "triangles" or "vertexanimation" opens that block, and "end"
// closes it (none). A line longer than a vertex line can be is no keyword.
bool keyword_line(const char* line, size_t size, section_t* block);

// The block the file is in after `line`.
section_t section_after(section_t section, const char* line, size_t size);

// Whether `line` has the fields of a bone or vertex animation line, which
// the block it is in then decides.
bool animation_shaped(const char* line, size_t size);

// What `line` may be to the file's blocks, from one look at its first
// byte past blanks: a keyword line (`*block` the block it opens), a line
// with the fields of a bone or vertex animation line, or neither.
enum class block_line_t : uint8_t { keyword, animation_shaped, other };
block_line_t block_line(const char* line, size_t size, section_t* block);

// When `line` (its text) is a bone line of a skeleton frame or a vertex
// line of a vertex animation, writes it mirrored by `rule` into `out`, which
// has room for `size` + 8 bytes, and returns the mirrored size. Returns
// SIZE_MAX for any other line, which is then copied as it is.
size_t mirror_animation_line(section_t section, const mirror_rule_t& rule, const char* line, size_t size, char* out);

}  // namespace smd_internal
