// A model's mesh as the skinning takes it: the corners of the triangles the
// pass writes, with their links, on the model's bones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "skeleton/bone_frames.h"
#include "skeleton/skinning.h"
#include "smd_reflect.h"

namespace smd_internal {

// The corners of the first `most_triangles` triangles the pass writes from
// `source` with `options`, three a triangle in input order (as
// read_written_corners gives them), on `model`'s bones (skin_corner);
// `*triangles` counts all it writes. 0, or -1 on a read error or when
// memory runs out.
int read_skin_corners(smd_source_t source, const smd_options_t& options, const bone_frames_t& model,
                      size_t most_triangles, std::vector<skin_corner_t>* corners, uint64_t* triangles);

}  // namespace smd_internal
