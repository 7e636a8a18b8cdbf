// The writer's eight-lane text assembly, for format.cpp.
#pragma once

#include <cstdint>

namespace smd_internal {

// " %.4f" of eight floats, when every one has |real| * 10^4 below 999999.5
// (at most "-dd.dddd"); null, having written nothing that counts,
// otherwise. May write a few bytes past the text. AVX2 only: see
// cpu_features().
char* put_usual_reals_avx2(const float* reals, char* out);

}  // namespace smd_internal
