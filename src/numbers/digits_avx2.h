// Digits in AVX2 lanes, for the AVX2 writers (format_avx2.cpp,
// lanes_avx2.cpp): built for AVX2 alone, like the functions that call it.
#pragma once

#include "numbers/cpu.h"

#if SMD_X86_64
#include <immintrin.h>

namespace smd_internal {

// Pairs of digits, 0 to 99 in 16-bit lanes, as their two digits' values,
// the tens in the low byte: p / 10 is p * 6554 >> 16 below 100.
SMD_TARGET_AVX2 inline __m256i pair_digits_avx2(__m256i pairs)
{
    __m256i tens = _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(6554));
    __m256i units = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    return _mm256_or_si256(tens, _mm256_slli_epi16(units, 8));
}

}  // namespace smd_internal

#endif
