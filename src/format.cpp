// The vertex writer. "%.4f" of a float is exact fixed-point arithmetic: the
// float is m * 2^e with m below 2^24, so m * 10^4 / 2^-e fits in 64 bits for
// every value a model holds; rounding is to nearest, ties to even, as glibc's
// printf rounds. Values of 2^40 and above take snprintf.
#include <algorithm>
#include <cstdio>
#include <cstring>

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
