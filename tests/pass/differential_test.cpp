// The whole pass against the reference pass (written on the C library's
// sscanf and snprintf), on seeded random models: text rich in odd number
// forms, and whole models of every block with every option; and kept digits
// on a line's own text, scanned back.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "pass/mirror.h"
#include "random_smd.h"
#include "random_text.h"
#include "reference.h"
#include "same_bytes.h"

// The reference's conversions are the tool's rules on glibc alone.
#ifdef __GLIBC__

using namespace smd_internal;

namespace {

using rng_t = std::mt19937_64;

TEST(Differential, PassAgreesWithReference)
{
    rng_t rng(1999);
    for (int i = 0; i < 2000; ++i) {
        std::string model = random_text_model(rng, random_below(rng, 60));
        std::string output;
        ASSERT_EQ(reflect_buffer(model.data(), model.size(), &output), 0);
        ASSERT_EQ(output, reference_reflect(model)) << "model " << i;
    }
}

// Many blocks of input, mirrored in parts (by several threads where the
// machine has them): runs of vertex lines, lines of every length and lines
// longer than a block all cross the places where the input is cut.
TEST(Differential, LargeModelsAgreeWithReference)
{
    rng_t rng(31337);
    for (int model_index = 0; model_index < 3; ++model_index) {
        std::string model;
        while (model.size() < (6u << 20)) {
            switch (random_below(rng, 40)) {
            case 0:
                model += std::string(random_below(rng, 900000), random_below(rng, 2) ? ' ' : 'x') + "\n";
                break;
            case 1:
                model += std::string(smd_max_vertex_line - 20 + random_below(rng, 40), ' ') + "0 1 2 3 4 5 6 7 8\n";
                break;
            case 2:
            case 3:
            case 4:
                for (size_t run = random_below(rng, 2000); run > 0; --run)
                    model += std::to_string(random_below(rng, 50)) + " " + std::to_string(random_below(rng, 1000)) +
                             ".125 0.5 -0.25 0 1 0 0.5 0.75" + (random_below(rng, 4) ? "\n" : "\r\n");
                break;
            default:
                model += random_text_model(rng, 1 + random_below(rng, 200)) + "\n";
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

// Kept digits on random vertex lines: the written line scans back to the
// mirrored values bit for bit, and only the sign bytes (and a blank where
// the fields touch) differ.
TEST(MirrorRule, KeptDigitsScanBackToTheMirroredValues)
{
    std::mt19937_64 rng(9);
    for (int i = 0; i < 300000; ++i) {
        std::string line = random_vertex_line(rng);
        smd_vertex_t vertex;
        size_t consumed;
        smd_internal::vertex_fields_t fields;
        if (!scan_vertex_line(line.c_str(), line.size(), &vertex, &consumed) ||
            !smd_internal::classify_vertex_line(line.c_str(), line.size(), &fields))
            continue;
        smd_options_t options;
        options.axis = static_cast<smd_axis_t>(i % 3);
        options.keep_digits = true;
        mirror_rule_t rule = make_mirror_rule(options);
        std::string out(line.size() + mirror_text_growth, '\0');
        size_t size = mirror_vertex_text(rule, line.c_str(), line.size(), fields, out.data());
        ASSERT_LE(size, line.size() + 4) << line;
        out.resize(size);
        smd_vertex_t back;
        ASSERT_TRUE(scan_vertex_line(out.c_str(), out.size(), &back, &consumed)) << line << " -> " << out;
        smd_vertex_t want = vertex;
        float* reals = &want.x;
        for (int field : reference_plane(options.axis).vertex)
            reals[field - 1] = -reals[field - 1];
        ASSERT_EQ(back.boneindex, want.boneindex) << line << " -> " << out;
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(same_bits((&back.x)[k], reals[k])) << line << " -> " << out << " field " << k + 1;
        std::string input_digits, output_digits;
        for (char c : line)
            if (c != '-' && c != '+' && c != ' ')
                input_digits += c;
        for (char c : out)
            if (c != '-' && c != '+' && c != ' ')
                output_digits += c;
        ASSERT_EQ(output_digits, input_digits) << line << " -> " << out;
    }
}

// The pass against the reference with every option, on whole models with
// every kind of block, in one piece and arriving in small chunks.
TEST(MirrorDifferential, EveryOptionAgreesWithTheReference)
{
    std::mt19937_64 rng(2026);
    for (int i = 0; i < 3000; ++i) {
        std::string model = random_smd_model(rng, 1 + rng() % 12);
        for (int index = 0; index < option_count; ++index) {
            smd_options_t options = options_number(index);
            std::string want = reference_reflect(model, options);
            std::string got;
            ASSERT_EQ(reflect_buffer(model.data(), model.size(), &got, options), 0);
            ASSERT_SAME_BYTES(got, want) << "model " << i << ", " << options_name(index) << ":\n" << model;
            if (i % 10 == 0) {
                std::string chunked;
                ASSERT_EQ(reflect_in_chunks(model, 1 + rng() % 17, &chunked, options), 0);
                ASSERT_SAME_BYTES(chunked, want) << "model " << i << " in chunks, " << options_name(index);
            }
        }
    }
}

// Models of many blocks, so that parts and worker threads cross every kind
// of line with every option.
TEST(MirrorDifferential, LargeModelsAgreeWithTheReference)
{
    std::mt19937_64 rng(77);
    std::string model;
    while (model.size() < (3u << 20))
        model += random_smd_model(rng, 1 + rng() % 40) + "\n";
    for (int index = 0; index < option_count; ++index) {
        smd_options_t options = options_number(index);
        std::string want = reference_reflect(model, options);
        std::string got;
        ASSERT_EQ(reflect_buffer(model.data(), model.size(), &got, options), 0);
        ASSERT_SAME_BYTES(got, want) << options_name(index);
        std::string chunked;
        ASSERT_EQ(reflect_in_chunks(model, 65536 * 3 + 7, &chunked, options), 0);
        ASSERT_SAME_BYTES(chunked, want) << options_name(index) << " in chunks";
    }
}

}  // namespace

#endif
