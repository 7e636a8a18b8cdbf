// The numbers of bone transforms. See bone_math.h. Built with floating-point
// contraction off: every product and sum is rounded on its own, as on every
// platform the tool runs on.
#include "skeleton/bone_math.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace smd_internal {

namespace {

// pi/2 in three parts, the first two with trailing zero bits, so that
// n * part is exact for the reductions of angles up to largest_angle.
constexpr double half_pi_1 = 1.57079632673412561417e+00;
constexpr double half_pi_2 = 6.07710050630396597660e-11;
constexpr double half_pi_3 = 2.02226624879595063154e-21;
constexpr double two_over_pi = 6.36619772367581382433e-01;
constexpr double half_pi = 1.5707963267948966;
constexpr double quarter_pi = 0.7853981633974483;

// Minimax polynomials on [-pi/4, pi/4].
double sin_kernel(double r)
{
    const double z = r * r;
    const double p = -1.66666666666666324348e-01 +
                     z * (8.33333333332248946124e-03 +
                          z * (-1.98412698298579493134e-04 +
                               z * (2.75573137070700676789e-06 +
                                    z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10))));
    return r + r * z * p;
}

double cos_kernel(double r)
{
    const double z = r * r;
    const double p = 4.16666666666666019037e-02 +
                     z * (-1.38888888888741095749e-03 +
                          z * (2.48015872894767294178e-05 +
                               z * (-2.75573143513906633035e-07 +
                                    z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11))));
    return 1.0 - (0.5 * z - z * z * p);
}

// x = n * pi/2 + r with |r| <= pi/4 (about); returns n mod 4.
int reduce(double x, double* r)
{
    double n = std::floor(x * two_over_pi + 0.5);
    *r = ((x - n * half_pi_1) - n * half_pi_2) - n * half_pi_3;
    double quadrant = n - 4.0 * std::floor(n * 0.25);
    return static_cast<int>(quadrant);
}

// The series' coefficients (-1)^k / (2k + 1), each rounded once.
struct atan_terms_t {
    double c[23];
    constexpr atan_terms_t() : c()
    {
        for (int k = 0; k < 23; ++k)
            c[k] = (k % 2 ? -1.0 : 1.0) / static_cast<double>(2 * k + 1);
    }
};
constexpr atan_terms_t atan_terms;

// atan by its series, `terms` of them: to below one part in 1e17 with 23
// on [-tan(pi/8), tan(pi/8)], with 8 on [-1/16, 1/16].
constexpr double atan_series(double t, int terms)
{
    const double z = t * t;
    double sum = 0.0;
    for (int k = terms - 1; k >= 1; --k)
        sum = atan_terms.c[k] + z * sum;
    return t + t * z * sum;
}

// atan(k/8) for k = 0 to 8, made when the tool is built by the long series
// (with atan(u) = pi/4 + atan((u - 1)/(u + 1)) above tan(pi/8)); the same
// IEEE operations wherever that runs.
struct atan_table_t {
    double at[9];
    constexpr atan_table_t() : at()
    {
        for (int k = 0; k <= 8; ++k) {
            double u = k / 8.0;
            at[k] = u > 0.41421356237309503 ? quarter_pi + atan_series((u - 1.0) / (u + 1.0), 23)
                                            : atan_series(u, 23);
        }
    }
};
constexpr atan_table_t atan_table;

// atan on [0, 1]: atan(c) + atan((u - c)/(1 + u c)) for the nearest c = k/8,
// which leaves at most 1/16 to the series.
double atan_unit(double u)
{
    int k = static_cast<int>(u * 8.0 + 0.5);
    double c = k / 8.0;
    return atan_table.at[k] + atan_series((u - c) / (1.0 + u * c), 8);
}

}  // namespace

void bone_sincos(double x, double* sine, double* cosine)
{
    double r;
    auto quadrant = static_cast<unsigned>(reduce(x, &r));
    // By quadrant: (s, c), (c, -s), (-s, -c), (-c, s). Picked and signed
    // without a branch, which angles in no order would mispredict.
    const double kernels[2] = {sin_kernel(r), cos_kernel(r)};
    uint64_t sine_bits, cosine_bits;
    std::memcpy(&sine_bits, &kernels[quadrant & 1], sizeof sine_bits);
    std::memcpy(&cosine_bits, &kernels[~quadrant & 1], sizeof cosine_bits);
    sine_bits ^= static_cast<uint64_t>(quadrant >> 1 & 1) << 63;
    cosine_bits ^= static_cast<uint64_t>((quadrant + 1) >> 1 & 1) << 63;
    std::memcpy(sine, &sine_bits, sizeof sine_bits);
    std::memcpy(cosine, &cosine_bits, sizeof cosine_bits);
}

namespace {

// The bits of a value as another type's (by memcpy: the browser build's
// C++ library has no std::bit_cast).
template <typename to_t, typename from_t>
to_t same_bits(from_t x)
{
    static_assert(sizeof(to_t) == sizeof(from_t));
    to_t y;
    std::memcpy(&y, &x, sizeof y);
    return y;
}

uint64_t bits_of(double x) { return same_bits<uint64_t>(x); }
double of_bits(uint64_t bits) { return same_bits<double>(bits); }

// `when` ? a : b, without a branch.
double pick(bool when, double a, double b)
{
    uint64_t mask = 0 - static_cast<uint64_t>(when);
    return of_bits((bits_of(a) & mask) | (bits_of(b) & ~mask));
}

}  // namespace

double bone_atan2(double y, double x)
{
    double ay = std::fabs(y), ax = std::fabs(x);
    if (ay == 0.0 && ax == 0.0)
        return 0.0;
    // The octant's choices made without branches, which angles in no order
    // would mispredict; the same operations as with them.
    bool steep = !(ay <= ax);
    double angle = atan_unit(pick(steep, ax, ay) / pick(steep, ay, ax));
    angle = pick(steep, half_pi - angle, angle);
    angle = pick(x < 0.0, pi - angle, angle);
    return of_bits(bits_of(angle) ^ static_cast<uint64_t>(y < 0.0) << 63);
}

int64_t millionths(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool negative = bits >> 63;
    auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0 && mantissa == 0)
        return 0;
    if (biased != 0)
        mantissa |= uint64_t{1} << 52;
    else
        biased = 1;  // subnormal
    int shift = 1075 - biased;  // |value| = mantissa / 2^shift
    // mantissa * 10^6 as 128 bits: high:low.
    const uint64_t million = 1000000;
    uint64_t m_high = mantissa >> 32, m_low = mantissa & 0xffffffffu;
    uint64_t a = m_high * million;  // < 2^41
    uint64_t b = m_low * million;  // < 2^52
    uint64_t low = (a << 32) + b;
    uint64_t high = (a >> 32) + (low < b ? 1 : 0);
    uint64_t count;
    if (shift <= 0) {
        count = low << -shift;  // an integer value: |value| < 2^43 keeps it in range
    } else if (shift >= 128) {
        return 0;  // far below half a millionth
    } else {
        // count = floor(n / 2^shift); the rest decides the rounding.
        uint64_t q_low, r_high, r_low;
        if (shift >= 64) {
            q_low = high >> (shift - 64);
            r_high = shift == 64 ? 0 : high & ((uint64_t{1} << (shift - 64)) - 1);
            r_low = low;
        } else {
            q_low = (low >> shift) | (high << (64 - shift));
            r_high = 0;
            r_low = low & ((uint64_t{1} << shift) - 1);
        }
        count = q_low;
        // Compare the rest with half of 2^shift.
        uint64_t h_high = shift - 1 >= 64 ? uint64_t{1} << (shift - 1 - 64) : 0;
        uint64_t h_low = shift - 1 >= 64 ? 0 : uint64_t{1} << (shift - 1);
        bool above = r_high > h_high || (r_high == h_high && r_low > h_low);
        bool tie = r_high == h_high && r_low == h_low;
        if (above || (tie && (count & 1)))
            ++count;
    }
    auto signed_count = static_cast<int64_t>(count);
    return negative ? -signed_count : signed_count;
}

char* put_millionths(char* out, int64_t count)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    uint64_t magnitude = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    // The sign written always and kept only when negative: signs come in
    // no order, and a branch on them mispredicts.
    *out = '-';
    out += count < 0;
    uint64_t whole = magnitude / 1000000;
    auto fraction = static_cast<uint32_t>(magnitude - whole * 1000000);
    if (whole < 10) {
        *out++ = static_cast<char>('0' + whole);  // the usual case
    } else if (whole < 100) {
        std::memcpy(out, pairs + 2 * whole, 2);
        out += 2;
    } else if (whole < 1000) {
        *out = static_cast<char>('0' + whole / 100);
        std::memcpy(out + 1, pairs + 2 * (whole % 100), 2);
        out += 3;
    } else {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole > 0);
        while (n > 0)
            *out++ = digits[--n];
    }
    *out++ = '.';
    uint32_t high = fraction / 10000, low = fraction % 10000;
    if constexpr (std::endian::native == std::endian::little) {
        // The three pairs of digits in 16-bit lanes of one word, each split
        // into tens and ones at once (n / 10 is n * 103 >> 10 below 100),
        // and stored in one go; the two bytes past them are written too.
        uint64_t lanes = high | static_cast<uint64_t>(low / 100) << 16 | static_cast<uint64_t>(low % 100) << 32;
        uint64_t tens = (lanes * 103 >> 10) & 0x0000000f000f000fu;
        uint64_t text = (tens | (lanes - tens * 10) << 8) + 0x0000303030303030u;
        std::memcpy(out, &text, sizeof text);
    } else {
        std::memcpy(out, pairs + 2 * high, 2);
        std::memcpy(out + 2, pairs + 2 * (low / 100), 2);
        std::memcpy(out + 4, pairs + 2 * (low % 100), 2);
    }
    return out + 6;
}

}  // namespace smd_internal
