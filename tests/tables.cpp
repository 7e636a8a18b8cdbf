/*
 * Compares the pass's output with the expected bytes, for the whole input first and then for small
 * chunks. A pass that returns an error ends this function at once, but not the test calling it.
 */
#include "tables.h"

#include <gtest/gtest.h>

#include "reference.h"
#include "same_bytes.h"

void expect_mirror(const std::string& input, const std::string& output, const smd_options_t& options)
{
    std::string in_memory;
    ASSERT_EQ(reflect_buffer(input.data(), input.size(), &in_memory, options), 0);
    EXPECT_SAME_BYTES(in_memory, output);
    EXPECT_SAME_BYTES(reference_reflect(input, options), output) << "the reference disagrees";
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}}) {
        std::string chunked;
        ASSERT_EQ(reflect_in_chunks(input, chunk, &chunked, options), 0);
        EXPECT_SAME_BYTES(chunked, output) << "input " << chunk << " bytes at a time";
    }
}
