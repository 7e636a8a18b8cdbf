// A frozen copy of the classifier and the vertex writer as they were before
// the whole-line vector paths and the C-library-free conversions: the
// micro-benchmarks time today's code side by side with it. Not part of the
// library; only the entry points are renamed.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "baseline_numbers.h"

namespace baseline {
namespace {

static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to float");

struct cursor_t {
    const char* p;
    const char* end;  // the end of the line: blanks are skipped up to here
};

// White space as isspace sees it in the C locale.
inline bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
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
bool scan_int(cursor_t& at, int32_t* out)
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

// The text [begin, end) as strtof converts it. scanf hands strtof exactly the
// characters it took, so a copy ends the number where scanf ended it.
float convert_slowly(const char* begin, const char* end)
{
    char copy[128];
    size_t size = static_cast<size_t>(end - begin);
    if (size < sizeof copy) {
        std::memcpy(copy, begin, size);
        copy[size] = '\0';
        return std::strtof(copy, nullptr);
    }
    // Only a number of over a hundred characters gets here; strtof stops
    // where scanf stopped, at the latest at the byte after the line, which
    // the caller guarantees cannot continue a number.
    return std::strtof(begin, nullptr);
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

inline float with_sign(float value, bool negative)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits ^= static_cast<uint32_t>(negative) << 31;
    std::memcpy(&value, &bits, sizeof bits);
    return value;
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

// -mantissa / 10^decimals when `negative`, else +, rounded as strtof
// rounds; false when neither quick way is exact.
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
bool scan_plain_decimal_bytewise(cursor_t& at, float* out)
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
    unsigned size = static_cast<unsigned>(__builtin_ctz(~(digits | dots | negative)));
    dots &= (1u << size) - 1;
    unsigned point = dots ? static_cast<unsigned>(__builtin_ctz(dots)) : size;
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

// %f, after the leading white space. Accepts what glibc's scanf accepts:
// "nan", "inf", "infinity", hexadecimal and decimal forms, including a
// trailing exponent mark without digits ("8e" reads as 8).
bool scan_float(cursor_t& at, float* out)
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
        // "0x." and the like convert as the "0" before the x.
        *out = convert_slowly(begin, at.p);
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
        *out = convert_slowly(begin, at.p);
    return true;
}

}  // namespace

bool scan_vertex_line(const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed)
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
        if (!scan_plain_decimal(at, real) && !scan_float(at, real))
            return false;
    }
    *vertex = scanned;
    *consumed = static_cast<size_t>(at.p - line);
    return true;
}
namespace {

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* put_pair(char* out, unsigned value)
{
    std::memcpy(out, digit_pairs + 2 * value, 2);
    return out + 2;
}

char* put_unsigned(char* out, uint64_t value)
{
    char digits[20];
    char* start = digits + sizeof digits;
    while (value >= 100) {
        start -= 2;
        put_pair(start, static_cast<unsigned>(value % 100));
        value /= 100;
    }
    if (value >= 10) {
        start -= 2;
        put_pair(start, static_cast<unsigned>(value));
    } else {
        *--start = static_cast<char>('0' + value);
    }
    size_t size = static_cast<size_t>(digits + sizeof digits - start);
    std::memcpy(out, start, size);
    return out + size;
}

// "%3d"
char* put_bone(char* out, int32_t bone)
{
    if (static_cast<uint32_t>(bone) < 1000) {
        unsigned value = static_cast<unsigned>(bone);
        out[0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
        if (value >= 10) {
            put_pair(out + 1, value % 100);
        } else {
            out[1] = ' ';
            out[2] = static_cast<char>('0' + value);
        }
        return out + 3;
    }
    char text[12];
    char* end = text;
    if (bone < 0) {
        *end++ = '-';
        end = put_unsigned(end, 0u - static_cast<uint32_t>(bone));
    } else {
        end = put_unsigned(end, static_cast<uint32_t>(bone));
    }
    size_t size = static_cast<size_t>(end - text);
    for (; size < 3; ++size)
        *out++ = ' ';
    size = static_cast<size_t>(end - text);
    std::memcpy(out, text, size);
    return out + size;
}

// "%.4f" of the float widened to double.
char* put_real(char* out, float real)
{
    uint32_t bits;
    std::memcpy(&bits, &real, sizeof bits);
    bool negative = bits >> 31;
    uint32_t biased = (bits >> 23) & 0xff;
    uint32_t fraction = bits & 0x7fffff;
    if (biased == 0xff) {
        const char* text = fraction ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
        size_t size = std::strlen(text);
        std::memcpy(out, text, size);
        return out + size;
    }
    // Subnormals share the exponent of the smallest normals, without the
    // implicit bit; written without branches, as zeros are common.
    uint64_t mantissa = fraction | (static_cast<uint64_t>(biased != 0) << 23);
    int exponent = static_cast<int>(biased + (biased == 0)) - 150;
    if (exponent > 16)
        return out + std::snprintf(out, 64, "%.4f", static_cast<double>(real));

    *out = '-';
    out += negative;
    uint64_t scaled;  // the value times 10^4, rounded
    if (exponent >= 0) {
        scaled = (mantissa << exponent) * 10000;
    } else {
        // Beyond 40 the result is below 2^-2 and rounds to zero, as it
        // does with the shift held at 63.
        unsigned shift = std::min(static_cast<unsigned>(-exponent), 63u);
        uint64_t product = mantissa * 10000;  // below 2^38
        scaled = product >> shift;
        uint64_t rest = product & ((UINT64_C(1) << shift) - 1);
        uint64_t half = UINT64_C(1) << (shift - 1);
        // to nearest, ties to even; bitwise, as the halves are coin flips
        scaled += static_cast<uint64_t>(rest > half) | (static_cast<uint64_t>(rest == half) & scaled & 1);
    }
    uint64_t whole = scaled / 10000;
    if (whole < 100) {
        // "0d" or "dd": the leading zero of a one-digit part is skipped
        std::memcpy(out, digit_pairs + 2 * whole + (whole < 10), 2);
        out += 1 + (whole >= 10);
    } else {
        out = put_unsigned(out, whole);
    }
    *out++ = '.';
    unsigned decimals = static_cast<unsigned>(scaled % 10000);
    out = put_pair(out, decimals / 100);
    return put_pair(out, decimals % 100);
}

}  // namespace

size_t format_vertex_line(const smd_vertex_t& vertex, char* out)
{
    char* start = out;
    out = put_bone(out, vertex.boneindex);
    for (float real : {vertex.x, vertex.y, vertex.z, vertex.nx, vertex.ny, vertex.nz, vertex.u, vertex.v}) {
        *out++ = ' ';
        out = put_real(out, real);
    }
    return static_cast<size_t>(out - start);
}

}  // namespace baseline
