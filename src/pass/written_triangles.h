// The triangles the pass writes, for a caller that draws them (the page's
// preview): the pass's own triangle rule, so that what is drawn is what
// is written, runs of more than three vertex lines and dropped runs
// included.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A corner as read, with its links: the text after its ninth value (size 0
// when that is only blanks).
struct written_corner_t {
    smd_vertex_t vertex;
    const char* links;
    size_t links_size;
};

// As read_written_triangles, each corner with its links (valid during the
// call only).
int read_written_corners(smd_source_t source, const smd_options_t& options,
                         void (*take)(void* context, const written_corner_t (&corners)[3]), void* context);

// The order the pass writes a triangle's corners in with `options`:
// written position p holds the corner read at order[p]. The mirror's
// triangle t, read back, is the original's written triangle t so ordered.
void written_corner_order(const smd_options_t& options, uint8_t order[3]);

}  // namespace smd_internal
