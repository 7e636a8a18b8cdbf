// The vertex writer. "%.4f" of a float is exact fixed-point arithmetic: the
// float is m * 2^e with m below 2^24, so m * 10^4 / 2^-e fits in 64 bits for
// every value a model holds; rounding is to nearest, ties to even, as glibc's
// printf rounds; larger values are whole numbers, printed from 128 bits.
// The pass writes most fields without a float at all: see write_certified.
// Nothing here comes from the C library's conversions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "numbers/cpu.h"
#include "numbers/digits.h"
#include "numbers/format_avx2.h"
#include "numbers/lanes_avx2.h"
#include "numbers/lanes_avx512.h"
#include "numbers/lanes_neon.h"
#include "numbers/lanes_wasm.h"
#include "numbers/numbers.h"
#include "smd_reflect.h"

namespace smd_internal {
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
inline unsigned usual_text(unsigned sign, uint32_t whole, uint32_t decimals, uint64_t* word)
{
    // 1 below 10, by arithmetic: a branch here is a coin flip on real data
    unsigned one_digit = (whole - 10) >> 31;
    unsigned whole_digits = 2 - one_digit;
    uint64_t whole_text = (load_pair(whole) >> (8 * one_digit)) & 0xffff;
    unsigned point = 8 * (sign + whole_digits);
    *word = (uint64_t{'-'} & (0 - static_cast<uint64_t>(sign))) | (whole_text << (8 * sign)) |
            (uint64_t{'.'} << point) | (static_cast<uint64_t>(four_digits(decimals)) << (point + 8));
    return sign + whole_digits + 5;
}

inline unsigned usual_real(float real, uint64_t* word)
{
    uint32_t value;  // below 10^6
    if (!ten_thousandths(real, 999999.5, &value))
        return 0;
    uint32_t whole = static_cast<uint32_t>((value * UINT64_C(429497)) >> 32);  // value / 10^4 below 10^6
    return usual_text(std::signbit(real), whole, value - whole * 10000, word);
}

// m * 2^e for e from 17 to 104, m below 2^24: a whole number of up to 39
// digits, taken from four 32-bit limbs nine digits at a time.
char* put_large(char* out, uint64_t mantissa, int exponent)
{
    uint32_t limbs[4] = {};  // most significant first
    int word = exponent / 32, shift = exponent % 32;
    uint64_t shifted = mantissa << shift;  // below 2^56
    limbs[3 - word] = static_cast<uint32_t>(shifted);
    if (word < 3)
        limbs[2 - word] = static_cast<uint32_t>(shifted >> 32);
    uint32_t chunks[5];
    int count = 0;
    bool zero;
    do {
        uint64_t rest = 0;
        zero = true;
        for (uint32_t& limb : limbs) {
            uint64_t value = (rest << 32) | limb;
            limb = static_cast<uint32_t>(value / 1000000000);
            rest = value % 1000000000;
            zero &= limb == 0;
        }
        chunks[count++] = static_cast<uint32_t>(rest);
    } while (!zero);
    out = put_unsigned(out, chunks[--count]);
    while (count > 0) {
        uint32_t chunk = chunks[--count];
        char digits[9];
        for (int i = 8; i >= 0; --i, chunk /= 10)
            digits[i] = static_cast<char>('0' + chunk % 10);
        std::memcpy(out, digits, 9);
        out += 9;
    }
    std::memcpy(out, ".0000", 5);
    return out + 5;
}

// [-]Q/10^4 with its four decimals.
inline char* put_scaled(char* out, bool negative, uint64_t scaled)
{
    *out = '-';
    out += negative;
    out = put_unsigned(out, scaled / 10000);
    *out++ = '.';
    uint32_t text = four_digits(static_cast<uint32_t>(scaled % 10000));
    std::memcpy(out, &text, sizeof text);
    return out + 4;
}

}  // namespace

char* put_bone_id(char* out, int32_t bone) { return put_bone(out, bone); }

char* put_whole_number(char* out, uint64_t value) { return put_unsigned(out, value); }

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
    if (exponent > 16) {  // at most 39 digits before the point
        *out = '-';
        return put_large(out + negative, mantissa, exponent);
    }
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
    return put_scaled(out, negative, scaled);
}

namespace {

// D = N / 10^k' with k' = max(k, 5) decimals, N = Q * 10^(k'-4) + R: the
// output is Q, or Q + 1 past the midpoint H = 10^(k'-4) / 2, unless the
// float nearest D might lie on the other side of H. A float's rounding error
// at D is at most 2^(floor(log2 W) - 24) for a whole part W of 1 or more,
// and at most D * 2^-24 below 1 (the normal range: D is at least 10^-12
// there); in units of 10^-k', with the floor taken, |R - H| must exceed it.
// Q's digits are the text's: the whole part and the first four decimals.
// The certified value of the plain field [begin, end) times 10^4, without
// its sign, in `*scaled`; false when it cannot be certified.
inline bool certify(const char* begin, const char* end, uint64_t* scaled)
{
    const char* p = begin + (*begin == '-');
    // The point among the first nine bytes, found in a word at once.
    uint64_t word = load_word(p);
    size_t dot = point_in_word(word);
    size_t length = static_cast<size_t>(end - p);
    const char* point = ((dot < length) & (p[dot] == '.')) ? p + dot : nullptr;
    size_t whole_digits = point ? dot : length;
    size_t decimals = point ? length - dot - 1 : 0;
    if (whole_digits > 8 || decimals > 12)
        return false;
    const char* fraction = point ? point + 1 : end;
    uint32_t whole = digits_value(word, static_cast<unsigned>(whole_digits));
    if (whole >> 24)
        return false;
    unsigned places = std::max(static_cast<unsigned>(decimals), 5u);
    uint64_t rest = decimals > 4 ? digits_value(load_word(fraction + 4), static_cast<unsigned>(decimals - 4)) : 0;
    rest *= powers_of_ten[places - std::max(static_cast<unsigned>(decimals), 4u)];
    uint64_t half = powers_of_ten[places - 4] / 2;
    // A whole part of 0 or not is a coin flip on real data: no branch on it.
    unsigned magnitude = 31 - static_cast<unsigned>(std::countl_zero(whole | 1));
    uint64_t bound = (powers_of_ten[places] >> (24 - magnitude)) & (0 - static_cast<uint64_t>(whole != 0));
    if ((places > 7) & (whole == 0)) {  // below, N < 10^7 < 2^24 gives 0
        uint64_t n = digits_value(load_word(fraction), static_cast<unsigned>(std::min<size_t>(decimals, 8)));
        if (decimals > 8)
            n = n * powers_of_ten[decimals - 8] + digits_value(load_word(fraction + 8), static_cast<unsigned>(decimals - 8));
        bound = (n * powers_of_ten[places - decimals]) >> 24;
    }
    // Which side of the midpoint is a coin flip too: |R - H| and R > H by
    // arithmetic (both are below 2^63), which the compiler keeps branch free.
    int64_t difference = static_cast<int64_t>(rest - half);
    uint64_t below = static_cast<uint64_t>(difference >> 63);  // all ones when R < H
    uint64_t distance = (static_cast<uint64_t>(difference) ^ below) - below;
    uint64_t up = (half - rest) >> 63;
    if (distance <= bound)
        return false;
    unsigned first_four = static_cast<unsigned>(std::min<size_t>(decimals, 4));
    uint32_t four = digits_value(load_word(fraction), first_four) * static_cast<uint32_t>(powers_of_ten[4 - first_four]);
    // Past the midpoint, one up; 9.99995 carries to 10.0000.
    *scaled = uint64_t{whole} * 10000 + four + up;
    return true;
}

inline char* put_field(char* out, unsigned sign, uint64_t scaled)
{
    if (scaled < 1000000) {
        uint64_t word;
        uint32_t whole = static_cast<uint32_t>(scaled / 10000);
        unsigned size = usual_text(sign, whole, static_cast<uint32_t>(scaled - whole * 10000), &word);
        std::memcpy(out, &word, sizeof word);
        return out + size;
    }
    return put_scaled(out, sign, scaled);
}

}  // namespace

size_t write_certified(const char* begin, const char* end, bool negate, char* out)
{
    uint64_t scaled;
    if (!certify(begin, end, &scaled))
        return 0;
    return static_cast<size_t>(put_field(out, (*begin == '-') != negate, scaled) - out);
}

size_t write_through_float(const char* begin, const char* end, bool negate, char* out)
{
    float value;
    if (!plain_value_quickly(begin, end, &value))
        return 0;
    return static_cast<size_t>(put_real(out, negated_if(value, negate)) - out);
}

size_t write_general(const char* begin, const char* end, bool negate, char* out)
{
    return static_cast<size_t>(put_real(out, negated_if(exact_value(begin, end), negate)) - out);
}

namespace {

// The eight fields' texts one by one, each by the first tier that decides it.
char* put_fields(const char* line, const char* tail_start, const char* tail, const vertex_fields_t& fields,
                 uint32_t negate, char* at)
{
    for (unsigned k = 1; k < 9; ++k) {
        *at++ = ' ';
        bool negated = (negate >> k) & 1;
        if ((fields.certified >> k) & 1) {  // in lanes already
            at = put_field(at, ((fields.negative >> k) & 1) != negated, fields.scaled[k - 1]);
            continue;
        }
        if (!((fields.plain >> k) & 1)) {
            at = put_real(at, negated_if(fields.values[k - 1], negated));
            continue;
        }
        const char* begin = line + fields.begin[k];
        const char* end = line + fields.end[k];
        size_t length = static_cast<size_t>(end - begin);
        size_t written = 0;
        if (length <= certified_field_length && !(fields.certified & 1)) {  // not already refused
            const char* text = begin < tail_start ? begin : tail + (begin - tail_start);
            written = write_certified(text, text + length, negated, at);
        }
        if (written == 0)
            written = write_through_float(begin, end, negated, at);
        if (written == 0)
            written = write_general(begin, end, negated, at);
        at += written;
    }
    return at;
}

// The fields' texts from their floats.
char* put_values(const vertex_fields_t& fields, uint32_t negate, bool wide, char* at)
{
    float reals[8];
    for (unsigned k = 1; k < 9; ++k)
        reals[k - 1] = negated_if(fields.values[k - 1], (negate >> k) & 1);
#if SMD_X86_64
    if (wide) {
        if (char* end = put_usual_reals_avx2(reals, at))
            return end;
    }
#elif SMD_WASM_SIMD128
    if (wide) {
        if (char* end = put_usual_reals_wasm(reals, at))
            return end;
    }
#else
    (void)wide;
#endif
    for (float real : reals) {
        *at++ = ' ';
        uint64_t word;
        if (unsigned size = usual_real(real, &word)) {
            std::memcpy(at, &word, sizeof word);
            at += size;
        } else {
            at = put_real(at, real);
        }
    }
    return at;
}

// The fields' texts from their own text.
char* put_texts(const char* line, size_t size, const vertex_fields_t& fields, uint32_t negate, kernel_t kernel,
                char* at)
{
    // The certificate reads 32 bytes from a field's start: the fields near
    // the line's end are read from a copy of its last 32 bytes, zeros after.
    char tail[64] = {};
    size_t tail_size = std::min<size_t>(size, 32);
    const char* tail_start = line + size - tail_size;
    if (tail_size == 32)
        std::memcpy(tail, tail_start, 32);
    else
        std::memcpy(tail, tail_start, tail_size);
#if SMD_AARCH64
    // The plain fields certified at once in lanes; the others by the tiers.
    if (kernel == kernel_t::neon) {
        const char* texts[8];
        uint32_t lengths[8];
        vertex_fields_t certified = fields;
        certified.negative = 0;
        for (unsigned k = 1; k < 9; ++k) {
            const char* begin = line + fields.begin[k];
            texts[k - 1] = begin < tail_start ? begin : tail + (begin - tail_start);
            lengths[k - 1] = (fields.plain >> k) & 1 ? fields.end[k] - fields.begin[k] : 0;
            certified.negative |= static_cast<uint32_t>(*begin == '-') << k;
        }
        certified.certified = certify_fields_neon(texts, lengths, certified.scaled) << 1;
        return put_fields(line, tail_start, tail, certified, negate, at);
    }
#else
    (void)kernel;
#endif
    return put_fields(line, tail_start, tail, fields, negate, at);
}

}  // namespace

size_t write_vertex_line_with(kernel_t kernel, const char* line, size_t size, const vertex_fields_t& fields,
                              uint32_t negate, char* out)
{
    char* at = put_bone(out, fields.bone);
#if SMD_LANES_AVX2
    if (fields.certified == 0x1ff && kernel == kernel_t::avx2) {
        if (char* end = put_certified_avx2(fields, negate, at))
            return static_cast<size_t>(end - out);
    }
#endif
#if SMD_LANES_AVX512
    if ((fields.certified & 1) && kernel == kernel_t::avx512) {
        if (char* end = put_fields_avx512(line, fields, negate, at))
            return static_cast<size_t>(end - out);
    }
#endif
    if (fields.certified & 1)  // the rest by the binary tier: no tail needed
        return static_cast<size_t>(put_fields(line, line + size, nullptr, fields, negate, at) - out);
    bool wide = kernel == kernel_t::avx2 || kernel == kernel_t::avx512 || kernel == kernel_t::wasm_simd128;
    at = fields.converted ? put_values(fields, negate, wide, at) : put_texts(line, size, fields, negate, kernel, at);
    return static_cast<size_t>(at - out);
}

}  // namespace smd_internal

// The longest text is 11 + 8 * 47 bytes; a field's word may reach 2 bytes past it.
static_assert(11 + 8 * 47 + 8 <= smd_max_formatted_vertex);

size_t format_vertex_line(const smd_vertex_t& vertex, char* out)
{
    using namespace smd_internal;
    char* start = out;
    out = put_bone(out, vertex.boneindex);
    for (float real : {vertex.x, vertex.y, vertex.z, vertex.nx, vertex.ny, vertex.nz, vertex.u, vertex.v}) {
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
