// The whole-line path's view of a line: its first line_window bytes as bit
// masks, one bit per byte, made by one classifier per instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t line_window = 128;

struct line_masks_t {
    // A third, zero word lets a 64-bit run be read from any bit position.
    uint64_t blank[3];  // space, \t, \n, \v, \f, \r
    uint64_t digit[3];
    uint64_t dot[3];
    uint64_t minus[3];
};

// The eight reals of a window whose fields are all [-]digits[.digits] with
// 1 to 15 digits: where each ends in the window, its digit counts and
// whether it has a point, and the minus signs as bits.
struct plain_fields_t {
    uint8_t end[8];
    uint8_t digits[8];
    uint8_t fraction_digits[8];
    uint8_t point[8];
    uint32_t negatives;
};

// Converts the fields to floats, correctly rounded, or returns false when
// one of them needs the general scan (the window has 16 bytes before it).
using convert_plain_fields_t = bool (*)(const char* window, const plain_fields_t& fields, float* reals);

// The same from the fields' ends alone, with AVX2: each field's 16 bytes
// tell where it starts, its sign and its point. Up to 14 digits.
bool convert_fields_avx2(const char* window, const uint8_t* ends, float* reals);

// Classify window[0, line_window); the classifiers for wider instructions
// live in their own files and run only where cpu_features() says so.
void classify_window_avx2(const char* window, line_masks_t* masks);

// Loads line[0, min(size, line_window)) into window[0, line_window), zeros
// after it and in the 16 bytes before, and classifies it.
void window_avx512(const char* line, size_t size, char* window, line_masks_t* masks);
