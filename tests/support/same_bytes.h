// EXPECT_SAME_BYTES(got, want): compares two byte strings and, when they
// differ, says where: the offset and line of the first difference, and the
// two lines there, instead of dumping megabytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

testing::AssertionResult same_bytes(const char* got_expression, const char* want_expression, std::string_view got,
                                    std::string_view want);

#define EXPECT_SAME_BYTES(got, want) EXPECT_PRED_FORMAT2(same_bytes, got, want)

// Two floats that are the same bits, but that any two NaNs of one sign are
// the same (the C library and the tool may give them different payloads).
bool same_bits(float a, float b);
#define ASSERT_SAME_BYTES(got, want) ASSERT_PRED_FORMAT2(same_bytes, got, want)
