// The skeleton frames of a model mirrored onto its own skeleton.
//
// With column vectors, M the reflection, W_b a bone's model-space transform
// in a frame, R_b its rest transform and p(b) its pair, the new model-space
// transform is W'_b = M·W_p(b)·R_p(b)^-1·M·R_b, and the written local is
// W'_parent^-1·W'_b. A vertex bound to b at rest position v is then posed
// at W'_b·R_b^-1·(M·v') for the mirrored v' = M·u of a vertex u bound to
// p(b): M·W_p(b)·R_p(b)^-1·u, the mirror of where the input poses u.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "skeleton/nodes.h"
#include "skeleton/transform.h"

namespace smd_internal {

// One bone as the frames are read and written.
struct frame_bone_t {
    // Of its node, kept here beside the transforms the frames' loops read.
    int32_t parent = -1;
    int32_t pair = -1;
    bool defined = false;
    bool listed = false;  // in the frame being read
    transform_t rest = identity_transform;  // R_b
    transform_t fix = identity_transform;  // R_p(b)^-1·M·R_b
    transform_t local = identity_transform;  // the input's, as last read
    transform_t world = identity_transform;  // W_b
    transform_t mirrored = identity_transform;  // W'_b
    transform_t mirrored_inverse = identity_transform;
    double angles[3] = {0, 0, 0};  // as last written
    int64_t text[6] = {};  // as last written, in millionths
};

// The skeleton and the frame being read.
struct frames_t {
    int axis = 0;  // the mirror plane's coordinate
    std::vector<int32_t> order;  // defined ids, each after its parent
    std::vector<frame_bone_t> bones;  // by id, as many as the nodes
    bool rest_known = false;  // every bone's rest, and so its fix, is set

    bool in_frame = false;
    bool first_written = false;
    std::string head;  // the frame's time line
    const char* line_end = "\n";  // the time line's, for every bone line written
    std::string pending;  // blank lines inside the frame, written after its bones
    std::vector<int32_t> listed;
    std::unique_ptr<char[]> text;  // room for a bone line of every bone

    uint64_t bone_lines = 0;  // written
    // Bone lines read less bone lines written, so far, and those read in
    // the frame being read.
    int64_t lines_dropped = 0;
    int64_t frame_bones_read = 0;
};

// Readies `frames` for the nodes (ordered in `order`, paired by `pair`,
// by id): false when memory runs out.
bool start_frames(frames_t& frames, int axis, const nodes_t& nodes, std::vector<int32_t> order,
                  const std::vector<int32_t>& pair);

// Sets every bone's rest, its model-space transform at rest (by id), and
// with it the fix each frame applies.
void set_rest_pose(frames_t& frames, const std::vector<transform_t>& rests);

// Starts a frame at its time line (`size` bytes, `text` of them before
// its line end).
void start_frame(frames_t& frames, const char* line, size_t size, size_t text);

// Takes a bone line of the frame being read, of a defined bone. (Inline:
// once a bone line.)
inline void take_frame_bone(frames_t& f, int64_t id, const double values[6])
{
    frame_bone_t& bone = f.bones[static_cast<size_t>(id)];
    bone.local = bone_transform(values);
    ++f.frame_bones_read;
    if (!bone.listed) {
        bone.listed = true;
        f.listed.push_back(static_cast<int32_t>(id));
    }
}

// Writes the frame read so far to `out`: its time line and the bone lines
// that changed, `*run_size` bytes and `*run_lines` lines (the run the
// window may hand on unread), then its blank lines. Null, or the reason it
// cannot be written. Nothing is written when no frame is being read.
const char* end_frame(frames_t& frames, std::string& out, size_t* run_size, uint64_t* run_lines);

}  // namespace smd_internal
