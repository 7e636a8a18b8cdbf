// The classifier's and the writer's code paths, one per instruction set, for
// the tests and the fuzzer: every path must give the same answer as the
// others on every input. scan_vertex_line and format_vertex_line pick one,
// once, from what the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

#include "smd_reflect.h"

enum class number_path : uint8_t {
    bytewise,  // the field-by-field scan in plain C++, any processor
    sse2,      // the field-by-field scan reading plain decimals 16 bytes at a time (x86-64)
    avx2,      // the whole-line path with AVX2, where the processor has it
    avx512,    // the whole-line path with AVX-512BW, where the processor has it
    neon,      // the whole-line path with NEON (ARM64)
};

struct number_paths_t {
    number_path path[5];
    size_t count;
};

// The paths this build has and this processor can run, bytewise first.
number_paths_t available_number_paths();

const char* number_path_name(number_path path);

// scan_vertex_line on the given path, which must be available.
bool scan_vertex_line_path(number_path path, const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed);

// format_vertex_line on the given path, which must be available. The writer
// has two: AVX2 (taken by the avx2 and avx512 paths) and plain C++ (all
// others).
size_t format_vertex_line_path(number_path path, const smd_vertex_t& vertex, char* out);
