// Seeded random models with every kind of block the whole-model mirror
// follows: nodes, skeleton frames, triangles and vertex animation, with odd
// spacing, CRLF, signs on the numbers, fields that touch, blocks without
// `end`, and lines of one number too few or too many.
#pragma once

#include <cstdint>
#include <random>
#include <string>

std::string random_smd_model(std::mt19937_64& rng, size_t blocks);

// One vertex line's text, mostly nine fields, with every number form.
std::string random_vertex_line(std::mt19937_64& rng);
