// The line kernel in AVX-512 lanes, for scan.cpp and format.cpp: run only
// where cpu_features().avx512_lanes holds, and built only where
// SMD_LANES_AVX512 is defined.
#pragma once

#include <cstddef>

#include "numbers/numbers.h"

namespace smd_internal {

// Classifies the vertex line `line[0, size)` when its first 128 bytes hold
// nine fields of the short plain forms, -?d{1,8} for the bone and
// -?d{1,8}(.d{1,8})? for the reals, each followed by a blank or the line's
// end: the spans, the bone, and with `values` the certificate of every
// real field (fields.certified, scaled, negative). False, having set
// nothing that counts, for any other line: the scalar classifier decides.
// Reads no byte outside the line's text.
bool classify_in_lanes_avx512(const char* line, size_t size, vertex_fields_t* fields, bool values);

// " %.4f" of the eight fields of the line `line` that classify_in_lanes_avx512
// took with values, each field's sign changed where its bit (1 to 8) is set
// in `negate`: the certified fields from their text, the others through
// their float (the exact binary tier); null, having written nothing that
// counts, when a field is 10^4 or more or its float needs the general
// conversion. Writes up to 128 bytes from `out`.
char* put_fields_avx512(const char* line, const vertex_fields_t& fields, uint32_t negate, char* out);

}  // namespace smd_internal
