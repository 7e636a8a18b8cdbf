// The numbers of bone transforms, made the same bytes on every platform:
// sine, cosine and arc tangent of the tool's own in double precision (only
// IEEE operations, each rounded once: the file is built without contraction
// into fused multiply-adds), the exact six-decimal text of a double, and a
// reader of the bone lines' decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smd_internal {

inline constexpr double pi = 3.141592653589793;

double bone_sin(double x);
double bone_cos(double x);
// Both at once: the same values as bone_sin and bone_cos.
void bone_sincos(double x, double* sine, double* cosine);
double bone_atan2(double y, double x);

// The largest magnitude bone_sin and bone_cos reduce accurately; the bone
// rule refuses angles past it.
inline constexpr double largest_angle = 1.0e6;

// `value` rounded to six decimals, as a count of millionths: the exact
// decimal value of the double rounded half to even (as printf's "%.6f").
// Requires |value| < largest_written.
inline constexpr double largest_written = 8.0e12;
int64_t millionths(double value);

// Writes a count of millionths as "[-]I.DDDDDD" (no '-' for zero) and
// returns the end of the text; at most 22 bytes, and `out` has room for
// two more, which may be overwritten.
char* put_millionths(char* out, int64_t count);

// Reads `text[0, size)` whole as [+-](digits[.digits] | .digits)
// [(e|E)[+-]digits]; false for anything else. Up to 19 significant digits
// and a power of ten up to 22 the value is correctly rounded; beyond, the
// same on every platform.
bool read_decimal(const char* text, size_t size, double* value);

// Whether read_decimal reads `text[0, size)`, without its value.
bool is_decimal(const char* text, size_t size);

// The plain field at `text`, [-]digits[.digits] with 1 to 15 digits ending
// at a blank or at `end`, read in one go: the field's end, and its value as
// read_decimal reads it (one division of exact integers). Null for any other
// text, which read_decimal may still read.
const char* read_plain_decimal(const char* text, const char* end, double* value);

}  // namespace smd_internal
