// The vertex writer: the "%3d %.4f ..." layout, exact rounding, and the
// reflection itself.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "reference.h"

namespace {

// Turns hand-written vertices into text through format_vertex_line and compares the whole line
// with a literal, so spacing, rounding and signs are checked together. The table cases run through
// the FormatTable fixture, and the last test sends a vertex through reflect_vertex first and
// judges it both as text and by its sign bit. Strings are built from the length the writer
// returns, so no check here relies on a terminating NUL.
std::string formatted(const smd_vertex_t& v)
{
    char text[smd_max_formatted_vertex];
    return std::string(text, format_vertex_line(v, text));
}

struct format_case {
    smd_vertex_t vertex;
    const char* text;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// expected line.
void PrintTo(const format_case& c, std::ostream* os) { *os << c.text; }

class FormatTable : public testing::TestWithParam<format_case> {};

TEST_P(FormatTable, WritesThePrintfLayout)
{
    const format_case& c = GetParam();
    EXPECT_EQ(formatted(c.vertex), c.text);
#ifdef __GLIBC__
    // Holds the expected text itself against the reference, which tells a mistake in the table
    // from one in the writer.
    EXPECT_EQ(reference_format(c.vertex), c.text);
#endif
}

// A tie worked through: 0.03125 is 312.5 ten-thousandths and goes down to the even 312, while
// 0.09375 is 937.5 and goes up to the even 938.
const format_case format_cases[] = {
    {{0, 1.5f, 2, 3, 0, 0, 1, 0.5f, 0.25f}, "  0 1.5000 2.0000 3.0000 0.0000 0.0000 1.0000 0.5000 0.2500"},
    // the bone takes at least three columns
    {{-1, 0, 0, 0, 0, 0, 0, 0, 0}, " -1 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000"},
    {{1234, 0, 0, 0, 0, 0, 0, 0, 0}, "1234 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000"},
    {{INT32_MIN, 0, 0, 0, 0, 0, 0, 0, 0}, "-2147483648 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000"},
    {{42, 0, 0, 0, 0, 0, 0, 0, 0}, " 42 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000"},
    // single precision shows through: 123456.789f is 123456.7890625, 0.00005f
    // lies below 0.00005 and 0.00015f above 0.00015
    {{0, 123456.789f, -0.0f, -1e-5f, 0.1f, 0.00005f, 0.00015f, 9.99995f, -0.00004f},
     "  0 123456.7891 -0.0000 -0.0000 0.1000 0.0000 0.0002 10.0000 -0.0000"},
    // exact ties round to even
    {{0, 0.03125f, 0.09375f, 1.03125f, 0.00015625f, -0.03125f, 2.5e-5f, 0.5f, 0.6875f},
     "  0 0.0312 0.0938 1.0312 0.0002 -0.0312 0.0000 0.5000 0.6875"},
    // large values, the limits of float, specials
    {{0, 1e20f, FLT_MAX, -FLT_MAX, 16777216.0f, 1099511627776.0f, FLT_MIN, FLT_TRUE_MIN, 65535.99995f},
     "  0 100000002004087734272.0000 340282346638528859811704183484516925440.0000 "
     "-340282346638528859811704183484516925440.0000 16777216.0000 1099511627776.0000 0.0000 0.0000 65536.0000"},
    {{0, INFINITY, -INFINITY, NAN, -NAN, 0, 0, 0, 0}, "  0 inf -inf nan -nan 0.0000 0.0000 0.0000 0.0000"},
};

INSTANTIATE_TEST_SUITE_P(Vertices, FormatTable, testing::ValuesIn(format_cases));

TEST(Reflect, NegatesXAndNxOnly)
{
    // x starts at +0.0 because only a true sign flip gives "-0.0000"; computing 0 - x would leave
    // +0.0.
    smd_vertex_t v{3, 0.0f, 2, 3, -1.0f, 5, 6, 7, 8};
    smd_vertex_t m = reflect_vertex(v);
    EXPECT_EQ(formatted(m), "  3 -0.0000 2.0000 3.0000 1.0000 5.0000 6.0000 7.0000 8.0000");
    // Compares the sign bit because -0.0 == 0.0 would hide a sign that was not restored.
    EXPECT_TRUE(std::signbit(reflect_vertex(m).x) == false);
}

}  // namespace
