// A file's bones and its skeleton frames, read once into flat arrays: the
// model a preview poses, and the animations it plays on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "smd_reflect.h"

namespace smd_internal {

// The values of one bone in one frame: px py pz rx ry rz (radians).
inline constexpr size_t bone_values = 6;

// Bones by index: the defined nodes in the order of their ids.
struct bone_frames_t {
    std::vector<std::string> names;
    std::vector<int32_t> parent;       // an index, -1 for a root
    std::vector<int32_t> order;        // every index after its parent's
    std::vector<int32_t> index_of_id;  // a node id's index, -1 where no node has it
    size_t frames = 0;
    // frames × bones × bone_values. A bone a frame leaves out keeps its
    // values from the frame before, as the model compiler copies them; one
    // the first frame leaves out is NaN there (and on, until a frame lists
    // it): the pose takes the model's rest values for it.
    std::vector<float> values;

    size_t bones() const { return names.size(); }
    const float* frame(size_t f) const { return values.data() + f * bones() * bone_values; }
};

// Reads the nodes of `source` and its skeleton frames, each `time` line
// starting one, up to `most_frames` of them (the rest of the input is not
// read). 0; or -1 with the reason and its line (0 where none) for a node
// or bone line that cannot be taken, or a read error or no memory (the
// reason empty).
int read_bone_frames(smd_source_t source, size_t most_frames, bone_frames_t* frames, std::string* reason,
                     uint64_t* line);

}  // namespace smd_internal
