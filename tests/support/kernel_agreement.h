// Every kernel's reading of a line against sscanf's, for the tests that
// compare the classifier and the writer with the C library.
#pragma once

#include <string>

// On every kernel: `line` is a vertex line exactly when sscanf reads nine
// values from it, with the same values, bit for bit, and the same end; and
// the pass writes it (its fields negated or not) as printf writes sscanf's
// values. A failure is a gtest assertion's.
void expect_every_kernel_reads_as_sscanf(const std::string& line);
