// Skinning as the game does it, for a preview that plays a model's
// animations on it and on its mirror: each bone's model-space transform in
// a frame from its local values and its parents', and each vertex moved by
// its bones' moves from the rest pose, blended by its weights:
//
//   v' = sum over its links i of  w_i · B_i(frame) · B_i(rest)^-1 · v
//
// with the links as the model compiler takes them (balance_links). One
// formula for the page and its tests: the page calls these through its
// glue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "skeleton/bone_frames.h"
#include "skeleton/transform.h"
#include "smd_reflect.h"

namespace smd_internal {

// The compiler's limit on a vertex's bones.
inline constexpr int most_skin_links = 3;

// A vertex's links as the compiler takes them: a bone given twice counts
// once with the weights summed; sorted by weight, largest first; the
// smallest dropped while below 0.05 (one always stays); the three largest
// kept; the weights then divided by their sum (shared evenly when it is not
// above 0). `bones` and `weights` hold `count` links; returns how many are
// kept, in their first places.
int balance_links(int count, int32_t* bones, float* weights);

// One triangle corner as the pose moves it: its rest position and normal,
// and its links to bones by index (links == 0: a vertex whose bones are
// unknown, which stays where it is).
struct skin_corner_t {
    float position[3];
    float normal[3];
    float weight[most_skin_links];
    uint16_t bone[most_skin_links];
    uint8_t links;
};

// A vertex line's corner on `model`'s bones: `links` is the text after its
// ninth value (COUNT, then COUNT times BONE WEIGHT; bones by id). Without
// links, or with links of another form, the vertex follows its own bone
// with weight 1. Ids no node has are left out.
skin_corner_t skin_corner(const smd_vertex_t& vertex, const char* links, size_t size, const bone_frames_t& model);

// Model-space transforms of `model`'s bones in `frame` of `animation`
// (null: the model's first frame, its rest pose). A bone's local is the
// animation's where `moved_by` (animation_bones) gives it a bone with
// values in that frame, else the model's first frame's, else the identity
// (it rests where its parent does). `worlds` has room for model.bones().
void pose_bones(const bone_frames_t& model, const bone_frames_t* animation, const int32_t* moved_by, size_t frame,
                transform_t* worlds);

// For each bone of `model`, the bone of `animation` that moves it: the one
// of the same name (exactly, else the one of that name in another case, as
// the compiler matches them), -1 none.
std::vector<int32_t> animation_bones(const bone_frames_t& model, const bone_frames_t& animation);

// `t` as a 3×4 matrix, row major, the translation last in each row.
template <typename number_t>
void put_matrix_rows(const transform_t& t, number_t* m)
{
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            m[4 * row + column] = static_cast<number_t>(t.r[3 * row + column]);
        m[4 * row + 3] = static_cast<number_t>(t.t[row]);
    }
}

// Each bone's move from rest, W·R^-1, as a 3×4 float matrix (row major,
// the translation last in each row): 12 floats a bone.
void skin_matrices(const transform_t* worlds, const transform_t* rest_worlds, size_t count, float* matrices);

// The skinned positions (3 floats a corner) and normals (likewise; not
// made unit length; null: not wanted) of `corners[0, count)`, from the
// bones' skin_matrices.
void skin_corners(const skin_corner_t* corners, size_t count, const float* matrices, float* positions,
                  float* normals);

// The difference between a mirror's pose and the original's: for written
// triangle t, corner p of `mirrored` (positions, 9 floats a triangle) holds
// the original's corner order[p]; its distance from the mirror of that
// original corner (coordinate `axis` negated) is put in distances[3t + p].
// `reflected`, when not null, gets the mirrored original's corners in the
// mirror's order. Returns the largest distance (0 for no triangles; NaN
// where a corner is not finite).
float mirror_distances(const float* original, const float* mirrored, size_t triangles, int axis,
                       const uint8_t order[3], float* distances, float* reflected);

// How far each bone of the mirror (`mirrored`, in model space) stands from
// the mirror of its partner `pair[b]` in the original (`original`): bones
// paired by side must stand where their partners' mirrors stood, and a
// pair left out shows here (its bones stay on their own side).
void pair_deviations(const transform_t* original, const transform_t* mirrored, const int32_t* pair, size_t count,
                     int axis, float* deviations);

}  // namespace smd_internal
