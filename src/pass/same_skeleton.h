// The mirror onto the same skeleton, as a stage in front of the pass: it
// reads the input line by line on the calling thread, in order, because
// frame state runs through the file. It keeps the nodes, pairs the bones,
// rewrites each skeleton frame and mirrors vertex animation; the pass behind
// it reflects the triangles on its workers as in any run, and gives each
// vertex its pairs' bone and link ids from the stage's table (bone_ids.h).
#pragma once

#include <memory>

#include "pass/mirror.h"
#include "pass/triangles.h"
#include "pass/window.h"
#include "smd_reflect.h"

namespace smd_internal {

struct same_skeleton_t;
struct same_skeleton_free_t {
    void operator()(same_skeleton_t* stage) const;
};
using same_skeleton_ptr = std::unique_ptr<same_skeleton_t, same_skeleton_free_t>;

// Null when memory runs out.
// The stage gives `rule`, the pass's, its table of bone pairs.
same_skeleton_ptr same_skeleton_start(smd_source_t source, const smd_options_t& options, mirror_rule_t& rule);

// The stage's output, a source for the pass. It fails (-1) on a read error
// of the input and on input it refuses; same_skeleton_end tells which.
smd_source_t same_skeleton_source(same_skeleton_t& stage);

// The frames the stage wrote, for the window to hand on unread: the
// triangle rule would only copy them. Valid while the stage lives.
known_lines_t same_skeleton_known(same_skeleton_t& stage);

// Puts the stage's cause (when it failed, or when the triangle rule met
// ids that name no bone: `counts`' unknown_bone_ids, the first on line
// first_unknown_bone_id_line of the stage's output), counts, warnings (the
// odd_link_lines whose links the rule kept) and notes in `report`, whose
// copied_lines the pass counted with the stage's changed lines among them.
// The lines are named by their lines in the input. True when the stage
// failed.
bool same_skeleton_end(same_skeleton_t& stage, const line_counts_t& counts, smd_report_t* report);

// The format's rotation of a bone line's angles (rx, ry, rz):
// R = Rz(rz)·Ry(ry)·Rx(rx), row major.
void bone_transform(const double values[6], double rotation[9]);

// The angles of `rotation`: of the two Euler branches, each angle moved by
// whole turns, the triple whose largest difference from `reference` (the
// bone's triple written before) is smallest; in gimbal lock (|cos ry| below
// 1e-6) rx stays reference[0] and rz is solved.
void bone_angles(const double rotation[9], const double reference[3], double angles[3]);

// The rest pose of a source: its nodes and first frame.
int read_rest_pose_from(smd_source_t source, smd_rest_bone_t* bones, size_t capacity, size_t* count,
                        smd_report_t* report);

}  // namespace smd_internal
