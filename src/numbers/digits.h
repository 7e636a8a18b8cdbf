// Digits read eight at a time from a 64-bit word, for the classifier and
// the writer.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace smd_internal {

inline uint64_t load_word(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The value of the first `count` (0 to 8) digits of `word`, first digit in
// the low byte.
inline uint32_t digits_value(uint64_t word, unsigned count)
{
    unsigned shift = 8 * (8 - count);  // 64 for no digits: in two steps
    word = ((word & 0x0f0f0f0f0f0f0f0f) << (shift / 2)) << (shift - shift / 2);
    word = word * 10 + (word >> 8);
    return static_cast<uint32_t>(
        (((word & 0x000000ff000000ff) * (100 + (UINT64_C(1000000) << 32))) +
         (((word >> 16) & 0x000000ff000000ff) * (1 + (UINT64_C(10000) << 32)))) >>
        32);
}

// The index of the first '.' among the word's bytes, 8 when there is none.
inline unsigned point_in_word(uint64_t word)
{
    uint64_t dots = word ^ UINT64_C(0x2e2e2e2e2e2e2e2e);
    dots = (dots - UINT64_C(0x0101010101010101)) & ~dots & UINT64_C(0x8080808080808080);
    return dots ? static_cast<unsigned>(std::countr_zero(dots)) / 8 : 8;
}

// |real| * 10^4 rounded to a whole number as printf rounds, to nearest,
// ties to even, when it is below `bound` (at most 2^32): exact in double
// (24 bits times 14), and below 2^52 adding 2^52 rounds to a whole number
// (in the default rounding mode, which the tool never leaves). False for
// larger values and NaN.
inline bool ten_thousandths(float real, double bound, uint32_t* scaled)
{
    double times = std::fabs(static_cast<double>(real)) * 10000.0;
    if (!(times < bound))
        return false;
    double rounded = times + 0x1p52;
    uint64_t bits;
    std::memcpy(&bits, &rounded, sizeof bits);
    *scaled = static_cast<uint32_t>(bits);  // in the low bits
    return true;
}

// " %.4f" of eight fields put together from their parts: each field's head
// (its sign, whole digits and point, `sizes` bytes) and its four decimals.
// Returns the end of the text; writes up to 4 bytes past it.
inline char* put_field_parts(const uint32_t heads[8], const uint32_t decimals[8], const uint32_t sizes[8], char* out)
{
    for (unsigned i = 0; i < 8; ++i) {
        *out++ = ' ';
        std::memcpy(out, heads + i, 4);
        std::memcpy(out + sizes[i], decimals + i, 4);
        out += sizes[i] + 4;
    }
    return out;
}

// `value` with its sign changed when `negate` (on the bits: 0 becomes -0).
inline float negated_if(float value, bool negate)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits ^= static_cast<uint32_t>(negate) << 31;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

inline constexpr uint64_t powers_of_ten[] = {1,           10,           100,          1000,      10000,
                                             100000,      1000000,      10000000,     100000000, 1000000000,
                                             10000000000, 100000000000, 1000000000000};

}  // namespace smd_internal
