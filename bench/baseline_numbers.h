// The classifier and the writer as they were before the vector paths, kept
// only as the micro-benchmarks' side-by-side baseline (x86-64 only).
#pragma once

#include "smd_reflect.h"

namespace baseline {
bool scan_vertex_line(const char* line, size_t size, smd_vertex_t* vertex, size_t* consumed);
size_t format_vertex_line(const smd_vertex_t& vertex, char* out);
}  // namespace baseline
