// The classifier and the pass's writer (on each kernel the processor can
// run), the writer and the whole pass against glibc's sscanf and snprintf,
// on seeded random input rich in odd number forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>

#include "every_kernel.h"
#include "numbers/numbers.h"
#include "reference.h"
#include "same_bytes.h"

// Each comparison is with glibc's own conversions, which are the tool's
// rules: other C libraries read and write the odd forms otherwise. Elsewhere
// number_tables_test.cpp checks the answers recorded from glibc.
#ifdef __GLIBC__

namespace {

using rng_t = std::mt19937_64;

size_t pick(rng_t& rng, size_t n) { return static_cast<size_t>(rng() % n); }

std::string one_of(rng_t& rng, std::initializer_list<const char*> options)
{
    return *(options.begin() + pick(rng, options.size()));
}

std::string digits(rng_t& rng, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += static_cast<char>('0' + pick(rng, 10));
    return text;
}

std::string random_case(rng_t& rng, std::string word)
{
    for (char& ch : word)
        if (pick(rng, 2))
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return word;
}

// One number as a modeller's tool or a damaged file might write it.
std::string random_number(rng_t& rng)
{
    std::string sign = one_of(rng, {"", "", "", "-", "+"});
    switch (pick(rng, 16)) {
    case 0:
        return sign + digits(rng, 1 + pick(rng, 4));
    case 1:
    case 2:
    case 3:
    case 4:  // the common case: a few digits, six decimals
        return sign + digits(rng, 1 + pick(rng, 3)) + "." + digits(rng, 6);
    case 5:
        return sign + digits(rng, pick(rng, 12)) + "." + digits(rng, pick(rng, 12));
    case 6: {
        std::string exponent = one_of(rng, {"e", "E", "e+", "e-", "E-"});
        std::string text = sign + digits(rng, 1 + pick(rng, 3));
        if (pick(rng, 2))
            text += '.' + digits(rng, pick(rng, 8));
        return text + exponent + digits(rng, pick(rng, 4));
    }
    case 7:  // many digits
        return sign + digits(rng, pick(rng, 60)) + "." + digits(rng, pick(rng, 60));
    case 8:
        return sign + random_case(rng, one_of(rng, {"inf", "infinity", "nan", "nan(12)", "infinit", "na", "in"}));
    case 9: {
        const char* hex = "0123456789abcdefABCDEF";
        std::string text = sign + (pick(rng, 2) ? "0x" : "0X");
        for (size_t i = pick(rng, 8); i > 0; --i)
            text += hex[pick(rng, 22)];
        if (pick(rng, 2))
            text += ".";
        for (size_t i = pick(rng, 4); i > 0; --i)
            text += hex[pick(rng, 22)];
        if (pick(rng, 2))
            text += one_of(rng, {"p", "P", "p+", "p-"}) + digits(rng, pick(rng, 3));
        return text;
    }
    case 10:
        return one_of(rng, {".", "-", "+", "e5", "1e", "1e+", "0x", "0x.", "00x1", "1.2.3", "--1", "-.", ".e1", "1e5e"});
    case 11: {  // values near the limits and the halfway points of float
        float value = std::ldexp(static_cast<float>(pick(rng, 1u << 24)), static_cast<int>(pick(rng, 300)) - 170);
        char text[64];
        std::snprintf(text, sizeof text, one_of(rng, {"%.9g", "%.17g", "%.6f", "%a", "%.30e"}).c_str(),
                      static_cast<double>(value) * (1 + (static_cast<double>(pick(rng, 3)) - 1) * 0x1p-25));
        return sign + text;
    }
    case 12:
        return sign + "0" + digits(rng, pick(rng, 20)) + "." + digits(rng, pick(rng, 5));
    case 13:
        return sign + "." + digits(rng, 1 + pick(rng, 7));
    default:
        return sign + digits(rng, 1 + pick(rng, 2)) + "." + digits(rng, 4);
    }
}

std::string random_blank(rng_t& rng)
{
    return one_of(rng, {" ", " ", " ", " ", "\t", "  ", "", "\v", "\f", "\r", " \t "});
}

std::string random_line_text(rng_t& rng)
{
    switch (pick(rng, 12)) {
    case 0:
        return one_of(rng, {"triangles", "end", "nodes", "skeleton", "time 0", "wood.bmp", "", "  ", "version 1"});
    case 1: {
        std::string text = "// ";
        for (size_t i = pick(rng, 400); i > 0; --i)
            text += static_cast<char>(pick(rng, 256));
        return text;
    }
    default: {
        std::string text = pick(rng, 4) ? "" : random_blank(rng);
        text += pick(rng, 10) ? std::to_string(static_cast<int>(pick(rng, 60)) - 2) : random_number(rng);
        size_t fields = pick(rng, 10) ? 8 : pick(rng, 12);
        for (size_t i = 0; i < fields; ++i)
            text += random_blank(rng) + random_number(rng);
        if (pick(rng, 3) == 0)
            text += " 1 " + std::to_string(pick(rng, 40)) + " 1.000000";
        if (pick(rng, 8) == 0)
            text += random_blank(rng);
        if (pick(rng, 50) == 0)
            text = std::string(200 + pick(rng, 400), ' ') + text;
        return text;
    }
    }
}

std::string random_model(rng_t& rng, size_t lines)
{
    std::string model;
    for (size_t i = 0; i < lines; ++i) {
        model += random_line_text(rng);
        model += pick(rng, 4) ? "\n" : "\r\n";
    }
    if (pick(rng, 2) && !model.empty()) {
        model.pop_back();
        if (!model.empty() && model.back() == '\r' && pick(rng, 2))
            model.pop_back();
    }
    return model;
}

// Every path's answer on `line` against sscanf's.
void expect_paths_agree(const std::string& line)
{
    smd_vertex_t want{};
    size_t want_consumed = 0;
    bool want_vertex = reference_scan(line, &want, &want_consumed);
    for_each_kernel([&](smd_internal::kernel_t kernel) {
        smd_vertex_t got{};
        size_t got_consumed = 0;
        bool got_vertex = smd_internal::scan_vertex_line_with(kernel, line.c_str(), line.size(), &got, &got_consumed);
        ASSERT_EQ(got_vertex, want_vertex) << "\"" << line << '"';
        if (!want_vertex)
            return;
        ASSERT_EQ(got_consumed, want_consumed) << "\"" << line << '"';
        ASSERT_EQ(got.boneindex, want.boneindex) << "\"" << line << '"';
        const float* g = &got.x;
        const float* w = &want.x;
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(same_bits(g[k], w[k])) << "\"" << line << "\" field " << k + 1;
        // The pass writes the line from its fields, through their values
        // or their own text: printf's text of sscanf's values, with x and nx,
        // or no field, negated. Each kernel as the pass runs it, and the
        // text path once more without lanes.
        bool text_kernel = kernel == smd_internal::kernel_t::neon;
        for (bool values : {true, false}) {
            if (text_kernel ? values : !values && kernel != smd_internal::kernel_t::portable)
                continue;
            smd_internal::vertex_fields_t fields;
            ASSERT_TRUE(smd_internal::classify_vertex_line(line.c_str(), line.size(), &fields, values));
            char text[smd_max_formatted_vertex + 8];
            size_t size = smd_internal::write_vertex_line(line.c_str(), line.size(), fields, 0, text);
            ASSERT_EQ(std::string(text, size), reference_format(want)) << values << "\"" << line << '"';
            size = smd_internal::write_vertex_line(line.c_str(), line.size(), fields, 0x12, text);
            ASSERT_EQ(std::string(text, size), reference_format(reflect_vertex(want))) << values << "\"" << line << '"';
        }
    });
}

TEST(Differential, ClassifierAgreesWithSscanf)
{
    rng_t rng(20261220);
    for (int i = 0; i < 400000; ++i) {
        expect_paths_agree(random_line_text(rng));
        if (HasFatalFailure())
            return;
    }
}

TEST(Differential, NumberFormsAgreeWithStrtof)
{
    rng_t rng(7);
    for (int i = 0; i < 1000000; ++i) {
        expect_paths_agree("0 1 2 3 4 5 6 7 " + random_number(rng));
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
        std::string line(pick(rng, 4) ? pick(rng, 40) : 40 + pick(rng, 60), ' ');
        line += std::to_string(static_cast<int>(pick(rng, 2000)) - 1000);
        for (size_t k = pick(rng, 8) ? 8 : 7 + pick(rng, 3); k > 0; --k) {
            line += std::string(1 + (pick(rng, 6) == 0 ? pick(rng, 8) : 0), pick(rng, 8) ? ' ' : '\t');
            if (pick(rng, 3) == 0)
                line += '-';
            std::string whole = digits(rng, pick(rng, 10)), fraction = digits(rng, pick(rng, 10));
            line += whole;
            if (pick(rng, 5))
                line += '.' + fraction;
            else if (whole.empty())
                line += '0';
        }
        if (pick(rng, 3) == 0)
            line += std::string(pick(rng, 3), ' ') + " 1 0 1.000000";
        expect_paths_agree(line);
        if (HasFatalFailure())
            return;
    }
}

float random_float(rng_t& rng)
{
    uint32_t bits = static_cast<uint32_t>(rng());
    switch (pick(rng, 4)) {
    case 0:  // anywhere, specials and subnormals included
        break;
    case 1:  // the range models live in, where rounding to four places bites
        bits = (bits & 0x807fffffu) | ((110 + static_cast<uint32_t>(pick(rng, 30))) << 23);
        break;
    case 2: {  // exact ties and their neighbours at the fourth decimal
        float tie = static_cast<float>((static_cast<double>(pick(rng, 2000000)) + 0.5) / 10000);
        std::memcpy(&bits, &tie, sizeof bits);
        bits += static_cast<uint32_t>(pick(rng, 3)) - 1;
        break;
    }
    default: {
        float value = std::ldexp(static_cast<float>(pick(rng, 1u << 24)), -static_cast<int>(pick(rng, 40)));
        std::memcpy(&bits, &value, sizeof bits);
        bits |= static_cast<uint32_t>(pick(rng, 2)) << 31;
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
        smd_vertex_t v{static_cast<int32_t>(rng()) >> static_cast<int>(pick(rng, 32)), random_float(rng), random_float(rng),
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
            switch (pick(rng, 4)) {
            case 0:  // exact ties n + odd/32 and their neighbours
                real = static_cast<float>(pick(rng, 100)) + static_cast<float>(2 * pick(rng, 16) + 1) / 32.0f;
                real = std::nextafter(real, pick(rng, 3) == 0 ? 0.0f : pick(rng, 2) ? INFINITY : real);
                break;
            case 1: {  // next to 10^k - 0.00005
                const float edges[] = {0.99995f, 9.99995f, 99.99995f, 10.0f, 100.0f};
                real = edges[pick(rng, 5)];
                for (size_t k = pick(rng, 5); k > 0; --k)
                    real = std::nextafter(real, 0.0f);
                break;
            }
            default:
                real = std::ldexp(static_cast<float>(pick(rng, 1u << 24)), -static_cast<int>(pick(rng, 50)) - 17);
            }
            if (pick(rng, 2))
                real = -real;
            if (std::fabs(real) >= 99.99995f)
                real = 99.9999f;
        }
        expect_writers_agree({static_cast<int32_t>(pick(rng, 2000)) - 1000, reals[0], reals[1], reals[2], reals[3],
                              reals[4], reals[5], reals[6], reals[7]});
        if (HasFatalFailure())
            return;
    }
}

TEST(Differential, PassAgreesWithReference)
{
    rng_t rng(1999);
    for (int i = 0; i < 2000; ++i) {
        std::string model = random_model(rng, pick(rng, 60));
        std::string output;
        ASSERT_EQ(reflect_buffer(model.data(), model.size(), &output), 0);
        ASSERT_EQ(output, reference_reflect(model)) << "model " << i;
    }
}

#ifdef SMD_LONG_TESTS
// Every float through the writer, and back through the classifier in the
// forms tools write them in.
TEST(Exhaustive, EveryFloat)
{
    for (uint64_t bits = 0; bits <= UINT32_MAX; ++bits) {
        uint32_t b = static_cast<uint32_t>(bits);
        float value;
        std::memcpy(&value, &b, sizeof value);
        smd_vertex_t v{0, value, 0, 0, 0, 0, 0, 0, 0};
        char want[128];
        std::snprintf(want, sizeof want, "  0 %.4f 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000",
                      static_cast<double>(value));
        char text[smd_max_formatted_vertex];
        ASSERT_EQ(std::string(text, format_vertex_line(v, text)), want) << b;
        if ((b & 0xff) != 0)
            continue;
        for (const char* form : {"0 %.9g 0 0 0 0 0 0 0", "0 %.6f 0 0 0 0 0 0 0", "0 %.17g 0 0 0 0 0 0 0"}) {
            char line[512];
            std::snprintf(line, sizeof line, form, static_cast<double>(value));
            expect_paths_agree(line);
            if (HasFatalFailure())
                return;
        }
    }
}
#endif

// Many blocks of input, mirrored in parts (by several threads where the
// machine has them): runs of vertex lines, lines of every length and lines
// longer than a block all cross the places where the input is cut.
TEST(Differential, LargeModelsAgreeWithReference)
{
    rng_t rng(31337);
    for (int model_index = 0; model_index < 3; ++model_index) {
        std::string model;
        while (model.size() < (6u << 20)) {
            switch (pick(rng, 40)) {
            case 0:
                model += std::string(pick(rng, 900000), pick(rng, 2) ? ' ' : 'x') + "\n";
                break;
            case 1:
                model += std::string(smd_max_vertex_line - 20 + pick(rng, 40), ' ') + "0 1 2 3 4 5 6 7 8\n";
                break;
            case 2:
            case 3:
            case 4:
                for (size_t run = pick(rng, 2000); run > 0; --run)
                    model += std::to_string(pick(rng, 50)) + " " + std::to_string(pick(rng, 1000)) +
                             ".125 0.5 -0.25 0 1 0 0.5 0.75" + (pick(rng, 4) ? "\n" : "\r\n");
                break;
            default:
                model += random_model(rng, 1 + pick(rng, 200)) + "\n";
            }
        }
        if (model_index == 1)
            model.pop_back();  // no final newline
        std::string want = reference_reflect(model);
        std::string whole;
        ASSERT_EQ(reflect_buffer(model.data(), model.size(), &whole), 0);
        ASSERT_SAME_BYTES(whole, want) << "model " << model_index << " in one piece";
        for (size_t chunk : {size_t{4099}, size_t{65536 * 3 + 7}}) {
            std::string output;
            ASSERT_EQ(reflect_in_chunks(model, chunk, &output), 0);
            ASSERT_SAME_BYTES(output, want) << "model " << model_index << " in chunks of " << chunk;
        }
    }
}

}  // namespace
#endif
