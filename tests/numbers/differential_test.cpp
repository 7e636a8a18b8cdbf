// The classifier and the pass's writer (on each kernel the processor can
// run) and the writer against glibc's sscanf and snprintf, on seeded random
// input rich in odd number forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "kernel_agreement.h"
#include "random_text.h"
#include "reference.h"

// Each comparison is with glibc's own conversions, which are the tool's
// rules: other C libraries read and write the odd forms otherwise. Elsewhere
// number_tables_test.cpp checks the answers recorded from glibc.
#ifdef __GLIBC__

namespace {

using rng_t = std::mt19937_64;

TEST(Differential, ClassifierAgreesWithSscanf)
{
    rng_t rng(20261220);
    for (int i = 0; i < 400000; ++i) {
        expect_every_kernel_reads_as_sscanf(random_line_text(rng));
        if (HasFatalFailure())
            return;
    }
}

TEST(Differential, NumberFormsAgreeWithStrtof)
{
    rng_t rng(7);
    for (int i = 0; i < 1000000; ++i) {
        expect_every_kernel_reads_as_sscanf("0 1 2 3 4 5 6 7 " + random_number(rng));
        if (HasFatalFailure())
            return;
    }
}

// The plain-field readers load 16 bytes at a time and convert up to eight
// digits a side from words: plain lines of seven to nine reals whose fields
// and line ends fall on every side of those edges.
TEST(Differential, PlainFieldsAtTheReadersEdges)
{
    rng_t rng(128);
    for (int i = 0; i < 300000; ++i) {
        std::string line(random_below(rng, 4) ? random_below(rng, 40) : 40 + random_below(rng, 60), ' ');
        line += std::to_string(static_cast<int>(random_below(rng, 2000)) - 1000);
        for (size_t k = random_below(rng, 8) ? 8 : 7 + random_below(rng, 3); k > 0; --k) {
            line += std::string(1 + (random_below(rng, 6) == 0 ? random_below(rng, 8) : 0), random_below(rng, 8) ? ' ' : '\t');
            if (random_below(rng, 3) == 0)
                line += '-';
            std::string whole = random_digits(rng, random_below(rng, 10)), fraction = random_digits(rng, random_below(rng, 10));
            line += whole;
            if (random_below(rng, 5))
                line += '.' + fraction;
            else if (whole.empty())
                line += '0';
        }
        if (random_below(rng, 3) == 0)
            line += std::string(random_below(rng, 3), ' ') + " 1 0 1.000000";
        expect_every_kernel_reads_as_sscanf(line);
        if (HasFatalFailure())
            return;
    }
}

float random_float(rng_t& rng)
{
    uint32_t bits = static_cast<uint32_t>(rng());
    switch (random_below(rng, 4)) {
    case 0:  // anywhere, specials and subnormals included
        break;
    case 1:  // the range models live in, where rounding to four places bites
        bits = (bits & 0x807fffffu) | ((110 + static_cast<uint32_t>(random_below(rng, 30))) << 23);
        break;
    case 2: {  // exact ties and their neighbours at the fourth decimal
        float tie = static_cast<float>((static_cast<double>(random_below(rng, 2000000)) + 0.5) / 10000);
        std::memcpy(&bits, &tie, sizeof bits);
        bits += static_cast<uint32_t>(random_below(rng, 3)) - 1;
        break;
    }
    default: {
        float value = std::ldexp(static_cast<float>(random_below(rng, 1u << 24)), -static_cast<int>(random_below(rng, 40)));
        std::memcpy(&bits, &value, sizeof bits);
        bits |= static_cast<uint32_t>(random_below(rng, 2)) << 31;
    }
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The writer's text for `v` against printf's.
void expect_writers_agree(const smd_vertex_t& v)
{
    char text[smd_max_formatted_vertex];
    ASSERT_EQ(std::string(text, format_vertex_line(v, text)), reference_format(v));
}

TEST(Differential, WriterAgreesWithPrintf)
{
    rng_t rng(42);
    for (int i = 0; i < 500000; ++i) {
        smd_vertex_t v{static_cast<int32_t>(rng()) >> static_cast<int>(random_below(rng, 32)), random_float(rng), random_float(rng),
                       random_float(rng), random_float(rng), random_float(rng), random_float(rng), random_float(rng),
                       random_float(rng)};
        expect_writers_agree(v);
        if (HasFatalFailure())
            return;
    }
}

// Vertices whose eight reals all lie where the wide writer takes them
// (|x| * 10^4 below 999999.5), ties at the fourth decimal and the edges
// at 10 and 100 included.
TEST(Differential, WriterAgreesWithPrintfOnModelValues)
{
    rng_t rng(4242);
    for (int i = 0; i < 300000; ++i) {
        float reals[8];
        for (float& real : reals) {
            switch (random_below(rng, 4)) {
            case 0:  // exact ties n + odd/32 and their neighbours
                real = static_cast<float>(random_below(rng, 100)) + static_cast<float>(2 * random_below(rng, 16) + 1) / 32.0f;
                real = std::nextafter(real, random_below(rng, 3) == 0 ? 0.0f : random_below(rng, 2) ? INFINITY : real);
                break;
            case 1: {  // next to 10^k - 0.00005
                const float edges[] = {0.99995f, 9.99995f, 99.99995f, 10.0f, 100.0f};
                real = edges[random_below(rng, 5)];
                for (size_t k = random_below(rng, 5); k > 0; --k)
                    real = std::nextafter(real, 0.0f);
                break;
            }
            default:
                real = std::ldexp(static_cast<float>(random_below(rng, 1u << 24)), -static_cast<int>(random_below(rng, 50)) - 17);
            }
            if (random_below(rng, 2))
                real = -real;
            if (std::fabs(real) >= 99.99995f)
                real = 99.9999f;
        }
        expect_writers_agree({static_cast<int32_t>(random_below(rng, 2000)) - 1000, reals[0], reals[1], reals[2], reals[3],
                              reals[4], reals[5], reals[6], reals[7]});
        if (HasFatalFailure())
            return;
    }
}

}  // namespace

#endif
