// The rest pose of a model: its nodes and its first skeleton frame, read
// from a file for the mirror of an animation onto the same skeleton.
#pragma once

#include <cstddef>
#include <vector>

#include "skeleton/transform.h"
#include "smd_reflect.h"

namespace smd_internal {

// The rest pose of a source: its nodes and first frame (read_rest_pose).
int read_rest_pose_from(smd_source_t source, smd_rest_bone_t* bones, size_t capacity, size_t* count,
                        smd_report_t* report);

// Model-space transforms of a rest pose's bones in its own hierarchy; false
// when its parents are not a tree.
bool rest_worlds(const smd_rest_bone_t* rest, size_t count, std::vector<transform_t>& worlds);

}  // namespace smd_internal
