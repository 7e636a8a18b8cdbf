// The one check behind every table of cases of the pass.
#pragma once

#include <string>

#include "smd_reflect.h"

// The pass with `options` writes exactly `output` for `input` every way it
// can take it: in memory (from a heap block of its size, and followed by a
// digit where its last line has no newline: heap_copy), and with the input arriving one, three and seven
// bytes at a time; and the reference pass agrees.
void expect_mirror(const std::string& input, const std::string& output, const smd_options_t& options = {});
