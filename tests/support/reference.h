// A reference pass for tests, built on the C library's sscanf and snprintf
// and written from the README's rules the plain, slow way: it defines what
// the real pass must write, byte for byte, with every option.
#pragma once

#include <string>
#include <string_view>

#include "smd_reflect.h"

// sscanf with the vertex format on `text` (up to its first NUL); true when
// nine values were read and the bone index fits 32 bits.
bool reference_scan(const std::string& text, smd_vertex_t* vertex, size_t* consumed);

// snprintf with the vertex format, no line end.
std::string reference_format(const smd_vertex_t& vertex);

// The fields a mirror in the plane `axis` = 0 changes, by their place on
// the line (0 is the bone or vertex number), as the README's table says.
struct reference_plane_t {
    int vertex[2];  // of "bone x y z nx ny nz u v"
    int bone[3];  // of "bone px py pz rx ry rz"
    int animation[2];  // of "vertex px py pz nx ny nz"
};
const reference_plane_t& reference_plane(smd_axis_t axis);

// Where sscanf with the vertex format finds the nine fields of `text`: the
// first byte after the blanks before each, and just past its last byte.
// False when it does not read nine.
bool reference_fields(const std::string& text, size_t begin[9], size_t end[9]);

// The corner order of a written triangle, as the docs state it: written
// position p holds input corner written_corner[p] (first, third, second).
inline constexpr size_t written_corner[3] = {0, 2, 1};

// The combinations of the mirror's options that the tests and the fuzzer
// run, numbered from 0 to option_count - 1: every axis, with and without
// kept digits, with and without the whole-model mirror. An option of the
// mirror joins the list here.
inline constexpr int option_count = 12;
constexpr int option_index(smd_axis_t axis, bool keep_digits = false, bool skeleton = false)
{
    return static_cast<int>(axis) + 3 * keep_digits + 6 * skeleton;
}
smd_options_t options_number(int index);
// "x", "y keep", "z keep skeleton", ...
const char* options_name(int index);

// The whole pass on `input`, held in memory, with `options` (the plane,
// kept digits, the whole-model mirror) as the README describes them.
std::string reference_reflect(std::string_view input, const smd_options_t& options = {});

// The real pass with its input arriving `chunk` bytes at a time, into
// `*output`; returns what reflect_stream returns.
int reflect_in_chunks(std::string_view input, size_t chunk, std::string* output, const smd_options_t& options = {});

// The real pass with its chunk size and workers forced (see the pass's
// tuning), into `*output`; returns what reflect_stream_tuned returns.
namespace smd_internal {
struct pass_tuning_t;
}
int reflect_tuned(std::string_view input, const smd_internal::pass_tuning_t& tuning, std::string* output,
                  const smd_options_t& options = {});
