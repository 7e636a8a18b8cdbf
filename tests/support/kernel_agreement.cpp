// Every kernel's reading of a line against sscanf's. See kernel_agreement.h.
#include "kernel_agreement.h"

#include <gtest/gtest.h>

#include "every_kernel.h"
#include "numbers/numbers.h"
#include "reference.h"
#include "same_bytes.h"

void expect_every_kernel_reads_as_sscanf(const std::string& line)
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
