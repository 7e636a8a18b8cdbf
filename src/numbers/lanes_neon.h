// The NEON kernel's two halves, for scan.cpp and format.cpp: built on ARM64
// only, where every processor has NEON.
#pragma once

#include <cstdint>

namespace smd_internal {

// The length of the plain field ([-]digits[.digits]) at the start of the
// 16 bytes at `p`: 16 when all of them continue it (the caller reads on
// byte by byte), 0 when they begin none. The byte after it is the caller's
// to check.
unsigned plain_prefix_neon(const char* p);

// The eight plain fields of a vertex line, `texts[i]` of `lengths[i]`
// bytes with 16 readable bytes from each, certified at once in lanes (the
// same rule as write_certified). True, with each field's value times 10^4
// (its sign left out) in `scaled`, when every field is certified and below
// 100 after rounding; false, with `scaled` meaningless, otherwise.
bool certify_fields_neon(const char* const* texts, const uint32_t* lengths, uint32_t* scaled);

}  // namespace smd_internal
