/*
 * Runs one case through the in-memory pass, the reference and the chunked pass, and compares each
 * result with the same expected text, so that a failure's message names the route that differs.
 */
#include "tables.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "reference.h"
#include "same_bytes.h"

void expect_mirror(const std::string& input, const std::string& output, const smd_options_t& options)
{
    for (bool digit_after : {false, true}) {
        if (digit_after && (input.empty() || input.back() == '\n'))
            continue;  // only a line without its end could run on into the digit
        std::unique_ptr<char[]> block = heap_copy(input, digit_after);
        std::string in_memory;
        // A nonzero return ends the whole check here, while a byte difference is only noted and
        // the other routes still run.
        ASSERT_EQ(reflect_buffer(block.get(), input.size(), &in_memory, options), 0);
        EXPECT_SAME_BYTES(in_memory, output) << (digit_after ? "in memory before a digit" : "in memory");
    }
    EXPECT_SAME_BYTES(reference_reflect(input, options), output) << "the reference disagrees";
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}}) {
        std::string chunked;
        ASSERT_EQ(reflect_in_chunks(input, chunk, &chunked, options), 0);
        EXPECT_SAME_BYTES(chunked, output) << "input " << chunk << " bytes at a time";
    }
}
