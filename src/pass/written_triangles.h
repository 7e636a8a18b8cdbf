// The triangles the pass writes, for a caller that draws them (the page's
// preview): the pass's own triangle rule, so that what is drawn is what
// is written, runs of more than three vertex lines and dropped runs
// included.
#pragma once

#include "smd_reflect.h"

namespace smd_internal {

// Reads the whole of `source` through the triangle rule as the pass would
// with `options`, on the calling thread, writing nothing, and calls `take`
// for every triangle the pass writes, in order, with its three corners as
// read (not reflected) in input order; the pass writes them in the order
// first, third, second. Returns 0, or -1 on a read error or when memory
// runs out.
int read_written_triangles(smd_source_t source, const smd_options_t& options,
                           void (*take)(void* context, const smd_vertex_t (&corners)[3]), void* context);

}  // namespace smd_internal
