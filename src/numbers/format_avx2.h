// The writer's wide path, for format.cpp.
#pragma once

#include <cstdint>

// " %.4f" of each of the eight reals, when every one has |real| * 10^4 below
// 999999.5 (at most "-dd.dddd"); returns the end of the text, or null, having
// written nothing that counts, when one of them is not such a real. May
// write a few bytes past the end. AVX2 only: see cpu_features().
char* put_usual_reals_avx2(const float* reals, char* out);
