// The line kernel in AVX2 lanes, for scan.cpp and format.cpp: run only
// where cpu_features().avx2 holds, and built only where SMD_LANES_AVX2 is
// defined.
#pragma once

#include <cstddef>

#include "numbers/numbers.h"

namespace smd_internal {

// classify_in_lanes_avx512's promise, on AVX2 alone: the same lines taken,
// the same fields, bone and certificate; false, having set nothing that
// counts, for any other line. Reads no byte outside the line's text.
bool classify_in_lanes_avx2(const char* line, size_t size, vertex_fields_t* fields);

// " %.4f" of the eight fields of a line classify_in_lanes_avx2 found all
// certified, each field's sign changed where its bit (1 to 8) is set in
// `negate`; null, having written nothing that counts, when a field is 10^4
// or more. Writes up to 128 bytes from `out`.
char* put_certified_avx2(const vertex_fields_t& fields, uint32_t negate, char* out);

}  // namespace smd_internal
