// A model's mesh as the skinning takes it. See skinned_mesh.h.
#include "pass/skinned_mesh.h"

#include <new>

#include "pass/written_triangles.h"

namespace smd_internal {

namespace {

struct taking_t {
    const bone_frames_t* model;
    size_t most;
    std::vector<skin_corner_t>* corners;
    uint64_t triangles;
    bool no_memory;
};

void take_triangle(void* context, const written_corner_t (&corners)[3])
{
    auto& taking = *static_cast<taking_t*>(context);
    // The count goes up before either test, so it also covers triangles past the limit: with
    // `most` 2 and 5 triangles, 6 corners are kept and `triangles` ends at 5.
    if (taking.triangles++ >= taking.most || taking.no_memory)
        return;
    try {
        for (const written_corner_t& corner : corners)
            taking.corners->push_back(skin_corner(corner.vertex, corner.links, corner.links_size, *taking.model));
    } catch (const std::bad_alloc&) {
        // The callback returns nothing, so this flag carries the failure to read_skin_corners;
        // later triangles are then only counted.
        taking.no_memory = true;
    }
}

}  // namespace

int read_skin_corners(smd_source_t source, const smd_options_t& options, const bone_frames_t& model,
                      size_t most_triangles, std::vector<skin_corner_t>* corners, uint64_t* triangles)
{
    corners->clear();  // its room kept
    taking_t taking{&model, most_triangles, corners, 0, false};
    int result = read_written_corners(source, options, take_triangle, &taking);
    *triangles = taking.triangles;
    // Tested apart from `result`, which doesn't reflect a failed push_back. The corners are
    // dropped because the last triangle may have only one or two of its three.
    if (taking.no_memory) {
        corners->clear();
        return -1;
    }
    return result;
}

}  // namespace smd_internal
