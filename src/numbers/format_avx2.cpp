// The vertex writer's eight fields at once with AVX2, run only where
// cpu_features() finds it; enabled per function, so that nothing shared is
// ever built for AVX2. The same text as usual_text in format.cpp, lane by
// lane.
#include "numbers/cpu.h"
#include "numbers/digits.h"
#include "numbers/digits_avx2.h"
#include "numbers/format_avx2.h"

#include <cstring>

#if SMD_X86_64
#include <immintrin.h>

namespace smd_internal {
namespace {

// Four floats widened, times 10^4 (exact), rounded to integers by adding
// 2^52, their low words gathered; `usual` loses a lane's bits when it is
// not below 999999.5 (or not a number).
SMD_TARGET_AVX2 inline __m128i scaled_values(__m128 reals, __m256d* usual)
{
    __m256d scaled = _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_cvtps_pd(reals)), _mm256_set1_pd(10000.0));
    *usual = _mm256_and_pd(*usual, _mm256_cmp_pd(scaled, _mm256_set1_pd(999999.5), _CMP_LT_OQ));
    __m256i rounded = _mm256_castpd_si256(_mm256_add_pd(scaled, _mm256_set1_pd(0x1p52)));
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(rounded, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// " %.4f" of eight fields from their values times 10^4 (each below 10^6,
// at most "-dd.dddd") and their signs (0 or 1); returns the end of the
// text. May write a few bytes past it.
SMD_TARGET_AVX2 char* put_usual_fields(const uint32_t* scaled, const uint32_t* signs, char* out)
{
    __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scaled));
    // value / 10^4: exact in float, as (value + 0.5) / 10^4 lies at least
    // 5e-5 from an integer and the float product is off by less than 1e-5.
    __m256i whole = _mm256_cvttps_epi32(
        _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(value), _mm256_set1_ps(0.5f)), _mm256_set1_ps(1e-4f)));
    __m256i decimals = _mm256_sub_epi32(value, _mm256_mullo_epi32(whole, _mm256_set1_epi32(10000)));
    // The four decimals: a division by 100, then both halves' digits at once
    // in 16-bit lanes.
    __m256i hundreds = _mm256_srli_epi32(_mm256_mullo_epi32(decimals, _mm256_set1_epi32(5243)), 19);
    __m256i pairs = _mm256_or_si256(
        hundreds, _mm256_slli_epi32(_mm256_sub_epi32(decimals, _mm256_mullo_epi32(hundreds, _mm256_set1_epi32(100))), 16));
    __m256i decimal_text = _mm256_or_si256(pair_digits_avx2(pairs), _mm256_set1_epi32(0x30303030));
    // The whole part, 0 to 99: one digit or two.
    __m256i whole_tens = _mm256_mulhi_epu16(whole, _mm256_set1_epi16(6554));
    __m256i whole_ones = _mm256_sub_epi32(whole, _mm256_mullo_epi16(whole_tens, _mm256_set1_epi16(10)));
    __m256i one_digit = _mm256_cmpgt_epi32(_mm256_set1_epi32(10), whole);
    __m256i whole_text = _mm256_blendv_epi8(
        _mm256_or_si256(_mm256_add_epi32(whole_tens, _mm256_set1_epi32('0')),
                        _mm256_slli_epi32(_mm256_add_epi32(whole_ones, _mm256_set1_epi32('0')), 8)),
        _mm256_add_epi32(whole_ones, _mm256_set1_epi32('0')), one_digit);
    // [-]digits. in the head's up to four bytes, the decimals after it.
    __m256i sign = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(signs));
    __m256i whole_digits = _mm256_add_epi32(_mm256_set1_epi32(2), one_digit);
    __m256i point_at = _mm256_slli_epi32(_mm256_add_epi32(sign, whole_digits), 3);
    __m256i head = _mm256_or_si256(_mm256_or_si256(_mm256_mullo_epi32(sign, _mm256_set1_epi32('-')),
                                                   _mm256_sllv_epi32(whole_text, _mm256_slli_epi32(sign, 3))),
                                   _mm256_sllv_epi32(_mm256_set1_epi32('.'), point_at));
    __m256i head_size = _mm256_add_epi32(_mm256_srli_epi32(point_at, 3), _mm256_set1_epi32(1));
    alignas(32) uint32_t heads[8], texts[8], sizes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(heads), head);
    _mm256_store_si256(reinterpret_cast<__m256i*>(texts), decimal_text);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sizes), head_size);
    return put_field_parts(heads, texts, sizes, out);
}

}  // namespace

SMD_TARGET_AVX2 char* put_usual_reals_avx2(const float* reals, char* out)
{
    __m256 values = _mm256_loadu_ps(reals);
    __m256d usual = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m128i low = scaled_values(_mm256_castps256_ps128(values), &usual);
    __m128i high = scaled_values(_mm256_extractf128_ps(values, 1), &usual);
    if (_mm256_movemask_pd(usual) != 0xf)
        return nullptr;
    alignas(32) uint32_t scaled[8], signs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(scaled), _mm256_set_m128i(high, low));
    _mm256_store_si256(reinterpret_cast<__m256i*>(signs), _mm256_srli_epi32(_mm256_castps_si256(values), 31));
    return put_usual_fields(scaled, signs, out);
}



}  // namespace smd_internal

#endif
