// The whole-line classifier and the plain-decimal converter with AVX2, run
// only where cpu_features() finds it. The instructions are enabled per
// function (the rest of the program stays SSE2), so that nothing shared is
// ever built for AVX2.
#include "numbers/cpu.h"
#include "numbers/scan_window.h"

#include <bit>
#include <cstdint>

#if SMD_X86_64
#include <immintrin.h>

namespace {

// Shuffles that take out the point of a 16-byte field that ends at its last
// byte: entry 0 keeps every byte, entry d + 1 moves the bytes before a point
// at byte d one place up (over it), bringing in a zero.
constexpr auto without_point = [] {
    struct table_t {
        alignas(16) int8_t shuffle[17][16];
    } table{};
    for (int d = -1; d < 16; ++d)
        for (int j = 0; j < 16; ++j)
            table.shuffle[d + 1][j] = static_cast<int8_t>(j > d ? j : j == 0 ? -128 : j - 1);
    return table;
}();

// From byte n on, 16 bytes whose last n are all ones.
constexpr auto last_ones = [] {
    struct table_t {
        uint8_t byte[32];
    } table{};
    for (int j = 16; j < 32; ++j)
        table.byte[j] = 0xff;
    return table;
}();

constexpr double reciprocals[16] = {1e-0, 1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                    1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};

// A field's digits, without its point, one per byte, ending at byte 15,
// from the 16 bytes that end where the field ends. The fields are known to
// hold only digits, points and a leading minus, all above ' ', so the last
// byte up to ' ' (a blank, or the zeros before the window) is the one
// before the field. Adds 1 to `*bad` when the field is not [-]digits[.digits]
// of 1 to 14 digits in at most 15 bytes.
SMD_TARGET_AVX2 inline __m128i field_digits(const char* window, unsigned end, unsigned* fraction_digits,
                                            unsigned* negative, unsigned* bad)
{
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + end - 16));
    unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(0x21), bytes)));
    unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
    unsigned minus = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'))));
    unsigned first = 32u - static_cast<unsigned>(std::countl_zero(blanks | 1u));  // the field's first byte
    unsigned sign = (minus >> first) & 1;
    unsigned point_bits = dots >> first << first;
    unsigned point = point_bits != 0;
    unsigned decimals = 15u - static_cast<unsigned>(std::countr_zero(point_bits | 0x8000u));  // 0 without a point
    unsigned digits = 16 - first - sign - point;
    *bad |= static_cast<unsigned>(blanks == 0) | static_cast<unsigned>((point_bits & (point_bits - 1)) != 0) |
            static_cast<unsigned>(digits - 1 >= 14);
    *fraction_digits = decimals;
    *negative = sign;
    unsigned shuffle = point ? 16 - decimals : 0;
    bytes = _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(without_point.shuffle[shuffle])));
    __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last_ones.byte + (digits & 15)));
    return _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep);
}

// The values of fields i and i + 1, as 64-bit words 0 and 2.
SMD_TARGET_AVX2 inline __m256i field_pair_values(const char* window, const uint8_t* ends, unsigned i,
                                                 unsigned* fraction_digits, unsigned* negatives, unsigned* bad)
{
    unsigned first_sign, second_sign;
    __m128i first = field_digits(window, ends[i], fraction_digits + i, &first_sign, bad);
    __m128i second = field_digits(window, ends[i + 1], fraction_digits + i + 1, &second_sign, bad);
    *negatives |= (first_sign << i) | (second_sign << (i + 1));
    __m256i digits = _mm256_set_m128i(second, first);
    __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010a));
    __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(fours, fours), _mm256_set1_epi32(0x00012710));
    return _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)), _mm256_srli_epi64(eights, 32));
}

// Four values (below 2^52) over their powers of ten, as divide_quickly in
// the scalar path; sets `near` where a product lies too close to halfway
// between two floats to round from.
SMD_TARGET_AVX2 inline __m128 quotients(__m256i values, __m256d reciprocal, __m256i* near)
{
    const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);
    __m256d value = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(values, magic)), _mm256_castsi256_pd(magic));
    __m256d product = _mm256_mul_pd(value, reciprocal);
    __m256i low = _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(product), _mm256_set1_epi64x(0x1fffffff)),
                                   _mm256_set1_epi64x(0x10000000 - 8));
    __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), low),
                                      _mm256_cmpgt_epi64(low, _mm256_set1_epi64x(16)));
    *near = _mm256_or_si256(*near, _mm256_andnot_si256(outside, _mm256_set1_epi64x(-1)));
    return _mm256_cvtpd_ps(product);
}

}  // namespace

SMD_TARGET_AVX2 bool convert_fields_avx2(const char* window, const uint8_t* ends, float* reals)
{
    unsigned q[8], negatives = 0, bad = 0;
    // Words [0, 2, 1, 3] and [4, 6, 5, 7] after the blends.
    __m256i low = _mm256_blend_epi32(field_pair_values(window, ends, 0, q, &negatives, &bad),
                                     field_pair_values(window, ends, 2, q, &negatives, &bad), 0xcc);
    __m256i high = _mm256_blend_epi32(field_pair_values(window, ends, 4, q, &negatives, &bad),
                                      field_pair_values(window, ends, 6, q, &negatives, &bad), 0xcc);
    __m256i near = _mm256_setzero_si256();
    __m128 first = quotients(
        low, _mm256_setr_pd(reciprocals[q[0]], reciprocals[q[2]], reciprocals[q[1]], reciprocals[q[3]]), &near);
    __m128 second = quotients(
        high, _mm256_setr_pd(reciprocals[q[4]], reciprocals[q[6]], reciprocals[q[5]], reciprocals[q[7]]), &near);
    if (bad || !_mm256_testz_si256(near, near))
        return false;
    __m256 values = _mm256_permutevar8x32_ps(_mm256_set_m128(second, first), _mm256_setr_epi32(0, 2, 1, 3, 4, 6, 5, 7));
    __m256i signs = _mm256_sllv_epi32(_mm256_set1_epi32(static_cast<int>(negatives)),
                                      _mm256_setr_epi32(31, 30, 29, 28, 27, 26, 25, 24));
    signs = _mm256_and_si256(signs, _mm256_set1_epi32(INT32_MIN));
    _mm256_storeu_ps(reals, _mm256_xor_ps(values, _mm256_castsi256_ps(signs)));
    return true;
}


SMD_TARGET_AVX2 void classify_window_avx2(const char* window, line_masks_t* masks)
{
    const __m256i space = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'), four = _mm256_set1_epi8(4);
    const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i dot = _mm256_set1_epi8('.'), minus = _mm256_set1_epi8('-');
    for (unsigned half = 0; half < 2; ++half) {
        uint64_t blank = 0, digit = 0, dots = 0, minuses = 0;
        for (unsigned k = 0; k < 2; ++k) {
            __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 64 * half + 32 * k));
            __m256i control = _mm256_sub_epi8(bytes, tab);
            __m256i is_blank = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, space),
                                               _mm256_cmpeq_epi8(_mm256_min_epu8(control, four), control));
            __m256i digits = _mm256_sub_epi8(bytes, zero);
            __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digits, nine), digits);
            unsigned shift = 32 * k;
            blank |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(is_blank))) << shift;
            digit |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(is_digit))) << shift;
            dots |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, dot))))
                    << shift;
            minuses |=
                static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, minus))))
                << shift;
        }
        masks->blank[half] = blank;
        masks->digit[half] = digit;
        masks->dot[half] = dots;
        masks->minus[half] = minuses;
    }
    masks->blank[2] = masks->digit[2] = masks->dot[2] = masks->minus[2] = 0;
}

#endif
