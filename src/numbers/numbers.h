// The number grammar of a vertex line, and the writer that turns its fields
// into the four-decimal output without the C library. One grammar serves
// every stage: the default writer, kept digits and the whole-model lines
// all take their fields' spans from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "numbers/kernel.h"
#include "smd_reflect.h"

namespace smd_internal {

// What a scanf %f token is, beyond being one: a decimal number (an optional
// sign, digits with at most one point, an exponent with its digits), or
// another form scanf reads (hexadecimal, inf, nan, an exponent mark without
// digits).
enum class field_class : uint8_t { decimal, other };

// The end of scanf's %d token at `p` ([+-]digits, any length), or null when
// there is none. Reads no further than the byte that ends the token.
const char* integer_end(const char* p);

// The end of scanf's %f token at `p` and its class, or null when scanf would
// fail there. Reads no further than the byte that ends the token.
const char* real_end(const char* p, field_class* kind);

// A vertex line's nine fields: where each starts (after its blanks) and
// ends, and their values. A real field of the form [-]digits[.digits]
// followed by a blank or the line's end is plain: the text-to-text kernel
// writes it from its text and leaves its value out (`converted` false).
struct vertex_fields_t {
    uint32_t begin[9];
    uint32_t end[9];
    int32_t bone;
    uint32_t plain;  // bit k for field k (1 to 8)
    bool converted;  // every value held, plain ones too
    float values[8];  // x to v
    // Set by the line kernel in lanes alone (0 otherwise): bit 0 when it
    // ran the certificate on every field, bit k when field k's text passed
    // it, its "%.4f" then being scaled[k - 1] (|value| * 10^4, rounded as
    // printf rounds) with the text's sign, bit k of `negative`.
    uint32_t certified;
    uint32_t negative;
    uint32_t scaled[8];
    // Set with `certified` by the AVX-512 kernel alone, for its writer: the
    // eight fields' digits as printed before rounding (the last four of the
    // whole part, then four decimals), eight bytes a field, least
    // significant first; bit k - 1 of `rounds_up` when field k rounds up;
    // `below_ten_thousand` when every field prints below 10^4.
    uint8_t lane_digits[64];
    uint8_t rounds_up;
    bool below_ten_thousand;
};

// The numbers' paths under each kernel (numbers/kernel.h): how the
// classifier reads a plain field (byte by byte, or 16 bytes at once with
// SSE2 or NEON) and how the writer makes the text (from the floats, one
// field at a time or, under avx2 and wasm_simd128, eight in lanes; under
// neon, from the plain fields' own text, by the certificate for eight
// fields at once in lanes). avx512 takes a whole
// line of plain fields at once in lanes, certificate and text included,
// and leaves other lines to the avx2 paths; avx2 does the same on AVX2
// alone (the other lines by the classifier converting as it reads, then
// the AVX2 writer of floats); sse2 finds the spans alone (kept digits) 16
// bytes at once and runs portable's paths otherwise (with values, the
// 16-byte reader measured slower than the bytewise one: it pays under avx2
// and avx512, for the lines their lanes leave). Every kernel gives the
// same bytes.
//
// Sets the paths below to `kernel`'s; use_kernel's to call.
void use_number_paths(kernel_t kernel);

// The paths chosen, read inline on every line: the classifiers, with spans
// alone and with values.
struct number_paths_t {
    bool (*classify[2])(const char* line, size_t size, vertex_fields_t* fields);
};
extern number_paths_t number_paths;

// Whether `line[0, size)` is a vertex line (scan_vertex_line's rule), and
// its fields: with `values` their values too, where the kernel's writer
// needs them (kept digits need none). Same requirement on line[size] as
// scan_vertex_line.
inline bool classify_vertex_line(const char* line, size_t size, vertex_fields_t* fields, bool values = true)
{
    return number_paths.classify[values](line, size, fields);
}
bool classify_vertex_line_with(kernel_t kernel, const char* line, size_t size, vertex_fields_t* fields,
                               bool values = true);

// classify_vertex_line with every value held (`converted`), for callers
// that need the floats themselves: the kernels in lanes write from the text
// and leave them out, so their lines are read by the classifier that
// converts as it reads.
bool classify_vertex_line_converted(const char* line, size_t size, vertex_fields_t* fields);

// scan_vertex_line with the given kernel, which must be available.
bool scan_vertex_line_with(kernel_t kernel, const char* line, size_t size, smd_vertex_t* vertex,
                           size_t* consumed);

// The line's values, from its fields.
smd_vertex_t vertex_values(const char* line, const vertex_fields_t& fields);

// The vertex line `line[0, size)` written as format_vertex_line writes its
// values, the fields whose bit (1 to 8) is set in `negate` changing sign,
// straight from the text where it can be. Writes at most smd_max_formatted_vertex bytes
// and may use 8 more as scratch.
size_t write_vertex_line_with(kernel_t kernel, const char* line, size_t size, const vertex_fields_t& fields,
                              uint32_t negate, char* out);
inline size_t write_vertex_line(const char* line, size_t size, const vertex_fields_t& fields, uint32_t negate, char* out)
{
    return write_vertex_line_with(active_kernel(), line, size, fields, negate, out);
}

// "%.4f" of one plain field [begin, end), negated or not, by each tier of
// write_vertex_line: the certificate (from the text alone), the exact
// binary tier (through the float), and the general exact path. The first
// two return 0 where they cannot decide. write_certified takes fields of
// up to certified_field_length bytes, and reads 32 bytes from `begin`.
inline constexpr size_t certified_field_length = 22;  // -dddddddd.dddddddddddd
size_t write_certified(const char* begin, const char* end, bool negate, char* out);
size_t write_through_float(const char* begin, const char* end, bool negate, char* out);
size_t write_general(const char* begin, const char* end, bool negate, char* out);

// "%.4f" of a float, exactly.
char* put_real(char* out, float real);

// "%3d" of a bone id, the vertex line's first field (and a bone line's):
// returns the end of the text, and may write one byte past it. Most ids
// are below 1000: each of those is one 4-byte word of a table.
struct bone_id_table_t {
    char text[1000][4];
};
extern const bone_id_table_t small_bone_ids;
char* put_wide_bone_id(char* out, int32_t bone);
inline char* put_bone_id(char* out, int32_t bone)
{
    if (static_cast<uint32_t>(bone) < 1000) {
        std::memcpy(out, small_bone_ids.text[bone], 4);
        return out + 3;
    }
    return put_wide_bone_id(out, bone);
}

// "%llu": the digits of `value`; returns the end of the text.
char* put_whole_number(char* out, uint64_t value);

// The value of scanf's %f token [begin, end) (as real_end finds it),
// correctly rounded to float: real_value quickly where it can be,
// exact_value always by the general conversion (fast_float, or the
// hexadecimal one).
float real_value(const char* begin, const char* end);
float exact_value(const char* begin, const char* end);

// The float of the plain field [begin, end) from its digits, when one
// correctly rounded operation gives it; false otherwise.
bool plain_value_quickly(const char* begin, const char* end, float* out);

}  // namespace smd_internal
