// The fields of the lines that are not vertex lines. See fields.h.
// Built with floating-point contraction off, as the whole project: the
// values are the same on every platform.
#include "lines/fields.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "numbers/numbers.h"

namespace smd_internal {

bool read_whole_number(const char* text, size_t size, int64_t* value)
{
    size_t sign = size > 0 && (text[0] == '+' || text[0] == '-');
    if (sign == size || size - sign > 18)
        return false;
    int64_t n;
    if (read_digits(text, sign, size, 18, &n) != size)
        return false;
    *value = text[0] == '-' ? -n : n;
    return true;
}

bool frame_fields(const char* line, size_t size, span_t fields[7])
{
    size_t at = 0;
    for (int k = 0; k < 7; ++k) {
        at = skip_blanks(line, size, at);
        if (at == size)
            return false;
        field_class kind = field_class::decimal;
        const char* end = k == 0 ? integer_end(line + at) : real_end(line + at, &kind);
        if (!end || kind != field_class::decimal)
            return false;
        fields[k] = {at, static_cast<size_t>(end - line)};
        at = fields[k].end;
        if (at < size && !is_blank(line[at]))
            return false;
    }
    return skip_blanks(line, size, at) == size;
}

namespace {

// Whether the byte at `p` ends a field (or `p` is `end`).
bool ends_field(const char* p, const char* end) { return p == end || is_blank(*p); }

}  // namespace

// The fields are the number grammar's tokens, as frame_fields finds them,
// read with their values: most decimals are plain ([-]digits.digits), read
// in one go. `line[size]` ends a token.
bone_line_t read_bone_line(const char* line, size_t size, int64_t* id, double values[6])
{
    const char* at = line;
    const char* end = line + size;
    // By pointer, as the pass reads a bone line: the hot path of a frame.
    auto skip = [&] {
        while (at < end && is_blank(*at))
            ++at;
    };
    skip();
    const char* past = at < end ? integer_end(at) : nullptr;
    if (!past || !ends_field(past, end) || !read_whole_number(at, static_cast<size_t>(past - at), id))
        return bone_line_t::other;
    at = past;
    for (int k = 0; k < 6; ++k) {
        skip();
        if (at == end)
            return bone_line_t::other;
        past = read_plain_decimal(at, end, &values[k]);
        if (!past) {
            field_class kind;
            past = real_end(at, &kind);
            if (!past || kind != field_class::decimal || !ends_field(past, end) ||
                !read_decimal(at, static_cast<size_t>(past - at), &values[k]))
                return bone_line_t::other;
        }
        at = past;
    }
    skip();
    if (at != end)
        return bone_line_t::other;
    for (int k = 0; k < 6; ++k) {
        double bound = k < 3 ? largest_position : largest_angle;
        if (!(std::fabs(values[k]) <= bound))
            return bone_line_t::out_of_range;
    }
    return bone_line_t::bone;
}

bool read_node_line(const char* line, size_t size, int64_t* id, std::string_view* name, int64_t* parent)
{
    size_t at = skip_blanks(line, size, 0);
    size_t end = word_end(line, size, at);
    if (end == at || !read_whole_number(line + at, end - at, id))
        return false;
    at = skip_blanks(line, size, end);
    if (at < size && line[at] == '"') {
        size_t begin = ++at;
        while (at < size && line[at] != '"')
            ++at;
        if (at == size)
            return false;
        *name = std::string_view(line + begin, at - begin);
        ++at;
    } else {
        end = word_end(line, size, at);
        if (end == at)
            return false;
        *name = std::string_view(line + at, end - at);
        at = end;
    }
    at = skip_blanks(line, size, at);
    end = word_end(line, size, at);
    if (end == at || !read_whole_number(line + at, end - at, parent))
        return false;
    return skip_blanks(line, size, end) == size;
}

namespace {

constexpr double exact_powers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// `magnitude` (not negative), negated where `negative`: the sign bit set
// without a branch, which signs in no order would mispredict.
double with_sign(double magnitude, bool negative)
{
    uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    bits |= static_cast<uint64_t>(negative) << 63;
    std::memcpy(&magnitude, &bits, sizeof bits);
    return magnitude;
}

// The six digits at `p` as a number, read together (as the digits of
// "00dddddd", eight bytes in one word); false when they are not six digits.
// The two bytes before `p` are readable.
bool six_digits(const char* p, uint64_t* value)
{
    uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // One load of eight bytes: six bytes put together from two loads
        // would wait for a store to reach the load.
        std::memcpy(&word, p - 2, 8);
        word &= ~uint64_t{0xffff};
    } else {
        for (int k = 0; k < 6; ++k)
            word |= static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k + 16);
    }
    word |= 0x3030;
    // Each byte 0x30 to 0x39: its high half 3, and still 3 with 6 added.
    constexpr uint64_t high = 0xf0f0f0f0f0f0f0f0u, threes = 0x3030303030303030u, sixes = 0x0606060606060606u;
    if ((word & high) != threes || ((word + sixes) & high) != threes)
        return false;
    word -= threes;
    word = word * 10 + (word >> 8);  // pairs of digits, in the low byte of each 16 bits
    constexpr uint64_t low_pairs = 0x000000ff000000ffu;
    word = ((word & low_pairs) * (100 + (uint64_t{1000000} << 32)) +
            ((word >> 16) & low_pairs) * (1 + (uint64_t{10000} << 32))) >>
           32;
    *value = word;
    return true;
}

}  // namespace

const char* read_plain_decimal(const char* text, const char* end, double* value)
{
    const char* p = text + (text < end && *text == '-');
    uint64_t n = 0;
    int digits = 0, decimals = 0;
    for (; p < end && *p >= '0' && *p <= '9' && digits <= 15; ++p, ++digits)
        n = n * 10 + static_cast<uint64_t>(*p - '0');
    // Six decimals, as exporters write them: read together.
    uint64_t fraction;
    if (digits > 0 && digits <= 9 && end - p >= 7 && *p == '.' && six_digits(p + 1, &fraction) &&
        ends_field(p + 7, end)) {
        double result = static_cast<double>(n * 1000000 + fraction) / exact_powers[6];
        *value = with_sign(result, *text == '-');
        return p + 7;
    }
    if (p < end && *p == '.')
        for (++p; p < end && *p >= '0' && *p <= '9' && digits <= 15; ++p, ++digits, ++decimals)
            n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (digits == 0 || digits > 15 || (p < end && !is_blank(*p)))
        return nullptr;
    double result = static_cast<double>(n) / exact_powers[decimals];  // n < 2^53: one rounding
    *value = with_sign(result, *text == '-');
    return p;
}

bool is_decimal(const char* text, size_t size)
{
    auto digits = [&](size_t i) { return digits_end(text, i, size); };
    size_t i = size > 0 && (text[0] == '+' || text[0] == '-');
    size_t whole = digits(i);
    size_t end = whole;
    if (end < size && text[end] == '.')
        end = digits(end + 1);
    if (end - i - (end > whole) == 0)
        return false;  // no digit
    if (end < size && (text[end] == 'e' || text[end] == 'E')) {
        size_t sign = end + 1 + (end + 1 < size && (text[end + 1] == '+' || text[end + 1] == '-'));
        end = digits(sign);
        if (end == sign)
            return false;
    }
    return end == size;
}

bool read_decimal(const char* text, size_t size, double* value)
{
    // The usual form, [-]digits.digits with up to 15 digits: one division.
    double plain;
    if (size > 0 && read_plain_decimal(text, text + size, &plain) == text + size) {
        *value = plain;
        return true;
    }
    static const double powers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    uint64_t digits = 0;
    int significant = 0, exponent = 0;
    bool any = false;
    auto take_digit = [&](char c, bool after_point) {
        any = true;
        if (significant < 19) {
            if (digits != 0 || c != '0')
                ++significant;
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            exponent -= after_point;
        } else if (!after_point) {
            ++exponent;
        }
    };
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        take_digit(text[i], false);
    if (i < size && text[i] == '.')
        for (++i; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
            take_digit(text[i], true);
    if (!any)
        return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < size && (text[i] == '+' || text[i] == '-'))
            exponent_negative = text[i++] == '-';
        if (i == size || text[i] < '0' || text[i] > '9')
            return false;
        int written = 0;
        for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
            if (written < 100000)
                written = written * 10 + (text[i] - '0');
        exponent += exponent_negative ? -written : written;
    }
    if (i != size)
        return false;
    double result = static_cast<double>(digits);
    if (digits == 0) {
        result = 0.0;
    } else if (digits < (uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        result = exponent < 0 ? result / powers[-exponent] : result * powers[exponent];
    } else {
        for (; exponent > 22 && result < 1e300; exponent -= 22)
            result *= powers[22];
        for (; exponent < -22 && result > 1e-300; exponent += 22)
            result /= powers[22];
        if (exponent > 22)
            result = HUGE_VAL;
        else if (exponent < -22)
            result = 0.0;
        else
            result = exponent < 0 ? result / powers[-exponent] : result * powers[exponent];
    }
    *value = negative ? -result : result;
    return true;
}

}  // namespace smd_internal
