// The pass on an input of tens of megabytes: millions of vertex lines in
// one run, which writes one triangle.
#include <gtest/gtest.h>

#include <string>

#include "reference.h"
#include "same_bytes.h"

namespace {

TEST(Hostile, MillionsOfVertexLinesWithoutAMaterial)
{
    std::string input;
    input.reserve(40u << 20);
    for (int i = 0; i < 2000000; ++i)
        input += std::to_string(i % 50) + " 1.5 -2.25 3 0 0 1 0.5 0.5\n";
    std::string output;
    ASSERT_EQ(reflect_buffer(input.data(), input.size(), &output), 0);
    EXPECT_SAME_BYTES(output, reference_reflect(input));
    // one triangle: the rest of the run writes nothing
    EXPECT_EQ(output, "  0 -1.5000 -2.2500 3.0000 -0.0000 0.0000 1.0000 0.5000 0.5000\n"
                      "  2 -1.5000 -2.2500 3.0000 -0.0000 0.0000 1.0000 0.5000 0.5000\n"
                      "  1 -1.5000 -2.2500 3.0000 -0.0000 0.0000 1.0000 0.5000 0.5000\n");
}

}  // namespace
