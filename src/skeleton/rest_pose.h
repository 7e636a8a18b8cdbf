// The rest pose of a model: its nodes and its first skeleton frame, read
// from a file for the mirror of an animation onto the same skeleton.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "skeleton/transform.h"
#include "smd_reflect.h"

namespace smd_internal {

// A rest bone's name (its field is padded with NUL bytes, or full).
inline std::string_view rest_bone_name(const smd_rest_bone_t& bone)
{
    return {bone.name, strnlen(bone.name, sizeof bone.name)};
}
std::vector<std::string_view> rest_bone_names(const smd_rest_bone_t* rest, size_t count);

// Model-space transforms of a rest pose's bones in its own hierarchy; false
// when its parents are not a tree.
bool rest_worlds(const smd_rest_bone_t* rest, size_t count, std::vector<transform_t>& worlds);

}  // namespace smd_internal
