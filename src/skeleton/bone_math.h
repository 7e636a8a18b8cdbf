// The numbers of bone transforms, made the same bytes on every platform:
// sine, cosine and arc tangent of the tool's own in double precision (only
// IEEE operations, each rounded once: the skeleton is built without
// contraction into fused multiply-adds), and the exact six-decimal text of
// a double. (The bone lines' decimals are read by lines/fields.h.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace smd_internal {

inline constexpr double pi = 3.141592653589793;

// The sine and cosine of `x`, accurate for angles up to largest_angle
// (lines/fields.h): bone lines past it are refused.
void bone_sincos(double x, double* sine, double* cosine);
double bone_atan2(double y, double x);

// `value` rounded to six decimals, as a count of millionths: the exact
// decimal value of the double rounded half to even (as printf's "%.6f").
// Requires |value| < largest_written.
inline constexpr double largest_written = 8.0e12;
int64_t millionths(double value);

// Writes a count of millionths as "[-]I.DDDDDD" (no '-' for zero) and
// returns the end of the text; at most 22 bytes, and `out` has room for
// two more, which may be overwritten.
char* put_millionths(char* out, int64_t count);

}  // namespace smd_internal
