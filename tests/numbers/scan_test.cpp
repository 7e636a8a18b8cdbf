// The line classifier: which lines are vertex lines, what they hold, and
// where the ninth value ends, on every path the processor can run. Every case
// is also checked against sscanf where the C library is glibc.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "every_kernel.h"
#include "numbers/cpu.h"
#include "numbers/numbers.h"
#include "reference.h"

namespace {

struct scan_case {
    std::string line;
    bool vertex;
    size_t consumed;  // when a vertex line
};

void PrintTo(const scan_case& c, std::ostream* os) { *os << testing::PrintToString(c.line); }

class ScanTable : public testing::TestWithParam<scan_case> {};

TEST_P(ScanTable, MatchesExpectationAndSscanf)
{
    const scan_case& c = GetParam();
    std::string first;  // the portable kernel's values
    for_each_kernel([&](smd_internal::kernel_t kernel) {
        smd_vertex_t got{};
        size_t got_consumed = 0;
        bool is_vertex = smd_internal::scan_vertex_line_with(kernel, c.line.c_str(), c.line.size(), &got, &got_consumed);
        ASSERT_EQ(is_vertex, c.vertex);
        if (!c.vertex)
            return;
        EXPECT_EQ(got_consumed, c.consumed);
        if (first.empty())
            first = reference_format(got);
        EXPECT_EQ(reference_format(got), first);
    });
#ifdef __GLIBC__
    smd_vertex_t want{};
    size_t want_consumed = 0;
    ASSERT_EQ(reference_scan(c.line, &want, &want_consumed), c.vertex);
    if (c.vertex) {
        EXPECT_EQ(want_consumed, c.consumed);
        EXPECT_EQ(first, reference_format(want));
    }
#endif
}

const scan_case scan_cases[] = {
    // plain and spaced forms
    {"0 1.5 2 3 0 0 1 0.5 0.25", true, 24},
    {" \t 3 1 2 3 4 5 6 7 8", true, 20},
    {"3\t1\v2\f3\r4 5 6 7 8\r", true, 17},
    {"1-2-3-4-5-6-7-8-9", true, 17},
    {"+1 +2 -3 +.5 -.5 5. -0 +0 00", true, 28},
    // the bone's digits stop at the point: eight numbers read as nine values
    {"0.5 1 2 3 4 5 6 7", true, 17},
    {"1.5.5.5.5.5.5.5.5", true, 17},
    // trailing fields are not part of the scan
    {"0 1 2 3 4 5 6 7 8 1 0 1.000000", true, 17},
    {"0 1 2 3 4 5 6 7 8x", true, 17},
    {"0 1 2 3 4 5 6 7 8 9 10", true, 17},
    // exponents, with glibc's acceptance of a dangling exponent mark
    {"0 1e3 1E-3 1e+3 .5e1 5.e-1 1e0005 1e-50 1e50", true, 44},
    {"0 1 2 3 4 5 6 7 8e", true, 18},
    {"0 1 2 3 4 5 6 7 8e+", true, 19},
    {"0 1 2 3 4 5 6 7 8e-x", true, 19},
    {"0 1 2 3 4 5 6 7 1e5e", true, 19},
    // special and hexadecimal forms
    {"0 inf -INF +Infinity nan -NaN NAN 0x1p3 0x.8", true, 44},
    {"0 1 2 3 4 5 6 7 nan(1)", true, 19},
    {"0 1 2 3 4 5 6 7 infinit", false, 0},
    {"0 1 2 3 4 5 6 7 0x1.8p+1", true, 24},
    {"0 1 2 3 4 5 6 7 0XaBp-2g", true, 23},
    {"0 1 2 3 4 5 6 7 0x.", true, 19},
    {"0 1 2 3 4 5 6 7 0x1p", true, 20},
    {"0 1 2 3 4 5 6 7 00x1", true, 18},
    // many digits, leading zeros, extreme values
    {"0 0.1000000000000000055511151231257827021181583404541015625 1 1 1 1 1 1 1", true, 73},
    {"0 123456789012345678901234567890 1 1 1 1 1 1 3.4028235677973366e38", true, 66},
    {"0 0.000000000000000000000000000000000000000000001401298464324817 1e-46 1 1 1 1 1 7e-46", true, 86},
    {"0000000000000000000042 1 2 3 4 5 6 7 8", true, 38},
    // the bone index must fit 32 bits
    {"2147483647 1 2 3 4 5 6 7 8", true, 26},
    {"-2147483648 1 2 3 4 5 6 7 8", true, 27},
    {"2147483648 1 2 3 4 5 6 7 8", false, 0},
    {"-2147483649 1 2 3 4 5 6 7 8", false, 0},
    {"99999999999 1 2 3 4 5 6 7 8", false, 0},
    {"99999999999999999999999 1 2 3 4 5 6 7 8", false, 0},
    // not vertex lines
    {"", false, 0},
    {"   \t\r", false, 0},
    {"triangles", false, 0},
    {"end", false, 0},
    {"0 1 2 3 4 5 6", false, 0},
    {"0 1 2 3 4 5 6 7", false, 0},
    {"x 1 2 3 4 5 6 7 8", false, 0},
    {"- 1 2 3 4 5 6 7 8", false, 0},
    {"0x10 1 2 3 4 5 6 7", false, 0},
    {"0 1 2 3 4 5 6 7 -", false, 0},
    {"0 1 2 3 4 5 6 7 +x", false, 0},
    {"0 1 2 3 4 5 6 7 .", false, 0},
    {"0 1 2 3 4 5 6 7 .e5", false, 0},
    {"0 1 2 3 4 5 6 7 0x", false, 0},
    {"0 1 2 3 4 5 6 7 -0xg", false, 0},
    {"0 1 2 3 4 5 6 7 na", false, 0},
    {"0 1 2 3 4 5 6 7 in", false, 0},
    {"0 1,5 2 3 4 5 6 7 8", false, 0},
    {"0 1 2 3 4 5 6 7 e5", false, 0},
    // the scan ends at a NUL byte
    {std::string("0 1 2 3 4 5 6 7 8\0junk", 22), true, 17},
    {std::string("0 1 2 3\0 4 5 6 7 8", 18), false, 0},
    {std::string("\0 0 1 2 3 4 5 6 7 8", 19), false, 0},
};

INSTANTIATE_TEST_SUITE_P(Lines, ScanTable, testing::ValuesIn(scan_cases));

TEST(Scan, ValuesAreReadInOrderAtSinglePrecision)
{
    const std::string line = "7 123456.789 -2.5 3 0.1 -0.2 0.3 0.25 0.75 1 0 1.0";
    smd_vertex_t v{};
    size_t consumed = 0;
    ASSERT_TRUE(scan_vertex_line(line.c_str(), line.size(), &v, &consumed));
    EXPECT_EQ(v.boneindex, 7);
    EXPECT_EQ(v.x, 123456.789f);
    EXPECT_EQ(v.y, -2.5f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.nx, 0.1f);
    EXPECT_EQ(v.ny, -0.2f);
    EXPECT_EQ(v.nz, 0.3f);
    EXPECT_EQ(v.u, 0.25f);
    EXPECT_EQ(v.v, 0.75f);
    EXPECT_EQ(line.substr(consumed), " 1 0 1.0");
}

// Exact where the C library is not: glibc 2.36's strtof (and so its sscanf)
// gives 0 for this hexadecimal float, which lies just above half the least
// subnormal and so rounds up to it.
TEST(Scan, HexadecimalSubnormalsRoundCorrectly)
{
    const std::string line = "0 0x1.000001p-150 0x1p-150 0x1.8p-150 -0x1.0000011p-150 0x1p-149 0 0 0";
    for_each_kernel([&](smd_internal::kernel_t) {
        smd_vertex_t v{};
        size_t consumed = 0;
        ASSERT_TRUE(scan_vertex_line(line.c_str(), line.size(), &v, &consumed));
        EXPECT_EQ(v.x, FLT_TRUE_MIN);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, FLT_TRUE_MIN);
        EXPECT_EQ(v.nx, -FLT_TRUE_MIN);
        EXPECT_EQ(v.ny, FLT_TRUE_MIN);
    });
}

TEST(Scan, SignsOfZeroAndNanAreKept)
{
    const std::string line = "0 -0 0 -0.0 -nan nan -inf 1e-60 -1e-60";
    smd_vertex_t v{};
    size_t consumed = 0;
    ASSERT_TRUE(scan_vertex_line(line.c_str(), line.size(), &v, &consumed));
    EXPECT_TRUE(std::signbit(v.x));
    EXPECT_FALSE(std::signbit(v.y));
    EXPECT_TRUE(std::signbit(v.z));
    EXPECT_TRUE(std::isnan(v.nx) && std::signbit(v.nx));
    EXPECT_TRUE(std::isnan(v.ny) && !std::signbit(v.ny));
    EXPECT_TRUE(std::isinf(v.nz) && v.nz < 0);
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_TRUE(std::signbit(v.v) && v.v == 0.0f);
}

#ifdef __GLIBC__
// Decimal texts that fall exactly halfway between two floats, or a hair to
// either side, must round as strtof does.
TEST(Scan, HalfwayCasesRoundAsStrtof)
{
    const char* texts[] = {
        "16777217",  "16777219",       "16777217.000000001", "16777216.999999999", "0.500000029802322387695312500",
        "33554434",  "3.4028235e38",   "3.4028236e38",       "1.17549435e-38",     "1.4e-45",
        "7.006e-46", "0.000000059604644775390625", "9007199254740993", "1.00000005960464477539062500001",
    };
    for (const char* text : texts) {
        std::string line = std::string("0 ") + text + " 0 0 0 0 0 0 0";
        smd_vertex_t v{};
        size_t consumed = 0;
        ASSERT_TRUE(scan_vertex_line(line.c_str(), line.size(), &v, &consumed)) << text;
        float want = std::strtof(text, nullptr);
        EXPECT_EQ(std::memcmp(&v.x, &want, sizeof want), 0) << text;
    }
}
#endif

}  // namespace

// The switch: every kernel offered can be switched on, and then runs every
// path its family's narrower kernels run; one of another family is refused.
TEST(Kernels, EachOfferedKernelRunsItsFamilysPaths)
{
    using smd_internal::kernel_t;
    const kernel_t families[][3] = {{kernel_t::sse2, kernel_t::avx2, kernel_t::avx512},
                                    {kernel_t::neon, kernel_t::neon, kernel_t::neon},
                                    {kernel_t::wasm_simd128, kernel_t::wasm_simd128, kernel_t::wasm_simd128}};
    smd_internal::kernels_t kernels = smd_internal::available_kernels();
    ASSERT_EQ(kernels.kernel[0], kernel_t::portable);
    // The pass runs the widest unless told otherwise.
    EXPECT_EQ(smd_internal::active_kernel(), kernels.kernel[kernels.count - 1]);
    for_each_kernel([&](kernel_t kernel) {
        EXPECT_EQ(smd_internal::active_kernel(), kernel);
        EXPECT_STREQ(active_number_kernel(), smd_internal::kernel_name(kernel));
        EXPECT_TRUE(smd_internal::kernel_includes(kernel_t::portable));
        for (const kernel_t* family : families) {
            int rank = -1;  // of the kernel in this family
            for (int r = 0; r < 3; ++r)
                rank = family[r] == kernel ? r : rank;
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(smd_internal::kernel_includes(family[r]), rank >= r) << smd_internal::kernel_name(family[r]);
            // A kernel of another family is never available beside this one.
            if (rank < 0 && kernel != kernel_t::portable) {
                EXPECT_FALSE(smd_internal::use_kernel(family[0])) << smd_internal::kernel_name(family[0]);
                EXPECT_EQ(smd_internal::active_kernel(), kernel);
            }
        }
    });
}

#if SMD_X86_64 && (defined(__GNUC__) || defined(__clang__))
// The kernels offered (and so the widest, which the pass picks) are those
// the compiler's own run-time check finds this processor and system run.
TEST(Kernels, EveryKernelThisProcessorRunsIsOffered)
{
    __builtin_cpu_init();
    bool avx2 = __builtin_cpu_supports("avx2");
    bool lanes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
                 __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                 __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    smd_internal::kernels_t kernels = smd_internal::available_kernels();
    bool offered_sse2 = false, offered_avx2 = false, offered_lanes = false;
    for (size_t k = 0; k < kernels.count; ++k) {
        offered_sse2 |= kernels.kernel[k] == smd_internal::kernel_t::sse2;
        offered_avx2 |= kernels.kernel[k] == smd_internal::kernel_t::avx2;
        offered_lanes |= kernels.kernel[k] == smd_internal::kernel_t::avx512;
    }
    EXPECT_TRUE(offered_sse2);
    EXPECT_EQ(offered_avx2, avx2);
    EXPECT_EQ(offered_lanes, lanes && avx2);
}
#endif

#if defined(SMD_REFLECT_PORTABLE)
// The build without SIMD code offers nothing but portable, and says so.
TEST(Kernels, ThePortableBuildRunsPortableAlone)
{
    smd_internal::kernels_t kernels = smd_internal::available_kernels();
    ASSERT_EQ(kernels.count, 1u);
    EXPECT_EQ(kernels.kernel[0], smd_internal::kernel_t::portable);
    EXPECT_STREQ(active_number_kernel(), "portable");
}
#endif
