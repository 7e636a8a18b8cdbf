// The line classifier. It follows glibc's scanf character by character (which
// characters a conversion takes, when it fails) so that a line is a vertex
// line exactly when sscanf with the vertex format reads nine values from it.
// Plain decimal numbers are converted here; every other form goes to the C++
// library's exact from_chars, never to the C library, so that the values do
// not depend on the platform's strtof.
//
// Two stages: the whole-line path classifies the first 128 bytes of the line
// with vector compares (AVX2, AVX-512 or NEON), finds all nine fields from
// the bit masks at once and converts them when every field is a short plain
// decimal. Anything else, or anything it cannot round exactly, goes to the
// general scan, which decides every line on its own, field by field.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "numbers/cpu.h"
#include "numbers/scan_paths.h"
#include "numbers/scan_window.h"
#include "smd_reflect.h"

#if SMD_X86_64
#include <emmintrin.h>
#elif defined(__aarch64__) || defined(_M_ARM64)
#define SMD_ARM64 1
#include <arm_neon.h>
#endif

// The field-by-field scan's helpers are used in more than one place, which
// would leave them as calls in its loop, and a call that takes the cursor
// keeps it in memory for the whole scan; they belong inside it.
#if defined(__GNUC__) || defined(__clang__)
#define SMD_ALWAYS_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define SMD_ALWAYS_INLINE __forceinline
#else
#define SMD_ALWAYS_INLINE inline
#endif

namespace {

// The index of the lowest set bit of a word known not to be zero: without
// the zero check std::countr_zero must make where the instruction has none.
inline unsigned lowest_bit(uint32_t word)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(word));
#else
    return static_cast<unsigned>(std::countr_zero(word));
#endif
}

static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to float");

struct cursor_t {
    const char* p;
    const char* end;  // the end of the line: blanks are skipped up to here
};

// White space as isspace sees it in the C locale.
inline bool is_space(unsigned char c) { return (c == ' ') | (static_cast<unsigned>(c - '\t') < 5); }
inline bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10; }
inline bool is_xdigit(unsigned char c) { return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6; }
inline unsigned char lower(unsigned char c) { return static_cast<unsigned char>(c | 0x20); }

inline void skip_space(cursor_t& at)
{
    while (at.p < at.end && is_space(static_cast<unsigned char>(*at.p)))
        ++at.p;
}

// Number parsing needs no bound: the byte at the end of the line (a NUL, CR
// or LF) continues no number, and the scan stops there.
inline unsigned char peek(const cursor_t& at) { return static_cast<unsigned char>(*at.p); }

// Takes the (case-insensitive) letters of `word` or fails, as scanf does
// once it has committed to "nan", "inf" or "infinity".
bool take_word(cursor_t& at, const char* word)
{
    for (; *word; ++word, ++at.p)
        if (lower(peek(at)) != static_cast<unsigned char>(*word))
            return false;
    return true;
}

// %d: an optional sign and at least one digit. Values outside int32_t fail
// (scanf would wrap them into some other bone).
SMD_ALWAYS_INLINE bool scan_int(cursor_t& at, int32_t* out)
{
    bool negative = false;
    if (peek(at) == '-' || peek(at) == '+') {
        negative = peek(at) == '-';
        ++at.p;
    }
    if (!is_digit(peek(at)))
        return false;
    while (peek(at) == '0')
        ++at.p;
    int64_t value = 0;
    int digits = 0;
    for (; is_digit(peek(at)); ++at.p) {
        if (++digits > 10)
            value = INT64_C(1) << 40;  // stays out of range, cannot overflow
        else
            value = value * 10 + (*at.p - '0');
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

constexpr float exact_float_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

constexpr double exact_powers_of_ten[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

inline float with_sign(float value, bool negative)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits ^= static_cast<uint32_t>(negative) << 31;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
}

// Whether digits [p, end), in base 16 when `hex`, with their exponent, stand
// for a value above 1: from_chars leaves its result alone when the float
// overflows or underflows, and the two lie far apart (2^128 and 2^-150), so
// the position of the first significant digit and the exponent tell them.
bool above_one(const char* p, const char* end, bool hex)
{
    int64_t position = 0;
    while (p < end && *p == '0')
        ++p;
    for (; p < end && (hex ? is_xdigit(static_cast<unsigned char>(*p)) : is_digit(static_cast<unsigned char>(*p))); ++p)
        ++position;
    if (p < end && *p == '.') {
        ++p;
        for (; position == 0 && p < end && *p == '0'; ++p)
            --position;
        while (p < end && (hex ? is_xdigit(static_cast<unsigned char>(*p)) : is_digit(static_cast<unsigned char>(*p))))
            ++p;
    }
    int64_t exponent = 0;
    bool exponent_negative = false;
    if (p < end) {  // the exponent mark
        ++p;
        if (p < end && (*p == '-' || *p == '+'))
            exponent_negative = *p++ == '-';
        for (; p < end && is_digit(static_cast<unsigned char>(*p)); ++p)
            exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), INT64_C(1) << 40);
    }
    if (exponent_negative)
        exponent = -exponent;
    return (hex ? 4 * position : position) + exponent > 0;
}

// The text [begin, end) that scanf took for %f, converted exactly as glibc's
// scanf converts it, with the C++ library's from_chars: scanf's sign and
// "0x" prefix are taken off first (from_chars knows neither), and a dangling
// exponent mark is left for from_chars to stop at.
float convert_exactly(const char* begin, const char* end, bool hex)
{
    bool negative = *begin == '-';
    begin += *begin == '-' || *begin == '+';
    if (hex)
        begin += 2;
    float value = 0.0f;  // "0x." and the like: the "0" before the x
    std::from_chars_result result =
        std::from_chars(begin, end, value, hex ? std::chars_format::hex : std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        value = above_one(begin, end, hex) ? INFINITY : 0.0f;
    return with_sign(value, negative);
}

constexpr double reciprocal_powers_of_ten[] = {
    1e-0,  1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
    1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22,
};

// mantissa / 10^decimals as a product with the rounded reciprocal: a
// multiplication instead of a division. The product is off by less than two
// units in the last place of double, which can change the float only when it
// lies that close to halfway between two floats; those go to round_quickly.
inline bool divide_quickly(uint64_t mantissa, unsigned decimals, float* out)
{
    if (mantissa > (UINT64_C(1) << 53) || decimals > 22)
        return false;
    double value = static_cast<double>(mantissa) * reciprocal_powers_of_ten[decimals];
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x1fffffff) - (0x10000000 - 8) <= 16)
        return false;
    *out = static_cast<float>(value);
    return true;
}

// Rounds mantissa * 10^power to float when that is quick and exact.
inline bool round_quickly(uint64_t mantissa, int power, float* out)
{
    if (mantissa < (1u << 24) && power >= -10 && power <= 10) {
        // Both operands are exact floats: one operation rounds correctly.
        float value = static_cast<float>(mantissa);
        *out = power < 0 ? value / exact_float_powers_of_ten[-power] : value * exact_float_powers_of_ten[power];
        return true;
    }
    if (mantissa <= (UINT64_C(1) << 53) && power >= -22 && power <= 22) {
        // Exact doubles: the one operation rounds correctly to double, and
        // rounding that to float is correct too unless it landed exactly
        // halfway between two floats.
        double value = static_cast<double>(mantissa);
        value = power < 0 ? value / exact_powers_of_ten[-power] : value * exact_powers_of_ten[power];
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if ((bits & 0x1fffffff) != 0x10000000) {
            *out = static_cast<float>(value);
            return true;
        }
    }
    return false;
}

// -mantissa / 10^decimals when `negative`, else +, correctly rounded; false
// when neither quick way is exact.
inline bool round_decimal(uint64_t mantissa, unsigned decimals, bool negative, float* out)
{
    float value;
    if (!divide_quickly(mantissa, decimals, &value) && !round_quickly(mantissa, -static_cast<int>(decimals), &value))
        return false;
    *out = with_sign(value, negative);
    return true;
}

// The value of the first `count` (1 to 8) digits of `word`.
inline uint64_t digits_value(uint64_t word, unsigned count)
{
    word = (word & 0x0f0f0f0f0f0f0f0f) << (8 * (8 - count));
    word = word * 10 + (word >> 8);
    return (((word & 0x000000ff000000ff) * (100 + (UINT64_C(1000000) << 32))) +
            (((word >> 16) & 0x000000ff000000ff) * (1 + (UINT64_C(10000) << 32)))) >>
           32;
}

inline uint64_t load_word(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// scan_plain_decimal near the end of the line, a byte at a time.
SMD_ALWAYS_INLINE bool scan_plain_decimal_bytewise(cursor_t& at, float* out)
{
    const char* p = at.p;
    bool negative = *p == '-';
    p += negative;
    const char* digits = p;
    uint64_t mantissa = 0;
    while (is_digit(static_cast<unsigned char>(*p)))
        mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    size_t whole_digits = static_cast<size_t>(p - digits);
    size_t fraction_digits = 0;
    if (*p == '.') {
        const char* fraction = ++p;
        while (is_digit(static_cast<unsigned char>(*p)))
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        fraction_digits = static_cast<size_t>(p - fraction);
    }
    unsigned char next = lower(static_cast<unsigned char>(*p));
    if (whole_digits == 0 || whole_digits + fraction_digits > 19 || next == 'e' || next == '.' || next == 'x')
        return false;
    if (!round_decimal(mantissa, static_cast<unsigned>(fraction_digits), negative, out))
        return false;
    at.p = p;
    return true;
}

constexpr uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

#if SMD_X86_64
// The form nearly every model writes, [-]digits[.digits], converted on the
// spot. Any other form, or one this cannot round exactly, is left to
// scan_float: then nothing is taken.
inline bool scan_plain_decimal(cursor_t& at, float* out)
{
    const char* p = at.p;
    // The loads read p[0, 23): the last of these may be line[size].
    if (at.end - p < 22)
        return scan_plain_decimal_bytewise(at, out);
    // One 16-byte load tells where the token ends and where its point is,
    // so that the next field's position does not wait for the digits.
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
    unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
    unsigned negative = *p == '-';
    unsigned size = lowest_bit(~(digits | dots | negative));
    dots &= (1u << size) - 1;
    unsigned point = dots ? lowest_bit(dots) : size;
    unsigned whole_digits = point - negative;
    unsigned fraction_digits = dots ? size - point - 1 : 0;
    unsigned char next = lower(static_cast<unsigned char>(p[size]));
    // A longer token, two points, an exponent, a hexadecimal prefix, no
    // whole digits, or more digits than a word: the general path.
    if (size == 16 || (dots & (dots - 1)) || next == 'e' || next == 'x' || whole_digits - 1 >= 8 ||
        fraction_digits > 8)
        return false;
    uint64_t mantissa = digits_value(load_word(p + negative), whole_digits);
    if (fraction_digits > 0)
        mantissa = mantissa * powers_of_ten[fraction_digits] + digits_value(load_word(p + point + 1), fraction_digits);
    if (!round_decimal(mantissa, fraction_digits, negative, out))
        return false;
    at.p = p + size;
    return true;
}
#endif

// %f, after the leading white space. Accepts what glibc's scanf accepts:
// "nan", "inf", "infinity", hexadecimal and decimal forms, including a
// trailing exponent mark without digits ("8e" reads as 8).
SMD_ALWAYS_INLINE bool scan_float(cursor_t& at, float* out)
{
    const char* begin = at.p;
    bool negative = false;
    bool has_sign = peek(at) == '-' || peek(at) == '+';
    if (has_sign) {
        negative = peek(at) == '-';
        ++at.p;
        if (at.p == at.end)
            return false;
    }
    unsigned char c = lower(peek(at));
    if (c == 'n') {
        if (!take_word(at, "nan"))
            return false;
        *out = negative ? -NAN : NAN;
        return true;
    }
    if (c == 'i') {
        if (!take_word(at, "inf"))
            return false;
        if (lower(peek(at)) == 'i' && !take_word(at, "inity"))
            return false;
        *out = negative ? -INFINITY : INFINITY;
        return true;
    }

    bool hex = false;
    bool got_digit = false;
    if (peek(at) == '0') {
        ++at.p;
        if (lower(peek(at)) == 'x') {
            ++at.p;
            hex = true;
        } else {
            got_digit = true;
        }
    }

    // The mantissa's first 19 significant digits, and the power of ten
    // that scales them; anything beyond takes the slow path.
    uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;
    bool slow = hex;
    bool got_dot = false;
    bool got_e = false;
    int exponent = 0;
    bool exponent_negative = false;
    const char exp_char = hex ? 'p' : 'e';
    for (;;) {
        unsigned char ch = peek(at);
        if (is_digit(ch)) {
            got_digit = true;
            if (got_e) {
                if (exponent < 10000)
                    exponent = exponent * 10 + (ch - '0');
            } else if (mantissa == 0 && ch == '0') {
                if (got_dot)
                    --scale;
            } else if (significant < 19) {
                mantissa = mantissa * 10 + (ch - '0');
                ++significant;
                if (got_dot)
                    --scale;
            } else {
                slow = true;
            }
        } else if (hex && !got_e && is_xdigit(ch)) {
            got_digit = true;
        } else if (got_e && (ch == '-' || ch == '+') && lower(static_cast<unsigned char>(at.p[-1])) == exp_char) {
            exponent_negative = ch == '-';
        } else if (got_digit && !got_e && lower(ch) == exp_char) {
            got_e = true;
            got_dot = true;
        } else if (ch == '.' && !got_dot) {
            got_dot = true;
        } else {
            break;
        }
        ++at.p;
    }

    size_t taken = static_cast<size_t>(at.p - begin);
    size_t sign = has_sign ? 1 : 0;
    if (taken == sign || (hex && taken == 2 + sign))
        return false;
    if (hex) {
        *out = convert_exactly(begin, at.p, true);
        return true;
    }
    if (!got_digit)
        return false;

    int power = scale + (exponent_negative ? -exponent : exponent);
    if (mantissa == 0) {
        *out = negative ? -0.0f : 0.0f;
        return true;
    }
    float value;
    if (!slow && round_quickly(mantissa, power, &value))
        *out = negative ? -value : value;
    else
        *out = convert_exactly(begin, at.p, false);
    return true;
}

// The general scan: glibc's scanf, field by field. `vector` picks the
// 16-byte plain-decimal reader where there is one.
template <bool vector>
bool scan_general(const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed)
{
    // A NUL ends the scan as it ends sscanf's string: no number or blank
    // continues past it.
    cursor_t at{line, line + size};
    smd_vertex_t scanned;
    float* reals[] = {&scanned.x, &scanned.y, &scanned.z, &scanned.nx, &scanned.ny, &scanned.nz, &scanned.u, &scanned.v};
    skip_space(at);
    if (!scan_int(at, &scanned.boneindex))
        return false;
    for (float* real : reals) {
        skip_space(at);
#if SMD_X86_64
        bool plain = vector ? scan_plain_decimal(at, real) : scan_plain_decimal_bytewise(at, real);
#else
        bool plain = scan_plain_decimal_bytewise(at, real);
#endif
        if (!plain && !scan_float(at, real))
            return false;
    }
    *vertex = scanned;
    *consumed = static_cast<size_t>(at.p - line);
    return true;
}

// ---- The whole-line path ----

constexpr uint64_t keep_top_bytes[9] = {
    0,
    UINT64_C(0xff00000000000000),
    UINT64_C(0xffff000000000000),
    UINT64_C(0xffffff0000000000),
    UINT64_C(0xffffffff00000000),
    UINT64_C(0xffffffffff000000),
    UINT64_C(0xffffffffffff0000),
    UINT64_C(0xffffffffffffff00),
    UINT64_C(0xffffffffffffffff),
};

// The value of the `count` (0 to 8) digits that end at `end`: one load that
// ends there, the bytes before the digits masked off.
inline uint64_t digits_before(const char* end, unsigned count)
{
    uint64_t word = load_word(end - 8) & UINT64_C(0x0f0f0f0f0f0f0f0f) & keep_top_bytes[count];
    word = word * 10 + (word >> 8);
    return (((word & 0x000000ff000000ff) * (100 + (UINT64_C(1000000) << 32))) +
            (((word >> 16) & 0x000000ff000000ff) * (1 + (UINT64_C(10000) << 32)))) >>
           32;
}

// The 64 mask bits from `position` (below 128) on.
inline uint64_t bits_from(const uint64_t* mask, unsigned position)
{
    unsigned word = position >> 6, shift = position & 63;
    return (mask[word] >> shift) | ((mask[word + 1] << 1) << (63 - shift));
}

// Bits at `position` and above, in a two-word mask.
inline void ones_from(unsigned position, uint64_t* out)
{
    out[0] = position >= 64 ? 0 : ~UINT64_C(0) << position;
    out[1] = position >= 128 ? 0 : position < 64 ? ~UINT64_C(0) : ~UINT64_C(0) << (position - 64);
}

// The positions of the first nine set bits of a two-word mask; 128 and
// above where there are fewer.
inline void first_nine(uint64_t low, uint64_t high, unsigned* positions)
{
    // Each word's bits in a chain of its own (one step a bit), the two
    // chains side by side; then the high word's run is laid after the low
    // word's. No branch: where the low word runs out differs line by line.
    unsigned in_low = std::min(static_cast<unsigned>(std::popcount(low)), 9u);
    unsigned merged[18];
    for (unsigned i = 0; i < 9; ++i) {
        merged[i] = static_cast<unsigned>(std::countr_zero(low));
        low &= low - 1;
    }
    unsigned from_high[9];
    for (unsigned i = 0; i < 9; ++i) {
        from_high[i] = 64 + static_cast<unsigned>(std::countr_zero(high));
        high &= high - 1;
    }
    for (unsigned i = 0; i < 9; ++i)
        merged[in_low + i] = from_high[i];
    for (unsigned i = 0; i < 9; ++i)
        positions[i] = merged[i];
}

#if SMD_ARM64
bool convert_plain_fields(const char* window, const plain_fields_t& fields, float* reals);
#endif

// The nine fields of the window, when each is a short plain decimal (the
// bone without a point): [-]digits, [-][digits][.][digits] with 1 to 15
// digits in at most 16 bytes, one blank or more between them. `size` bytes of the
// window are the line's; `whole` says whether that is all of it.
// `convert` is null for the AVX2 converter, which needs only the ends.
template <convert_plain_fields_t convert>
bool scan_window(const char* window, unsigned size, bool whole, const line_masks_t& masks, smd_vertex_t* vertex,
                 size_t* consumed)
{
    uint64_t valid[2];
    ones_from(size, valid);
    valid[0] = ~valid[0];
    valid[1] = ~valid[1];
    uint64_t field[2], starts[2], ends[2], bad[2];
    for (int k = 0; k < 2; ++k) {
        field[k] = ~masks.blank[k] & valid[k];
        uint64_t before = (field[k] << 1) | (k ? field[0] >> 63 : 0);  // whether the byte before is a field's
        starts[k] = field[k] & ~before;
        ends[k] = ~field[k] & before;
        bad[k] = ~(masks.blank[k] | masks.digit[k] | masks.dot[k] | masks.minus[k]) |
                 (masks.minus[k] & ~starts[k]);
    }
    unsigned start[9], end[9];
    if constexpr (convert != nullptr)
        first_nine(starts[0], starts[1], start);
    else
        start[0] = static_cast<unsigned>(field[0] ? std::countr_zero(field[0]) : 64 + std::countr_zero(field[1]));
    first_nine(ends[0], ends[1], end);
    // Nine fields ending inside the line's bytes, or at the end of the line.
    // A missing end reads as 128, which a line of 128 bytes also ends at:
    // the ninth end must lie after the eighth.
    if (end[8] > size || (end[8] == size && !whole) || end[8] <= end[7])
        return false;
    uint64_t span[2], after[2];
    ones_from(start[0], span);
    ones_from(end[8], after);
    if (((bad[0] & span[0] & ~after[0]) | (bad[1] & span[1] & ~after[1])) != 0)
        return false;

    unsigned bone_negative = window[start[0]] == '-';
    unsigned bone_digits = end[0] - start[0] - bone_negative;
    if (bone_digits - 1 >= 8 || (bits_from(masks.dot, start[0]) & ((UINT64_C(1) << std::min(end[0] - start[0], 63u)) - 1)))
        return false;
    int32_t bone = static_cast<int32_t>(digits_before(window + end[0], bone_digits));
    float reals[8];
#if SMD_X86_64
    if constexpr (convert == nullptr) {
        uint8_t field_ends[8];
        for (unsigned i = 0; i < 8; ++i)
            field_ends[i] = static_cast<uint8_t>(end[i + 1]);
        if (!convert_fields_avx2(window, field_ends, reals))
            return false;
        *vertex = {bone_negative ? -bone : bone, reals[0], reals[1], reals[2], reals[3], reals[4], reals[5], reals[6], reals[7]};
        *consumed = end[8];
        return true;
    }
#endif
    // The reals' digits and points, their checks folded into one flag
    // rather than branched on.
    plain_fields_t fields;
    bool plain = true;
    fields.negatives = 0;
    for (unsigned i = 0; i < 8; ++i) {
        unsigned first = start[i + 1];
        unsigned negative = window[first] == '-';
        first += negative;
        unsigned length = std::min(end[i + 1] - first, 16u);
        uint64_t dots = bits_from(masks.dot, first) & ((UINT64_C(1) << length) - 1);
        unsigned has_point = dots != 0;
        unsigned fraction_digits = has_point ? length - 1 - static_cast<unsigned>(std::countr_zero(dots)) : 0;
        unsigned digits = length - has_point;
        plain &= ((dots & (dots - 1)) == 0) & (digits - 1 < 15) & (end[i + 1] - first <= 16);
        fields.end[i] = static_cast<uint8_t>(end[i + 1]);
        fields.digits[i] = static_cast<uint8_t>(digits);
        fields.fraction_digits[i] = static_cast<uint8_t>(fraction_digits);
        fields.point[i] = static_cast<uint8_t>(has_point);
        fields.negatives |= negative << i;
    }
    if (!plain || !convert(window, fields, reals))
        return false;
    *vertex = {bone_negative ? -bone : bone, reals[0], reals[1], reals[2], reals[3], reals[4], reals[5], reals[6], reals[7]};
    *consumed = end[8];
    return true;
}

#if SMD_ARM64
// convert_plain_fields without vector instructions: each side of the point
// at most 8 digits.
bool convert_plain_fields(const char* window, const plain_fields_t& fields, float* reals)
{
    for (unsigned i = 0; i < 8; ++i) {
        unsigned fraction_digits = fields.fraction_digits[i];
        unsigned whole_digits = fields.digits[i] - fraction_digits;
        if (whole_digits > 8 || fraction_digits > 8)
            return false;
        const char* end = window + fields.end[i];
        uint64_t mantissa = digits_before(end - fraction_digits - fields.point[i], whole_digits) *
                                powers_of_ten[fraction_digits] +
                            digits_before(end, fraction_digits);
        if (!round_decimal(mantissa, fraction_digits, (fields.negatives >> i) & 1, reals + i))
            return false;
    }
    return true;
}
#endif

#if SMD_ARM64
// One bit per byte of four 16-byte compare results, as x86's movemask.
inline uint64_t neon_bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d)
{
    static const uint8_t weight_bytes[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weights = vld1q_u8(weight_bytes);  // loaded: MSVC's NEON types take no braces
    uint8x16_t ab = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
    uint8x16_t cd = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
    uint8x16_t all = vpaddq_u8(ab, cd);
    all = vpaddq_u8(all, all);
    return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
}

void classify_window_neon(const char* window, line_masks_t* masks)
{
    *masks = {};
    for (unsigned half = 0; half < 2; ++half) {
        uint8x16_t blank[4], digit[4], dot[4], minus[4];
        for (unsigned k = 0; k < 4; ++k) {
            uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(window + 64 * half + 16 * k));
            blank[k] = vorrq_u8(vceqq_u8(bytes, vdupq_n_u8(' ')), vcleq_u8(vsubq_u8(bytes, vdupq_n_u8('\t')), vdupq_n_u8(4)));
            digit[k] = vcleq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vdupq_n_u8(9));
            dot[k] = vceqq_u8(bytes, vdupq_n_u8('.'));
            minus[k] = vceqq_u8(bytes, vdupq_n_u8('-'));
        }
        masks->blank[half] = neon_bits(blank[0], blank[1], blank[2], blank[3]);
        masks->digit[half] = neon_bits(digit[0], digit[1], digit[2], digit[3]);
        masks->dot[half] = neon_bits(dot[0], dot[1], dot[2], dot[3]);
        masks->minus[half] = neon_bits(minus[0], minus[1], minus[2], minus[3]);
    }
}
#endif

using classify_window_t = void (*)(const char*, line_masks_t*);

// The line's first bytes, with room before them for the loads that end at a
// field, and zeros (no blank, no digit) after.
template <classify_window_t classify>
void copy_window(const char* line, size_t size, char* window, line_masks_t* masks)
{
    std::memset(window - 16, 0, 16 + line_window + 16);
    std::memcpy(window, line, std::min(size, line_window));
    classify(window, masks);
}

using load_window_t = void (*)(const char*, size_t, char*, line_masks_t*);

// The whole-line path with the given window, then the general scan.
template <load_window_t load, convert_plain_fields_t convert, bool vector>
bool scan_with(const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed)
{
    alignas(64) char buffer[16 + line_window + 16];
    line_masks_t masks;
    load(line, size, buffer + 16, &masks);
    unsigned taken = static_cast<unsigned>(std::min(size, line_window));
    if (scan_window<convert>(buffer + 16, taken, taken == size, masks, vertex, consumed))
        return true;
    return scan_general<vector>(line, size, vertex, consumed);
}

using scan_t = bool (*)(const char*, size_t, smd_vertex_t*, size_t*);

scan_t scanner(number_path path)
{
    switch (path) {
#if SMD_X86_64
    case number_path::sse2:
        return scan_general<true>;
    case number_path::avx2:
        return scan_with<copy_window<classify_window_avx2>, nullptr, true>;
    case number_path::avx512:
        return scan_with<window_avx512, nullptr, true>;
#endif
#if SMD_ARM64
    case number_path::neon:
        return scan_with<copy_window<classify_window_neon>, convert_plain_fields, false>;
#endif
    default:
        return scan_general<false>;
    }
}

}  // namespace

number_paths_t available_number_paths()
{
    number_paths_t paths{};
    paths.path[paths.count++] = number_path::bytewise;
#if SMD_X86_64
    paths.path[paths.count++] = number_path::sse2;
    if (cpu_features().avx2)
        paths.path[paths.count++] = number_path::avx2;
    if (cpu_features().avx512bw)
        paths.path[paths.count++] = number_path::avx512;
#endif
#if SMD_ARM64
    paths.path[paths.count++] = number_path::neon;
#endif
    return paths;
}

const char* number_path_name(number_path path)
{
    switch (path) {
    case number_path::bytewise:
        return "bytewise";
    case number_path::sse2:
        return "sse2";
    case number_path::avx2:
        return "avx2";
    case number_path::avx512:
        return "avx512";
    case number_path::neon:
        return "neon";
    }
    return "?";
}

bool scan_vertex_line_path(number_path path, const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed)
{
    return scanner(path)(line, size, vertex, consumed);
}

// The field-by-field scan with the widest reader there is, called directly.
// The whole-line paths give the same answers but measured no faster than it
// (AVX-512 about a tenth slower, AVX2 more), so they are there for the tests
// and the fuzzer until they are.
bool scan_vertex_line(const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed)
{
#if SMD_X86_64
    return scan_general<true>(line, size, vertex, consumed);
#else
    return scan_general<false>(line, size, vertex, consumed);
#endif
}
