// The exhaustive sweep, hours long, built only with -DSMD_REFLECT_LONG_TESTS=ON:
// every float through the writer, and back through the classifier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kernel_agreement.h"
#include "smd_reflect.h"

#ifdef __GLIBC__

namespace {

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
            expect_every_kernel_reads_as_sscanf(line);
            if (HasFatalFailure())
                return;
        }
    }
}

}  // namespace

#endif
