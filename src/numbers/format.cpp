// The vertex writer. "%.4f" of a float is exact fixed-point arithmetic: the
// float is m * 2^e with m below 2^24, so m * 10^4 / 2^-e fits in 64 bits for
// every value a model holds; rounding is to nearest, ties to even, as glibc's
// printf rounds. Values of 2^40 and above take to_chars, which is exact too;
// nothing here comes from the C library's printf.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "numbers/cpu.h"
#include "numbers/format_avx2.h"
#include "numbers/scan_paths.h"
#include "smd_reflect.h"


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

// "%3d" of 0 to 999, with the space after it, as one 4-byte word each.
constexpr auto small_bones = [] {
    struct table_t {
        char text[1000][4];
    } table{};
    for (unsigned value = 0; value < 1000; ++value) {
        table.text[value][0] = value >= 100 ? static_cast<char>('0' + value / 100) : ' ';
        table.text[value][1] = value >= 10 ? static_cast<char>('0' + value / 10 % 10) : ' ';
        table.text[value][2] = static_cast<char>('0' + value % 10);
        table.text[value][3] = ' ';
    }
    return table;
}();

// "%3d"
char* put_bone(char* out, int32_t bone)
{
    if (static_cast<uint32_t>(bone) < 1000) {
        std::memcpy(out, small_bones.text[bone], 4);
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

inline uint64_t load_pair(unsigned value)
{
    uint16_t pair;
    std::memcpy(&pair, digit_pairs + 2 * value, 2);
    return pair;
}

// The four decimals 0 to 9999 as four ASCII digits, first digit in the low
// byte: both halves of a division by 100 at once, in 16-bit lanes.
inline uint32_t four_digits(uint32_t value)
{
    uint32_t high = (value * 5243) >> 19;  // value / 100 below 43699
    uint32_t pairs = high | ((value - high * 100) << 16);
    uint32_t tens = ((pairs * 103) >> 10) & 0x000f000f;  // x / 10 below 179
    uint32_t ones = pairs - tens * 10;
    return (tens | (ones << 8)) | 0x30303030;
}

// The usual field, |value| * 10^4 below 999999.5, at most "-dd.dddd", as
// one 8-byte word: the sign, one or two digits ("0d" without its zero), the
// point, the decimals. The float times 10^4 is exact in double (24 bits times
// 14), and adding 2^52 rounds it to an integer, to nearest, ties to even, as
// printf rounds (in the default rounding mode, which the tool never leaves).
// Returns the text's length, or 0 when the field is not a usual one.
inline unsigned usual_real(float real, uint64_t* word)
{
    double scaled = std::fabs(static_cast<double>(real)) * 10000.0;
    if (!(scaled < 999999.5))
        return 0;
    double rounded = scaled + 0x1p52;
    uint64_t rounded_bits;
    std::memcpy(&rounded_bits, &rounded, sizeof rounded_bits);
    uint32_t value = static_cast<uint32_t>(rounded_bits);  // below 10^6, in the low bits
    uint32_t whole = static_cast<uint32_t>((value * UINT64_C(429497)) >> 32);  // value / 10^4 below 10^6
    uint32_t decimals = value - whole * 10000;
    unsigned sign = std::signbit(real);
    // 1 below 10, by arithmetic: a branch here is a coin flip on real data
    unsigned one_digit = (whole - 10) >> 31;
    unsigned whole_digits = 2 - one_digit;
    uint64_t whole_text = (load_pair(whole) >> (8 * one_digit)) & 0xffff;
    unsigned point = 8 * (sign + whole_digits);
    *word = (uint64_t{'-'} & (0 - static_cast<uint64_t>(sign))) | (whole_text << (8 * sign)) |
            (uint64_t{'.'} << point) | (static_cast<uint64_t>(four_digits(decimals)) << (point + 8));
    return sign + whole_digits + 5;
}

// "%.4f" of the float widened to double, for any float.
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
    // implicit bit.
    uint64_t mantissa = fraction | (static_cast<uint64_t>(biased != 0) << 23);
    int exponent = static_cast<int>(biased + (biased == 0)) - 150;
    if (exponent > 16)  // at most 39 digits before the point
        return std::to_chars(out, out + 64, static_cast<double>(real), std::chars_format::fixed, 4).ptr;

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
        // to nearest, ties to even
        scaled += static_cast<uint64_t>(rest > half) | (static_cast<uint64_t>(rest == half) & scaled & 1);
    }
    *out = '-';
    out += negative;
    out = put_unsigned(out, scaled / 10000);
    *out++ = '.';
    uint32_t text = four_digits(static_cast<uint32_t>(scaled % 10000));
    std::memcpy(out, &text, sizeof text);
    return out + 4;
}

}  // namespace

// The longest text is 11 + 8 * 47 bytes; a field's word may reach 2 bytes past it.
static_assert(11 + 8 * 47 + 8 <= smd_max_formatted_vertex);

namespace {

// The writer with or without the AVX2 path for the reals.
size_t format_with(bool wide, const smd_vertex_t& vertex, char* out)
{
    char* start = out;
    out = put_bone(out, vertex.boneindex);
    const float reals[] = {vertex.x, vertex.y, vertex.z, vertex.nx, vertex.ny, vertex.nz, vertex.u, vertex.v};
#if SMD_X86_64
    if (wide) {
        if (char* end = put_usual_reals_avx2(reals, out))
            return static_cast<size_t>(end - start);
    }
#else
    (void)wide;
#endif
    for (float real : reals) {
        *out++ = ' ';
        uint64_t word;
        if (unsigned size = usual_real(real, &word)) {
            std::memcpy(out, &word, sizeof word);
            out += size;
        } else {
            out = put_real(out, real);
        }
    }
    return static_cast<size_t>(out - start);
}

}  // namespace

size_t format_vertex_line(const smd_vertex_t& vertex, char* out)
{
    static const bool wide = cpu_features().avx2;
    return format_with(wide, vertex, out);
}

size_t format_vertex_line_path(number_path path, const smd_vertex_t& vertex, char* out)
{
    return format_with(path == number_path::avx2 || path == number_path::avx512, vertex, out);
}
