// The line classifier: the one number grammar. It follows glibc's scanf
// character by character (which characters a conversion takes, when it
// fails), so that a line is a vertex line exactly when sscanf with the
// vertex format reads nine values from it, and it reports every field's
// span. Plain decimals ([-]digits[.digits] before a blank) are only found
// here: the writer converts them from their text. Every other form is
// converted here exactly, without the C library: decimals by fast_float,
// hexadecimal forms by the code below.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

#include "numbers/characters.h"
#include "numbers/cpu.h"
#include "numbers/digits.h"
#include "numbers/lanes_avx2.h"
#include "numbers/lanes_avx512.h"
#include "numbers/lanes_neon.h"
#include "numbers/numbers.h"
#include "smd_reflect.h"

#if SMD_X86_64
#include <emmintrin.h>
#endif

namespace smd_internal {
namespace {

static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to float");

struct cursor_t {
    const char* p;
    const char* end;  // the end of the line: blanks are skipped up to here
};

inline bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10; }
inline bool is_xdigit(unsigned char c) { return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6; }
inline unsigned char lower(unsigned char c) { return static_cast<unsigned char>(c | 0x20); }

inline void skip_space(cursor_t& at)
{
    while (at.p < at.end && is_blank(*at.p))
        ++at.p;
}

// Number parsing needs no bound: the byte at the end of the line (a NUL, CR
// or LF) continues no number, and the scan stops there.
inline unsigned char peek(const char* p) { return static_cast<unsigned char>(*p); }

// Takes the (case-insensitive) letters of `word` or fails, as scanf does
// once it has committed to "nan", "inf" or "infinity".
bool take_word(const char*& p, const char* word)
{
    for (; *word; ++word, ++p)
        if (lower(peek(p)) != static_cast<unsigned char>(*word))
            return false;
    return true;
}

// %d's token: an optional sign and at least one digit; null when none.
inline const char* int_token_end(const char* p)
{
    p += peek(p) == '-' || peek(p) == '+';
    if (!is_digit(peek(p)))
        return nullptr;
    while (is_digit(peek(p)))
        ++p;
    return p;
}

// %d. Values outside int32_t fail (scanf would wrap them into some other
// bone).
inline bool scan_int(cursor_t& at, int32_t* out)
{
    const char* end = int_token_end(at.p);
    if (!end)
        return false;
    const char* p = at.p;
    bool negative = *p == '-';
    p += *p == '-' || *p == '+';
    while (*p == '0' && p + 1 < end)
        ++p;
    if (end - p > 10)
        return false;
    int64_t value = 0;
    for (; p < end; ++p)
        value = value * 10 + (*p - '0');
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    at.p = end;
    return true;
}

// scanf's %f token after the blanks: "nan", "inf", "infinity", hexadecimal
// and decimal forms, including a trailing exponent mark without digits ("8e"
// reads as 8), with what its conversion needs.
struct real_token_t {
    const char* end;
    uint64_t mantissa;  // the first 19 significant digits of a decimal
    int power;          // the power of ten that scales them
    bool negative;
    bool hex;
    bool special;  // inf or nan
    bool nan;
    bool slow;  // more digits than the mantissa holds
    field_class kind;
};

inline bool scan_real_token(const char* p, real_token_t* token)
{
    const char* begin = p;
    token->negative = false;
    token->hex = token->special = token->nan = false;
    token->kind = field_class::other;
    bool has_sign = peek(p) == '-' || peek(p) == '+';
    if (has_sign) {
        token->negative = peek(p) == '-';
        ++p;
    }
    unsigned char c = lower(peek(p));
    if (c == 'n' || c == 'i') {
        token->special = true;
        token->nan = c == 'n';
        if (!take_word(p, token->nan ? "nan" : "inf"))
            return false;
        if (!token->nan && lower(peek(p)) == 'i' && !take_word(p, "inity"))
            return false;
        token->end = p;
        return true;
    }

    bool got_digit = false;
    if (peek(p) == '0') {
        ++p;
        if (lower(peek(p)) == 'x') {
            ++p;
            token->hex = true;
        } else {
            got_digit = true;
        }
    }
    // The mantissa's first 19 significant digits, and the power of ten that
    // scales them; anything beyond takes the slow path.
    uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;
    bool slow = token->hex;
    bool got_dot = false;
    bool got_e = false;
    bool exponent_digits = false;
    int exponent = 0;
    bool exponent_negative = false;
    const unsigned char exp_char = token->hex ? 'p' : 'e';
    for (;; ++p) {
        unsigned char ch = peek(p);
        if (is_digit(ch)) {
            got_digit = true;
            if (got_e) {
                exponent_digits = true;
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
        } else if (token->hex && !got_e && is_xdigit(ch)) {
            got_digit = true;
        } else if (got_e && (ch == '-' || ch == '+') && lower(peek(p - 1)) == exp_char) {
            exponent_negative = ch == '-';
        } else if (got_digit && !got_e && lower(ch) == exp_char) {
            got_e = true;
            got_dot = true;
        } else if (ch == '.' && !got_dot) {
            got_dot = true;
        } else {
            break;
        }
    }
    size_t taken = static_cast<size_t>(p - begin);
    size_t sign = has_sign ? 1 : 0;
    if (taken == sign || (token->hex && taken == 2 + sign))
        return false;
    if (!token->hex && !got_digit)
        return false;
    token->end = p;
    token->mantissa = mantissa;
    token->power = scale + (exponent_negative ? -exponent : exponent);
    token->slow = slow;
    if (!token->hex && (!got_e || exponent_digits))
        token->kind = field_class::decimal;
    return true;
}

constexpr float exact_float_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

constexpr double exact_powers_of_ten[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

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

constexpr double reciprocal_powers_of_ten[] = {1e-0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};

// mantissa / 10^decimals as a product with the rounded reciprocal: a
// multiplication instead of a division. The product is off by less than two
// units in the last place of double, which can change the float only when it
// lies that close to halfway between two floats; those go to round_quickly.
inline bool divide_quickly(uint64_t mantissa, unsigned decimals, float* out)
{
    double value = static_cast<double>(mantissa) * reciprocal_powers_of_ten[decimals];
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & 0x1fffffff) - (0x10000000 - 8) <= 16)
        return false;
    *out = static_cast<float>(value);
    return true;
}

inline unsigned hex_digit(unsigned char c) { return is_digit(c) ? c - '0' : lower(c) - 'a' + 10u; }

// The hexadecimal digits [p, end) ("0x" taken off, exponent and all),
// rounded to float to nearest, ties to even, as glibc's strtof rounds.
float hex_value(const char* p, const char* end)
{
    uint64_t mantissa = 0;
    int64_t exponent = 0;  // the power of two of the mantissa's last bit
    bool sticky = false;   // nonzero digits past the mantissa
    bool dot = false;
    for (; p < end && lower(peek(p)) != 'p'; ++p) {
        if (*p == '.') {
            dot = true;
            continue;
        }
        unsigned digit = hex_digit(peek(p));
        if (mantissa < (UINT64_C(1) << 56)) {
            mantissa = mantissa * 16 + digit;
            exponent -= dot ? 4 : 0;
        } else {
            sticky |= digit != 0;
            exponent += dot ? 0 : 4;
        }
    }
    if (p < end) {  // the exponent mark
        ++p;
        bool negative = p < end && *p == '-';
        p += p < end && (*p == '-' || *p == '+');
        int64_t power = 0;
        for (; p < end; ++p)
            power = std::min<int64_t>(power * 10 + (*p - '0'), INT64_C(1) << 32);
        exponent += negative ? -power : power;
    }
    if (mantissa == 0)
        return 0.0f;
    int top = 63 - std::countl_zero(mantissa);
    int64_t magnitude = top + exponent;  // floor(log2 value)
    if (magnitude > 127)
        return INFINITY;
    // The bits kept: 24 for a normal float, down to the 2^-149 bit below.
    int64_t shift = magnitude >= -126 ? top - 23 : -149 - exponent;
    if (shift > 64)
        return 0.0f;
    uint64_t kept;
    if (shift <= 0) {
        kept = mantissa << -shift;  // all of it: sticky digits only come with shift > 0
    } else {
        kept = shift == 64 ? 0 : mantissa >> shift;
        bool half = (mantissa >> (shift - 1)) & 1;
        bool rest = sticky || (mantissa & ((UINT64_C(1) << (shift - 1)) - 1)) != 0;
        kept += half && (rest || (kept & 1));
    }
    uint32_t bits;
    if (magnitude >= -126) {
        int64_t biased = magnitude + 127;
        if (kept >> 24) {  // rounded up to the next power of two
            kept >>= 1;
            ++biased;
        }
        if (biased >= 255)
            return INFINITY;
        bits = static_cast<uint32_t>(biased << 23) | static_cast<uint32_t>(kept & 0x7fffff);
    } else {
        bits = static_cast<uint32_t>(kept);  // 2^23 is the smallest normal, as it should be
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The token's value, correctly rounded: with `quickly` by one exact
// operation where that gives it, else (and always without `quickly`) by
// the general conversion: fast_float for decimals, hex_value.
float token_value(const char* begin, const real_token_t& token, bool quickly = true)
{
    if (token.special)
        return negated_if(token.nan ? NAN : INFINITY, token.negative);
    const char* digits = begin + (*begin == '-' || *begin == '+');
    if (token.hex)
        return negated_if(hex_value(digits + 2, token.end), token.negative);
    if (quickly && token.mantissa == 0)
        return negated_if(0.0f, token.negative);
    float value = 0.0f;
    if (!quickly || token.slow || !round_quickly(token.mantissa, token.power, &value)) {
        value = 0.0f;
        fast_float::from_chars(digits, token.end, value);
    }
    return negated_if(value, token.negative);
}

// %f after the blanks.
inline bool scan_float(cursor_t& at, float* out)
{
    real_token_t token;
    if (!scan_real_token(at.p, &token))
        return false;
    *out = token_value(at.p, token);
    at.p = token.end;
    return true;
}

// A plain field read a byte at a time: its length, 0 when there is none,
// and with `convert` its value, from at most 19 digits and one correctly
// rounded operation where that is exact, else by the token's conversion.
template <bool convert>
inline unsigned plain_field_bytewise(const char* p, const char* end, float* value)
{
    bool negative = *p == '-';
    const char* q = p + negative;
    const char* digits = q;
    uint64_t mantissa = 0;
    for (; is_digit(peek(q)); ++q)
        mantissa = mantissa * 10 + (peek(q) - '0');
    size_t count = static_cast<size_t>(q - digits);
    size_t decimals = 0;
    if (*q == '.') {
        const char* fraction = ++q;
        for (; is_digit(peek(q)); ++q)
            mantissa = mantissa * 10 + (peek(q) - '0');
        decimals = static_cast<size_t>(q - fraction);
        count += decimals;
    }
    if (count == 0 || (q != end && !is_blank(*q)))
        return 0;
    if constexpr (convert) {
        float quick;
        if (count <= 19 && decimals <= 8 &&
            (divide_quickly(mantissa, static_cast<unsigned>(decimals), &quick) ||
             round_quickly(mantissa, -static_cast<int>(decimals), &quick))) {
            *value = negated_if(quick, negative);
        } else {
            real_token_t token{};
            scan_real_token(p, &token);  // a plain field always is one
            *value = token_value(p, token);
        }
    }
    return static_cast<unsigned>(q - p);
}

#if SMD_X86_64
// The index of the lowest set bit of a word known not to be zero.
inline unsigned lowest_bit(uint32_t word)
{
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned>(__builtin_ctz(word));
#else
    return static_cast<unsigned>(std::countr_zero(word));
#endif
}

// The same from one 16-byte load, and with `convert` its value: the
// field's end and point come from bit masks, not from a chain of byte
// compares, and its digits from two words.
template <bool convert>
inline unsigned plain_field_sse2(const char* p, const char* end, float* value)
{
    if (end - p < 24)
        return plain_field_bytewise<convert>(p, end, value);
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i digit = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    unsigned digits = static_cast<unsigned>(_mm_movemask_epi8(digit));
    unsigned dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
    unsigned negative = *p == '-';
    unsigned size = lowest_bit(~(digits | dots | negative));
    if (size == 16)
        return plain_field_bytewise<convert>(p, end, value);
    unsigned inside = (1u << size) - 1;
    dots &= inside;
    if ((dots & (dots - 1)) || (digits & inside) == 0 || (p + size != end && !is_blank(p[size])))
        return 0;
    if constexpr (convert) {
        unsigned point = dots ? lowest_bit(dots) : size;
        unsigned whole_digits = point - negative;
        unsigned decimals = dots ? size - point - 1 : 0;
        float quick;
        if (whole_digits <= 8 && decimals <= 8) {
            uint64_t mantissa = digits_value(load_word(p + negative), whole_digits) * powers_of_ten[decimals] +
                                digits_value(load_word(p + point + 1), decimals);
            if (divide_quickly(mantissa, decimals, &quick) ||
                round_quickly(mantissa, -static_cast<int>(decimals), &quick)) {
                *value = negated_if(quick, negative);
                return size;
            }
        }
        return plain_field_bytewise<convert>(p, end, value);
    }
    return size;
}
#endif

#if SMD_AARCH64
// The same from 16 bytes with NEON, spans alone.
inline unsigned plain_field_neon(const char* p, const char* end, float* value)
{
    if (end - p < 16)
        return plain_field_bytewise<false>(p, end, value);
    unsigned size = plain_prefix_neon(p);
    if (size == 16)
        return plain_field_bytewise<false>(p, end, value);
    if (size == 0 || (p + size != end && !is_blank(p[size])))
        return 0;
    return size;
}
#endif

// The plain field at `p`: its length, 0 when there is none, and with
// `convert` its value.
template <bool vector, bool convert>
inline unsigned plain_field(const char* p, const char* end, float* value)
{
#if SMD_X86_64
    if constexpr (vector)
        return plain_field_sse2<convert>(p, end, value);
#elif SMD_AARCH64
    if constexpr (vector && !convert)
        return plain_field_neon(p, end, value);
#endif
    return plain_field_bytewise<convert>(p, end, value);
}

// scanf with "%d %f %f %f %f %f %f %f %f", field by field, recording each
// field's span, and with `convert` every value. A NUL ends the scan as it
// ends sscanf's string: no number or blank continues past it.
template <bool vector, bool convert>
bool classify(const char* line, size_t size, vertex_fields_t* fields)
{
    cursor_t at{line, line + size};
    skip_space(at);
    fields->begin[0] = static_cast<uint32_t>(at.p - line);
    if (!scan_int(at, &fields->bone))
        return false;
    fields->end[0] = static_cast<uint32_t>(at.p - line);
    uint32_t plain = 0;
    for (unsigned k = 1; k < 9; ++k) {
        skip_space(at);
        fields->begin[k] = static_cast<uint32_t>(at.p - line);
        if (unsigned length = plain_field<vector, convert>(at.p, at.end, &fields->values[k - 1])) {
            at.p += length;
            plain |= 1u << k;
        } else if (!scan_float(at, &fields->values[k - 1])) {
            return false;
        }
        fields->end[k] = static_cast<uint32_t>(at.p - line);
    }
    fields->plain = plain;
    fields->converted = convert;
    fields->certified = 0;
    return true;
}

#if SMD_LANES_AVX512
// A line of short plain fields in AVX-512 lanes, any other by the scalar
// classifier.
template <bool values>
bool classify_in_lanes(const char* line, size_t size, vertex_fields_t* fields)
{
    return classify_in_lanes_avx512(line, size, fields, values) || classify<true, values>(line, size, fields);
}
#endif

#if SMD_LANES_AVX2
// The same in AVX2 lanes, with values.
bool classify_in_avx2_lanes(const char* line, size_t size, vertex_fields_t* fields)
{
    return classify_in_lanes_avx2(line, size, fields) || classify<true, true>(line, size, fields);
}
#endif

}  // namespace

const char* integer_end(const char* p) { return int_token_end(p); }

const char* real_end(const char* p, field_class* kind)
{
    real_token_t token;
    if (!scan_real_token(p, &token))
        return nullptr;
    *kind = token.kind;
    return token.end;
}

float real_value(const char* begin, const char* end)
{
    real_token_t token;
    if (!scan_real_token(begin, &token) || token.end != end)
        return NAN;  // not a token as real_end finds them: a caller's fault
    return token_value(begin, token);
}

float exact_value(const char* begin, const char* end)
{
    real_token_t token;
    if (!scan_real_token(begin, &token) || token.end != end)
        return NAN;
    return token_value(begin, token, false);
}

bool plain_value_quickly(const char* begin, const char* end, float* out)
{
    bool negative = *begin == '-';
    uint64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool after_point = false;
    for (const char* p = begin + negative; p < end; ++p) {
        if (*p == '.') {
            after_point = true;
            continue;
        }
        if (++digits > 19)
            return false;
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        decimals += after_point;
    }
    float value;
    if (!round_quickly(mantissa, -decimals, &value))
        return false;
    *out = negated_if(value, negative);
    return true;
}

namespace {

using classify_t = bool (*)(const char*, size_t, vertex_fields_t*);

// The kernel's classifier, with values or with spans alone.
classify_t classifier_of(kernel_t kernel, bool values)
{
    switch (kernel) {
    case kernel_t::portable:
        break;
    case kernel_t::sse2:
        // With values, the 16-byte reader is slower than the bytewise one.
        return values ? classify<false, true> : classify<true, false>;
    case kernel_t::avx2:
#if SMD_LANES_AVX2
        // Spans alone are found faster field by field.
        return values ? classify_in_avx2_lanes : classify<true, false>;
#else
        return values ? classify<true, true> : classify<true, false>;
#endif
    case kernel_t::avx512:
#if SMD_LANES_AVX512
        return values ? classify_in_lanes<true> : classify_in_lanes<false>;
#else
        break;
#endif
    case kernel_t::neon:
        // The writer reads the plain fields' text.
        return classify<true, false>;
    case kernel_t::wasm_simd128:
        // Portable's classifier: in Chromium a 16-byte reader in lanes
        // measured slower than the bytewise one. The kernel's lanes are
        // its writer's.
        break;
    }
    return values ? classify<false, true> : classify<false, false>;
}

// The classifier that converts in place of `kernel`'s: the kernels in
// lanes convert nothing.
classify_t converter_of(kernel_t kernel)
{
    bool lanes = kernel == kernel_t::avx2 || kernel == kernel_t::avx512;
    return lanes ? classify<true, true> : classifier_of(kernel, true);
}

// The portable paths until use_kernel picks the widest, at start-up.
classify_t chosen_converter = classify<false, true>;

}  // namespace

number_paths_t number_paths = {{classify<false, false>, classify<false, true>}};

bool classify_vertex_line_with(kernel_t kernel, const char* line, size_t size, vertex_fields_t* fields, bool values)
{
    return classifier_of(kernel, values)(line, size, fields);
}

void use_number_paths(kernel_t kernel)
{
    number_paths = {{classifier_of(kernel, false), classifier_of(kernel, true)}};
    chosen_converter = converter_of(kernel);
}

bool classify_vertex_line_converted(const char* line, size_t size, vertex_fields_t* fields)
{
    return chosen_converter(line, size, fields);
}

smd_vertex_t vertex_values(const char* line, const vertex_fields_t& fields)
{
    float reals[8];
    for (unsigned k = 1; k < 9; ++k)
        reals[k - 1] = ((fields.plain >> k) & 1) && !fields.converted
                           ? real_value(line + fields.begin[k], line + fields.end[k])
                           : fields.values[k - 1];
    return {fields.bone, reals[0], reals[1], reals[2], reals[3], reals[4], reals[5], reals[6], reals[7]};
}

bool scan_vertex_line_with(kernel_t kernel, const char* line, size_t size, smd_vertex_t* vertex,
                           size_t* consumed)
{
    vertex_fields_t fields;
    if (!classify_vertex_line_with(kernel, line, size, &fields))
        return false;
    *vertex = vertex_values(line, fields);
    *consumed = fields.end[8];
    return true;
}

}  // namespace smd_internal

const char* active_number_kernel() { return smd_internal::kernel_name(smd_internal::active_kernel()); }

bool scan_vertex_line(const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed)
{
    smd_internal::vertex_fields_t fields;
    if (!smd_internal::classify_vertex_line_converted(line, size, &fields))
        return false;
    *vertex = smd_internal::vertex_values(line, fields);
    *consumed = fields.end[8];
    return true;
}
