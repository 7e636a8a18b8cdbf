// Seeded random text rich in the number forms a modeller's tool or a
// damaged file may write, for the comparisons with the C library's
// conversions.
#pragma once

#include <cstddef>
#include <random>
#include <string>

// A number below `n`, and `count` random digits.
size_t random_below(std::mt19937_64& rng, size_t n);
std::string random_digits(std::mt19937_64& rng, size_t count);

// One number as a modeller's tool or a damaged file might write it.
std::string random_number(std::mt19937_64& rng);

// A line's text: mostly a vertex line of odd forms, else a keyword, a
// comment of any bytes, or a line of another count of fields.
std::string random_line_text(std::mt19937_64& rng);

// `lines` such lines, LF or CRLF, perhaps without a last line end.
std::string random_text_model(std::mt19937_64& rng, size_t lines);
