// The line classifier. It follows glibc's scanf character by character (which
// characters a conversion takes, when it fails) so that a line is a vertex
// line exactly when sscanf with the vertex format reads nine values from it.
// Plain decimal numbers are converted here; every other form goes to strtof,
// which is what scanf itself converts with.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "smd_reflect.h"

namespace {

struct cursor_t {
    const char* p;
    const char* end;  // first NUL or the end of the line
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

inline unsigned char peek(const cursor_t& at) { return at.p < at.end ? static_cast<unsigned char>(*at.p) : 0; }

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
    if (!slow && mantissa <= (UINT64_C(1) << 53) && power >= -22 && power <= 22) {
        // Both operands are exact doubles, so the one operation rounds
        // correctly to double. Rounding that to float is then correct too,
        // unless it landed exactly halfway between two floats.
        double value = static_cast<double>(mantissa);
        value = power < 0 ? value / exact_powers_of_ten[-power] : value * exact_powers_of_ten[power];
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if ((bits & 0x1fffffff) != 0x10000000) {
            float single = static_cast<float>(value);
            *out = negative ? -single : single;
            return true;
        }
    }
    *out = convert_slowly(begin, at.p);
    return true;
}

}  // namespace

bool scan_vertex_line(const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed)
{
    const void* nul = std::memchr(line, '\0', size);
    cursor_t at{line, nul ? static_cast<const char*>(nul) : line + size};
    smd_vertex_t scanned;
    float* reals[] = {&scanned.x, &scanned.y, &scanned.z, &scanned.nx, &scanned.ny, &scanned.nz, &scanned.u, &scanned.v};
    skip_space(at);
    if (!scan_int(at, &scanned.boneindex))
        return false;
    for (float* real : reals) {
        skip_space(at);
        if (!scan_float(at, real))
            return false;
    }
    *vertex = scanned;
    *consumed = static_cast<size_t>(at.p - line);
    return true;
}
