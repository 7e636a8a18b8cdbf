// The mirror onto the same skeleton, as a stage in front of the pass: it
// reads the input line by line on the calling thread, in order, because
// frame state runs through the file. It keeps the nodes, pairs the bones,
// rewrites each skeleton frame and mirrors vertex animation; the pass
// behind it reflects the triangles on its workers as in any run, and gives
// each vertex its pairs' bone and link ids from the bone map the stage
// fills (bone_map.h). This header and bone_map.h are all the pass sees of
// the skeleton.
#pragma once

#include <memory>

#include "lines/frame_lines.h"
#include "lines/known_lines.h"
#include "skeleton/bone_map.h"
#include "smd_reflect.h"

namespace smd_internal {

struct same_skeleton_t;
struct same_skeleton_free_t {
    void operator()(same_skeleton_t* stage) const;
};
using same_skeleton_ptr = std::unique_ptr<same_skeleton_t, same_skeleton_free_t>;

// A stage reading `source` with `options` (rest pose, pairs), the mirror in
// the plane of `axis`, vertex animation mirrored as `frames` says. Once the
// nodes have ended, and before any vertex line is handed on, it fills
// `bones`, which must outlive it. Null when memory runs out.
same_skeleton_ptr same_skeleton_start(smd_source_t source, const smd_options_t& options, smd_axis_t axis,
                                      const frame_mirror_t& frames, bone_map_t& bones);

// The stage's output, a source for the pass. It fails (-1) on a read error
// of the input and on input it refuses; same_skeleton_end tells which.
smd_source_t same_skeleton_source(same_skeleton_t& stage);

// The frames the stage wrote, for the window to hand on unread: the
// triangle rule would only copy them. Valid while the stage lives.
known_lines_t same_skeleton_known(same_skeleton_t& stage);

// Puts the stage's cause (when it failed, or when the triangle rule met
// ids that name no bone: `counts`' unknown, the first on line
// first_unknown_line of the stage's output), counts, warnings (the
// odd_links whose links the rule kept) and notes in `report`, whose
// copied_lines the pass counted with the stage's changed lines among them.
// The lines are named by their lines in the input. True when the stage
// failed.
bool same_skeleton_end(same_skeleton_t& stage, const bone_id_counts_t& counts, smd_report_t* report);

}  // namespace smd_internal
