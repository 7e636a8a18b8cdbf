// The writer's eight-lane text assembly, for format.cpp.
#pragma once

#include <cstdint>

namespace smd_internal {

// " %.4f" of eight fields from their values times 10^4 (each below 10^6,
// at most "-dd.dddd") and their signs (0 or 1); returns the end of the
// text. May write a few bytes past it. AVX2 only: see cpu_features().
char* put_usual_fields_avx2(const uint32_t* scaled, const uint32_t* signs, char* out);

// The same from eight floats, when every one has |real| * 10^4 below
// 999999.5; null, having written nothing that counts, otherwise.
char* put_usual_reals_avx2(const float* reals, char* out);

}  // namespace smd_internal
