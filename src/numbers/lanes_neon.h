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

// A vertex line's eight fields, `texts[i]` of `lengths[i]` bytes with 16
// readable bytes from each (length 0 for a field that is not plain),
// certified at once in lanes by write_certified's rule. Bit i is set for
// each field certified with a value below 100 after rounding, whose value
// times 10^4, its sign left out, is then scaled[i]. Fields of more than
// 16 bytes or eight digits a side are left to the caller.
uint32_t certify_fields_neon(const char* const* texts, const uint32_t* lengths, uint32_t* scaled);

}  // namespace smd_internal
