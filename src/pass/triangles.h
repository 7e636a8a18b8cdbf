// The triangle rule: whole lines in, triangles and copies out.
//
// A line that scans as a vertex line joins the current run; the third line
// of a run writes the triangle in the rule's corner order; any other line is
// copied (or, in the whole-model mirror, changed when it is a bone or
// vertex animation line) and ends the run. The run at any line is read off
// the at most three lines before it, so a range of lines can be mirrored
// on its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/blocks.h"
#include "pass/buffer.h"
#include "pass/mirror.h"
#include "skeleton/bone_map.h"
#include "smd_reflect.h"

namespace smd_internal {

// What a range of lines wrote, summed into the pass's report.
struct line_counts_t {
    uint64_t triangles;
    uint64_t copied_lines;
    uint64_t bone_lines;
    uint64_t vertex_animation_lines;
    // What the file holds, for the notes and hints about it: counted line by
    // line, so that any range can be counted on its own.
    uint64_t skeleton_blocks;
    uint64_t vertex_animation_blocks;
    uint64_t time_lines;
    uint64_t linked_vertices;
    uint64_t lines;  // the lines taken
    // Onto the same skeleton: what the bone map met.
    bone_id_counts_t bone_ids;
    // The bits of every vertex's bone, and of its complement, or-ed: one bit
    // set in both means two vertices on different bones.
    uint32_t bone_bits;
    uint32_t bone_bits_inverted;
    // The box around the vertices as written (mirrored), once one is seen.
    bool extent_seen;
    float extent_min[3];
    float extent_max[3];
};

// The counts that add up as they are.
inline constexpr uint64_t line_counts_t::*line_tallies[] = {
    &line_counts_t::triangles,       &line_counts_t::copied_lines,           &line_counts_t::bone_lines,
    &line_counts_t::vertex_animation_lines, &line_counts_t::skeleton_blocks, &line_counts_t::vertex_animation_blocks,
    &line_counts_t::time_lines,      &line_counts_t::linked_vertices};

// Widens `counts`' box to take in `vertex`'s position (NaN ignored).
inline void extend(line_counts_t& counts, const float (&position)[3])
{
    if (!counts.extent_seen) {
        counts.extent_seen = true;
        for (int axis = 0; axis < 3; ++axis)
            counts.extent_min[axis] = counts.extent_max[axis] = position[axis];
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (position[axis] < counts.extent_min[axis])
            counts.extent_min[axis] = position[axis];
        if (position[axis] > counts.extent_max[axis])
            counts.extent_max[axis] = position[axis];
    }
}

// Output that grows as needed; `failed` once memory ran out.
struct out_buffer_t {
    buffer_t memory;
    size_t size = 0;  // bytes of `memory` written
    bool failed = false;
    line_counts_t counts = {};
    // Onto the same skeleton: the first lines counted in the bone map's
    // unknown and odd_links in the range being mirrored, where there are any.
    const char* first_unknown_bone_id = nullptr;
    const char* first_odd_links = nullptr;
    // Where the rule follows blocks, a range is mirrored from a block
    // guessed at its start: whether a keyword line has been met (the block
    // is the range's own from there on), and whether before one a line was
    // met that the guess decided (a bone or vertex animation line).
    bool keyword_seen = false;
    bool guess_read = false;
};

bool out_reserve(out_buffer_t& out, size_t more);

// Mirrors the whole lines [begin, end), appending to `out`. The lines from
// `limit` to `begin` are the context the run at `begin` is read from; what
// lies before `limit` is not a vertex line. The byte at `end` is readable
// and ends a number (a line end, or a NUL after a last line without one).
// `block` is the file's block at `begin`, followed (and moved on) where
// the rule follows blocks. `rule` is the reflection, shared by every range
// of the pass. Stops before a line once
// `out` holds `out_bound` bytes or more; returns where it stopped (`end`
// when every line was mirrored).
const char* mirror_lines(const char* limit, const char* begin, const char* end, out_buffer_t& out,
                         block_t& block, const mirror_rule_t& rule, size_t out_bound = SIZE_MAX);

}  // namespace smd_internal
