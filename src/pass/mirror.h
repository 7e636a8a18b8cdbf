// The reflection rule: the plane, which fields of each kind of line change
// sign, the order a triangle's corners are written in, and whether the
// file's blocks are followed. It is built once from the options, never
// written after, and read by every stage of the pass: an option of the
// mirror is a field here, set by make_mirror_rule and read by the stage it
// changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lines/frame_lines.h"
#include "numbers/numbers.h"
#include "pass/written_triangles.h"
#include "skeleton/bone_map.h"
#include "smd_reflect.h"

namespace smd_internal {

struct mirror_rule_t {
    smd_axis_t axis;
    bool keep_digits;
    // The whole-model mirror (--skeleton): the file's blocks are followed,
    // and bone and vertex animation lines in them change too.
    bool follow_blocks;
    // The vertex line fields (0 the bone, 1 to 8 x y z nx ny nz u v) that
    // change sign, in line order: the plane's coordinate and normal
    // component. The same as sign bits to flip in x to v.
    uint8_t vertex_fields[2];
    uint32_t vertex_flip[8];
    // Bone lines change the plane's position component and the rotations
    // about the two other axes; corner lines of vertex animation the
    // plane's position and normal components, and their corner numbers
    // follow the corner order.
    frame_mirror_t frames;
    // Written position p of a triangle holds the input's corner
    // corner_order[p] (and input corner c lands at frames.corner_position[c]).
    uint8_t corner_order[3];
    bool measure_extent;
    // Onto the same skeleton: the bone map that gives the vertex lines'
    // bone and link ids their pairs', filled by the stage in front of the
    // pass before any vertex line reaches the rule; null otherwise.
    const bone_map_t* bones;
    // Where set, given each triangle as the triangle rule writes it, its
    // corners as read (not reflected), in input order: for callers that
    // draw what the pass writes. Null in a pass on files.
    const struct triangle_tap_t* tap;
};

// Takes the triangles the pass writes (see mirror_rule_t::tap): each
// corner's values and links.
struct triangle_tap_t {
    void (*take)(void* context, const written_corner_t (&corners)[3]);
    void* context;
};

mirror_rule_t make_mirror_rule(const smd_options_t& options, const bone_map_t* bones = nullptr,
                               const triangle_tap_t* tap = nullptr);

// `vertex` reflected by `rule` (unary negation: 0 becomes -0).
inline smd_vertex_t mirror_vertex(const mirror_rule_t& rule, smd_vertex_t vertex)
{
    // All eight without a branch: the compiler makes this a few vector ops.
    float* reals = &vertex.x;
    for (int k = 0; k < 8; ++k) {
        uint32_t bits;
        std::memcpy(&bits, &reals[k], sizeof bits);
        bits ^= rule.vertex_flip[k];
        std::memcpy(&reals[k], &bits, sizeof bits);
    }
    return vertex;
}

// Writes the vertex line `line[0, size)` (its text, without the line end,
// and `fields` as the classifier found them) with the rule's fields
// sign-changed on their own text into `out`, which has room for size + 5
// bytes, and returns the written size. The byte after the written text is
// used as scratch.
size_t mirror_vertex_text(const mirror_rule_t& rule, const char* line, size_t size, const vertex_fields_t& fields,
                          char* out);

// Room mirror_vertex_text needs beyond the line's own size.
inline constexpr size_t mirror_text_growth = 5;

}  // namespace smd_internal
