// The fields of the format's lines other than vertex lines (whose fields
// are the number grammar's, numbers/numbers.h): node lines, the bone and
// corner lines of frames, and the whole numbers and decimals they hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lines/text.h"

namespace smd_internal {

// Where the digits from `text[at]` on end.
inline size_t digits_end(const char* text, size_t at, size_t size)
{
    return run_end(text, size, at, [](char c) { return is_digit(c); });
}

// The digits of a whole number at `text[at]`, `size` the end of the text,
// at most `most` of them (no more than 18) read: their value in `*value`
// and the end of those digits.
inline size_t read_digits(const char* text, size_t at, size_t size, size_t most, int64_t* value)
{
    size_t end = digits_end(text, at, at + most < size ? at + most : size);
    int64_t n = 0;
    for (size_t k = at; k < end; ++k)
        n = n * 10 + (text[k] - '0');
    *value = n;
    return end;
}

// The end of the plain decimal [+-](digits[.digits] | .digits) at
// `text[at]` (a point after the digits allowed), or `at` when there is
// none. It is a field where a blank or the text's end follows.
inline size_t plain_decimal_end(const char* text, size_t at, size_t size)
{
    size_t whole = at + (at < size && (text[at] == '-' || text[at] == '+'));
    size_t end = digits_end(text, whole, size);
    bool any = end > whole;
    if (end < size && text[end] == '.') {
        size_t fraction = end + 1;
        end = digits_end(text, fraction, size);
        any = any || end > fraction;
    }
    return any ? end : at;
}

// The id reader: the word `text[0, size)` read whole as [+-]digits with at
// most 18 digits; false for any other word.
bool read_whole_number(const char* text, size_t size, int64_t* value);

// The seven fields of a bone or corner line (ID PX PY PZ RX RY RZ in a
// skeleton frame, ID PX PY PZ NX NY NZ in vertex animation), through the
// number grammar: an integer, then six decimals (with an exponent or not,
// no hexadecimal, inf or nan), each ending at a blank or the line's end,
// and nothing else on the line. False when `line[0, size)` is none.
bool frame_fields(const char* line, size_t size, span_t fields[7]);

// A bone line of a skeleton frame read with its values: the id, then the
// position and the angles (radians). Lines of the bone line's shape whose
// values leave the range the bone rule handles are out_of_range.
enum class bone_line_t : uint8_t { bone, other, out_of_range };
bone_line_t read_bone_line(const char* line, size_t size, int64_t* id, double values[6]);

// Bone positions read past this are refused (the products would leave the
// range of the exact six-decimal text), and angles past the largest the
// bone rule's sine and cosine reduce accurately.
inline constexpr double largest_position = 1e9;
inline constexpr double largest_angle = 1.0e6;

// A node line: ID "NAME" PARENT (a name without blanks may stand unquoted).
bool read_node_line(const char* line, size_t size, int64_t* id, std::string_view* name, int64_t* parent);

// The decimal reader of the lines that are not vertex lines (bones and
// links), in double precision: reads `text[0, size)` whole as
// [+-](digits[.digits] | .digits) [(e|E)[+-]digits]; false for anything
// else. Up to 19 significant digits and a power of ten up to 22 the value
// is correctly rounded; beyond, the same on every platform.
bool read_decimal(const char* text, size_t size, double* value);

// Whether read_decimal reads `text[0, size)`, without its value.
bool is_decimal(const char* text, size_t size);

// The plain field at `text`, [-]digits[.digits] with 1 to 15 digits ending
// at a blank or at `end`, read in one go: the field's end, and its value as
// read_decimal reads it (one division of exact integers). Null for any other
// text, which read_decimal may still read.
const char* read_plain_decimal(const char* text, const char* end, double* value);

}  // namespace smd_internal
