// The writer's tiers on plain fields: the certificate (text to text) and
// the binary tier (through the float) against the general exact path and,
// where the C library is glibc, against strtof and printf, on fields
// crowded where rounding to four decimals is close: at midpoints, a few
// units from them, at the certificate's bound on both sides, at floats one
// and two ulps from a midpoint, around every power of two where the bound
// changes, and at carries.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "every_kernel.h"
#include "numbers/cpu.h"
#include "numbers/lanes_neon.h"
#include "numbers/numbers.h"

namespace {

using rng_t = std::mt19937_64;
using tier_t = size_t (*)(const char*, const char*, bool, char*);

constexpr uint64_t power_of_ten(unsigned n)
{
    uint64_t value = 1;
    while (n-- > 0)
        value *= 10;
    return value;
}

// The plain text of n / 10^places, with a '-' when `negative`.
std::string decimal_text(uint64_t n, unsigned places, bool negative)
{
    char text[64];
    uint64_t unit = power_of_ten(places);
    int size = places ? std::snprintf(text, sizeof text, "%s%llu.%0*llu", negative ? "-" : "",
                                      static_cast<unsigned long long>(n / unit), static_cast<int>(places),
                                      static_cast<unsigned long long>(n % unit))
                      : std::snprintf(text, sizeof text, "%s%llu", negative ? "-" : "", static_cast<unsigned long long>(n));
    return std::string(text, static_cast<size_t>(size));
}

// One tier's text for `field`, or "" where it does not decide; the field is
// given 32 readable bytes after it, as the writer gives it.
std::string tier_text(tier_t tier, const std::string& field, bool negate)
{
    std::string padded = field + std::string(32, '\0');
    char out[128];
    return std::string(out, tier(padded.data(), padded.data() + field.size(), negate, out));
}

struct counts_t {
    long certified = 0;
    long through_float = 0;
    long fields = 0;
};

// A vertex line of eight copies of `field` written by every kernel, as the
// pass writes it, against the general path's text of the field.
void expect_kernels_write(const std::string& field, bool negate, const std::string& general)
{
    std::string line = "0", want = "  0";
    for (int k = 0; k < 8; ++k) {
        line += " " + field;
        want += " " + general;
    }
    for_each_kernel([&](smd_internal::kernel_t) {
        smd_internal::vertex_fields_t fields;
        ASSERT_TRUE(smd_internal::classify_vertex_line(line.c_str(), line.size(), &fields));
        char text[smd_max_formatted_vertex + 8];
        size_t size = smd_internal::write_vertex_line(line.c_str(), line.size(), fields, negate ? 0x1fe : 0, text);
        ASSERT_EQ(std::string(text, size), want) << field;
    });
}

// Every tier that decides `field` agrees with the general path, which
// agrees with glibc.
void expect_tiers_agree(const std::string& field, counts_t* counts)
{
    for (bool negate : {false, true}) {
        std::string general = tier_text(smd_internal::write_general, field, negate);
#ifdef __GLIBC__
        char want[128];
        float value = std::strtof(field.c_str(), nullptr);
        std::snprintf(want, sizeof want, "%.4f", static_cast<double>(negate ? -value : value));
        ASSERT_EQ(general, want) << field << (negate ? " negated" : "");
#endif
        std::string certified = tier_text(smd_internal::write_certified, field, negate);
        if (!certified.empty()) {
            ASSERT_EQ(certified, general) << field << (negate ? " negated" : "") << ": the certificate";
            counts->certified += !negate;
        }
        std::string through_float = tier_text(smd_internal::write_through_float, field, negate);
        if (!through_float.empty()) {
            ASSERT_EQ(through_float, general) << field << (negate ? " negated" : "") << ": the binary tier";
            counts->through_float += !negate;
        }
    }
    ++counts->fields;
}

// floor(10^places / 2^(24 - floor(log2 whole))), the certificate's bound
// for a whole part of 1 or more.
uint64_t bound_for(uint64_t whole, unsigned places)
{
    int magnitude = 63 - __builtin_clzll(whole);
    return power_of_ten(places) >> (24 - magnitude);
}

// A field near the midpoint after the four-decimal value q (of a whole
// part near `scale`): `offset` units of 10^-places from it.
std::string near_midpoint(uint64_t q, unsigned places, int64_t offset, bool negative)
{
    uint64_t midpoint = (q * 10 + 5) * power_of_ten(places - 5);
    return decimal_text(midpoint + static_cast<uint64_t>(offset), places, negative);
}

TEST(Certificate, AgreesAtMidpointsAndTheBound)
{
    rng_t rng(16);
    counts_t counts;
    for (int i = 0; i < 60000; ++i) {
        unsigned places = 5 + static_cast<unsigned>(rng() % 8);
        // a whole part of 0 to 2^24, weighted to the small ones models hold
        uint64_t whole = rng() % 4 ? rng() % 100 : rng() % (UINT64_C(1) << (rng() % 25));
        uint64_t q = whole * 10000 + rng() % 10000;
        uint64_t bound = whole ? bound_for(whole, places) : ((q * 10 + 5) * power_of_ten(places - 5)) >> 24;
        int64_t offsets[] = {0,
                             1,
                             -1,
                             2,
                             -2,
                             static_cast<int64_t>(bound),
                             -static_cast<int64_t>(bound),
                             static_cast<int64_t>(bound) + 1,
                             -static_cast<int64_t>(bound) - 1,
                             static_cast<int64_t>(rng() % (2 * bound + 3)) - static_cast<int64_t>(bound) - 1};
        for (int64_t offset : offsets) {
            if (offset < 0 && static_cast<uint64_t>(-offset) > (q * 10 + 5) * power_of_ten(places - 5))
                continue;
            expect_tiers_agree(near_midpoint(q, places, offset, rng() % 2), &counts);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
    // The certificate and the binary tier both decide a good share: the
    // comparisons above are not vacuous.
    EXPECT_GT(counts.certified, counts.fields / 4);
    EXPECT_GT(counts.through_float, counts.fields / 4);
}

// The exact value of a float (below 2^11, from 2^-47 up) times 10^12, to
// nearest.
uint64_t scaled_exactly(float value)
{
    int exponent;
    float fraction = std::frexp(value, &exponent);
    uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 24));  // exact: 24 bits
    int shift = 24 - exponent;  // value = mantissa / 2^shift
    uint64_t product = mantissa * power_of_ten(12);  // below 2^64 for mantissa < 2^24
    uint64_t scaled = product >> shift;
    uint64_t rest = product & ((UINT64_C(1) << shift) - 1);
    return scaled + (rest >= (UINT64_C(1) << (shift - 1)));
}

// Floats one and two ulps either side of a midpoint, written with 5 to 12
// decimals (cut or rounded): decimals whose nearest float lies a hair from
// the midpoint, on one side or the other; at every power of two from 2^-24
// to 2^10, where the float's spacing and so the bound changes.
TEST(Certificate, AgreesAtFloatsNextToMidpointsAtEveryMagnitude)
{
    rng_t rng(24);
    counts_t counts;
    for (int power = -24; power <= 10; ++power) {
        for (int i = 0; i < 3000; ++i) {
            // a value just below or above 2^power, or anywhere in its binade
            double target = std::ldexp(1.0, power) * (i % 3 == 0   ? 1 - std::ldexp(1.0, -20) * static_cast<double>(rng() % 64)
                                                      : i % 3 == 1 ? 1 + std::ldexp(1.0, -20) * static_cast<double>(rng() % 64)
                                                                   : 1 + static_cast<double>(rng() % 1000000) / 1000000);
            double midpoint = (std::floor(target * 10000) + 0.5) / 10000;
            float nearest = static_cast<float>(midpoint);
            for (int step = -2; step <= 2; ++step) {
                float value = nearest;
                for (int k = 0; k < std::abs(step); ++k)
                    value = std::nextafter(value, step < 0 ? 0.0f : 1e30f);
                if (value <= 0 || value >= 2048)
                    continue;
                uint64_t exact = scaled_exactly(value);  // 12 decimals
                unsigned places = 5 + static_cast<unsigned>(rng() % 8);
                uint64_t unit = power_of_ten(12 - places);
                uint64_t n = exact / unit + (rng() % 2 && exact % unit >= unit / 2);
                expect_tiers_agree(decimal_text(n, places, rng() % 2), &counts);
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
    EXPECT_GT(counts.certified, counts.fields / 10);
}

// Whole lines of such fields through every kernel as the pass runs it: the
// kernels that certify a line's fields at once (in lanes) against the
// general path field by field.
TEST(Certificate, LinesNearMidpointsAgreeInEveryKernel)
{
    rng_t rng(1616);
    // The lines first, then each kernel on all of them.
    struct line_t {
        std::string text, want[2];
    };
    std::vector<line_t> lines;
    for (int i = 0; i < 40000; ++i) {
        std::string line = std::to_string(rng() % 3);
        std::string fields[8];
        for (std::string& field : fields) {
            unsigned places = rng() % 16 ? 5 + static_cast<unsigned>(rng() % 4) : 9 + static_cast<unsigned>(rng() % 4);
            uint64_t whole = rng() % 4 ? rng() % 100 : rng() % (UINT64_C(1) << (rng() % 25));
            uint64_t q = whole * 10000 + (rng() % 3 ? rng() % 10000 : 9999);
            uint64_t bound = whole ? bound_for(whole, places) : ((q * 10 + 5) * power_of_ten(places - 5)) >> 24;
            int64_t offsets[] = {0, 1, -1, static_cast<int64_t>(bound), -static_cast<int64_t>(bound),
                                 static_cast<int64_t>(bound) + 1, -static_cast<int64_t>(bound) - 1,
                                 static_cast<int64_t>(rng() % (2 * bound + 3)) - static_cast<int64_t>(bound) - 1};
            int64_t offset = offsets[rng() % 8];
            if (offset < 0 && static_cast<uint64_t>(-offset) > (q * 10 + 5) * power_of_ten(places - 5))
                offset = 0;
            field = near_midpoint(q, places, offset, rng() % 2);
            line += ' ' + field;
        }
        line_t made{line, {}};
        for (uint32_t negate : {0u, 0x12u}) {
            std::string& want = made.want[negate != 0];
            want = "  " + line.substr(0, line.find(' '));
            for (unsigned k = 0; k < 8; ++k)
                want += ' ' + tier_text(smd_internal::write_general, fields[k], (negate >> (k + 1)) & 1);
        }
        lines.push_back(made);
    }
    for_each_kernel([&](smd_internal::kernel_t kernel) {
        long lane_certified = 0;
        for (const line_t& line : lines) {
            smd_internal::vertex_fields_t found;
            ASSERT_TRUE(smd_internal::classify_vertex_line(line.text.c_str(), line.text.size(), &found));
            lane_certified += std::popcount(found.certified);
            for (uint32_t negate : {0u, 0x12u}) {
                char out[smd_max_formatted_vertex + 8];
                size_t size = smd_internal::write_vertex_line(line.text.c_str(), line.text.size(), found, negate, out);
                ASSERT_EQ(std::string(out, size), line.want[negate != 0]) << line.text;
            }
        }
        // Where a kernel's classifier certifies in lanes, it does so for
        // most fields here.
        bool lanes = kernel == smd_internal::kernel_t::avx512;
#if SMD_LANES_AVX2
        lanes |= kernel == smd_internal::kernel_t::avx2;
#endif
        if (lanes) {
            EXPECT_GT(lane_certified, 40000 * 8 / 6);
        }
    });
}



TEST(Certificate, AgreesAtCarriesAndShortForms)
{
    counts_t counts;
    for (const char* field :
         {"9.999951", "9.99995", "9.999950001", "99.99996", "-99.999951", "999.9999999", "0.99995", "0.999951",
          "16777215.99999", "16777216.5", "8388607.999951", "-.5", ".5", "5.", "-5.", "0", "-0", "0.000000", "-0.000000",
          "0.00005", "0.000051", "0.0000499", "1", "12", "1.5", "1.25", "1.2345", "1.23456789012", "0.000000000001",
          "00.5", "007.25", "1.0000500000", "1.000049999999", "100000001.5", "-123456789", "99999999.5",
          "1.123456789"}) {
        expect_tiers_agree(field, &counts);
        for (bool negate : {false, true})
            expect_kernels_write(field, negate, tier_text(smd_internal::write_general, field, negate));
        if (testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_EQ(tier_text(smd_internal::write_certified, "9.999951", false), "10.0000");
    EXPECT_EQ(tier_text(smd_internal::write_certified, "0.000000", true), "-0.0000");
    EXPECT_EQ(tier_text(smd_internal::write_certified, "-0.000000", true), "0.0000");
    EXPECT_EQ(tier_text(smd_internal::write_certified, "-.5", false), "-0.5000");
    // an exact tie in the text is never certified: the float decides
    EXPECT_EQ(tier_text(smd_internal::write_certified, "0.12345", false), "");
}

#if SMD_AARCH64
// The NEON lanes take the fields they can, each with its four-decimal value,
// and leave every other to the tiers: not one of those left must be taken.
TEST(Certificate, NeonLanesTakeTheFieldsTheyCan)
{
    struct field_t {
        const char* text;
        uint32_t scaled;  // 0 for one the lanes leave
    };
    const field_t taken[8] = {{"0.123456", 1235},  {"-1.5", 15000}, {"9.999951", 100000}, {"-.5", 5000},
                              {"5.", 50000},       {"0", 0},        {"00000012.3", 123000}, {"-99.99994", 999999}};
    const field_t left[8] = {{"0.12345", 0},          {"1.123456789", 0}, {"100.5", 0}, {"99.99996", 0},
                             {"1.00000000000001", 0}, {"123456789.5", 0}, {"1e5", 0},   {"-1.00005", 0}};
    for (const field_t* fields : {taken, left}) {
        std::string padded[8];
        const char* texts[8];
        uint32_t lengths[8], scaled[8];
        for (int i = 0; i < 8; ++i) {
            padded[i] = fields[i].text + std::string(32, '\0');
            texts[i] = padded[i].c_str();
            bool plain = std::strchr(fields[i].text, 'e') == nullptr;
            lengths[i] = plain ? static_cast<uint32_t>(std::strlen(fields[i].text)) : 0;
        }
        uint32_t certified = smd_internal::certify_fields_neon(texts, lengths, scaled);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ((certified >> i) & 1, fields == taken ? 1u : 0u) << fields[i].text;
            if (fields == taken) {
                EXPECT_EQ(scaled[i], fields[i].scaled) << fields[i].text;
            }
        }
    }
}
#endif

}  // namespace
