// The model compiler's conventions, and the new numbers of a compile
// script's geometry commands when every file of the model is mirrored in
// the SMD-space plane where coordinate `axis` is 0 (S, the reflection that
// negates that coordinate). No text here: the script's reader hands over
// the numbers and writes back what these calls return.
//
// Spaces (as the compiler reads the script): SMD space is a file's numbers
// times the $scale; pose space is SMD space of the rest pose (the bone
// table, $definebone roots, `absolute` attachments); compiled space is where
// the game puts the model, R·(pose) for a file's rotation R; bone-local is a
// bone's rest frame. Angles are degrees wherever the script writes them,
// radians only in SMD bone lines. Rotations are row major and act on column
// vectors; every result is computed with the skeleton's own sine, cosine and
// arc tangent (exact at whole multiples of 90 degrees), the same bytes on
// every platform. Numbers must be finite (an angle that is not gives NaN)
// and scales above 0; the script's reader refuses the others.
#pragma once

#include "skeleton/transform.h"

namespace smd_internal {

// ---- Conventions ----------------------------------------------------------

// A QAngle (pitch, yaw, roll), as $definebone and `rotate` write it:
// Rz(yaw)·Ry(pitch)·Rx(roll).
void qangle_rotation(const double qangle[3], double rotation[9]);

// The QAngle of a rotation: of the equivalent triples (the two Euler
// branches, each angle moved by whole turns) the one whose largest
// difference from `reference` is smallest; at pitch ±90 (gimbal lock) roll
// stays reference's and yaw is solved. The choice of bone_angles.
void rotation_qangle(const double rotation[9], const double reference[3], double qangle[3]);

// A bone line's angles (radians x, y, z; Rz(z)·Ry(y)·Rx(x)) as the same
// rotation's QAngle: (deg y, deg z, deg x); and back: (rad roll, rad pitch,
// rad yaw).
void qangle_of_bone_angles(const double radians[3], double qangle[3]);
void bone_angles_of_qangle(const double qangle[3], double radians[3]);

// A RadianEuler written in degrees (x, y, z), as `angles` and the file
// rotation hold it: Rz(z)·Ry(y)·Rx(x).
void euler_rotation(const double degrees[3], double rotation[9]);

// ---- The rotation of a file ----------------------------------------------

// $upaxis's word; z (also no $upaxis at all) and minus_z turn nothing.
enum class up_axis_t { z, minus_z, x, minus_x, y, minus_y };

// The compiler's rotation of a file as its RadianEuler in degrees:
// $upaxis gives x and y (y: x = 90; -y: x = -90; x: y = 90; -x: y = -90),
// the turn gives z = turn + 90, where the turn is $origin's fourth value in
// force (0 without one) or, for an animation with `rotate θ`, θ (which
// replaces it and keeps $upaxis's x and y).
void turn_euler(up_axis_t up, double turn, double euler[3]);

// An animation's `angles a b c`, which replaces all three (and drops
// $upaxis): (a, b, c + 90).
void angles_euler(const double angles[3], double euler[3]);

// The model as the mirror sees it: the plane, and the compiled rotation R0
// of its first reference mesh.
struct model_frame_t {
    int axis;            // the SMD-space mirror plane: coordinate axis is 0
    up_axis_t up;        // $upaxis in force at the first reference mesh
    double turn;         // $origin's fourth value there (w0; 0 without)
    double rotation[9];  // R0
    double mirror[9];    // M_c = R0·S·R0^T, the mirror in compiled space
};

model_frame_t make_model_frame(int axis, up_axis_t up, double turn);

// ---- Offsets and file rotations -------------------------------------------

// S·v: the coordinate `axis` negated exactly (0 becomes -0). The new value
// of $origin's offset and of an animation's `origin`, which are subtracted
// in SMD space, and, under --skeleton, of bone-local vectors such as
// $ikchain's knee and center.
void reflect_vector(const double v[3], int axis, double mirrored[3]);

// The new turn of a file, for its `rotate θ` or the fourth value of an
// $origin in force for it, given the file's $upaxis: the turn θ' whose
// rotation is R' = M_c·R·S, so that the mirrored file compiles to the
// mirror of the original. With the model's own $upaxis it is 2·w0 − θ when
// R0 turns the mirror axis into the horizontal plane (a = x or y without
// $upaxis), θ when it turns it up (a = z without $upaxis); the model's own
// $origin keeps its w0. False when R' is no turn about z after the file's
// $upaxis (the file's $upaxis turns the mirror axis up and the model's
// does not, or the other way round): the option cannot say it.
bool mirror_turn(const model_frame_t& model, up_axis_t file_up, double turn, double* mirrored);

// The new `angles a b c` of an animation: R' = M_c·R·S written back as
// angles, of the equivalent triples the one nearest (a, b, c). Any
// rotation can be written so: it never fails.
void mirror_angles_option(const model_frame_t& model, const double angles[3], double mirrored[3]);

// ---- $definebone ----------------------------------------------------------

// `x y z pitch yaw roll`, the values of $definebone (and of its fixup):
// under --skeleton the mirrored bone S·B·S: coordinate `axis` of the
// position negated, and the two angles about the other axes, in the slot
// order pitch, yaw, roll: a = x (−p, −yw, r), a = y (p, −yw, −r),
// a = z (−p, yw, −r). Roots alike (their values are pose space, not
// compiled space).
void mirror_definebone(const double values[6], int axis, double mirrored[6]);

// $definebone's values as an SMD rest line's (px py pz rx ry rz): the
// positions divided by the $scale in force at the reference mesh (the
// compiler does not scale $definebone), the angles to radians in SMD order
// (rad roll, rad pitch, rad yaw). A fixup is no part of the rest line.
void definebone_rest_line(const double values[6], double scale, double rest[6]);
// And back: positions times the scale, (deg ry, deg rz, deg rx).
void rest_line_definebone(const double rest[6], double scale, double values[6]);

// ---- Bone-local numbers ---------------------------------------------------

// Where a thing on bone b goes: b's rest transform before (W_b) and that of
// the bone it is written on after (W'_q), both pose space (SMD space times
// the $scale, as the rest pose is compiled). --skeleton: q = b and
// W'_b = S·W_b·S; --same-skeleton: q = b's pair and W'_q = W_q; otherwise
// q = b and W'_b = W_b.
struct bone_mirror_t {
    transform_t before;  // W_b
    transform_t after;   // W'_q
    // X = W'_q^-1·S·W_b, b's frame to q's; a rotation within 1e-9 of a
    // signed permutation is made that permutation, a translation below
    // 1e-9 zero (so that --skeleton's X is exactly S).
    transform_t local;
    int axis;
};

bone_mirror_t make_bone_mirror(const transform_t& before, const transform_t& after, int axis);

// A point on a bone (an $illumposition with a bone): the new numbers v'
// with W'_q·(s·v') = S·W_b·(s·v), where s is the factor the compiler puts
// on the numbers (1 for $illumposition).
void mirror_bone_point(const bone_mirror_t& bone, double scale, const double v[3], double mirrored[3]);

// The word of an $attachment line that set its orientation last (the
// compiler reads the options in order, each replacing the frame).
enum class attachment_frame_t { none, absolute, rotate, axes };

struct attachment_t {
    double position[3];        // as written (the compiler scales it)
    bool absolute;             // `absolute`: position and frame in pose space
    bool world_align;          // `world_align`: only the position counts
    attachment_frame_t frame;  // none: the identity (absolute lines: never none)
    double rotate[3];          // frame == rotate: its QAngle (words left out: 0)
    double x_axis[3];          // frame == axes: x_and_z_axes's two vectors
    double z_axis[3];
    // frame == absolute (the compiler's frame R^-1 in pose space): R, the
    // rotation the compiler has in force at the line (euler_rotation of
    // turn_euler of the $upaxis and $origin there).
    double line_rotation[9];
};

// An $attachment written on q (bone.after) so that the mirrored rest pose
// places it at the mirror of the original: the position at S·(its pose
// position), the frame's forward x and up z along the mirrors of the
// original's, a proper rotation (L' = X·L·diag(1, −1, 1), handedness
// restored on local y). Not absolute: position X applied to s·pos, over s;
// `rotate`: the QAngle of the new frame nearest the old; x_and_z_axes: both
// vectors through X's rotation. Absolute: position S·pos; `rotate` or
// x_and_z_axes after it: the pose-space frame through S (and D); the
// compiler's own frame (absolute last): kept when the mirrored file's
// R'^-1 is already the mirror (M_c = diag(1, −1, 1), the usual setups),
// else replaced. world_align: the position only, the rest copied. True
// when the line needs `rotate p yw r` appended (mirrored->frame becomes
// rotate with mirrored->rotate): the old frame was the identity or the
// compiler's and the new one is not (some angle at least 5e-7 degrees).
bool mirror_attachment(const model_frame_t& model, const bone_mirror_t& bone, double scale,
                       const attachment_t& attachment, attachment_t* mirrored);

// An $hbox (GROUP BONE mins maxs), the box scaled by the compiler.
struct hbox_t {
    int group;
    double mins[3];
    double maxs[3];
};

// The box on q through X: exact (true) when X's rotation maps axes to axes
// within 1e-6, the intervals permuted and reversed where an axis changes
// sign; else the smallest box on q that holds X's image of the corners
// (false). The hit group: left and right arm (4, 5) and leg (6, 7) swap
// when the box's centre moves to the model's other side in pose space
// (across the plane normal to R0^T·y, the game's left); others stay.
bool mirror_hbox(const model_frame_t& model, const bone_mirror_t& bone, double scale, const hbox_t& box,
                 hbox_t* mirrored);

// ---- Compiled-space numbers -----------------------------------------------

// $bbox, $cbox (compiled space, unscaled): the box through M_c, exact
// (true) when M_c maps axes to axes within 1e-6 (R0 at right angles), else
// the smallest box that holds the image of the corners (false). All zeros
// (the compiler's "compute it") stays, exact.
bool mirror_compiled_box(const model_frame_t& model, const double mins[3], const double maxs[3], double mirrored_mins[3],
                         double mirrored_maxs[3]);

// $masscenter (compiled space): M_c·v.
void mirror_compiled_point(const model_frame_t& model, const double v[3], double mirrored[3]);

// $eyeposition and $illumposition without a bone, which the compiler stores
// turned, Rz(90)·v, in compiled space: Rz(−90)·M_c·Rz(90)·v.
void mirror_eye_position(const model_frame_t& model, const double v[3], double mirrored[3]);

// ---- Ranges ---------------------------------------------------------------

// The interval rule, where a coordinate or an angle changes sign:
// [min, max] becomes [−max, −min].
void reverse_interval(double range[2]);

enum class range_rule_t { keep, reverse, impossible };

// $jigglebone's ranges under --skeleton (the tip along local +z, yaw toward
// +x, pitch toward +y; left, up and forward distances along x, y, z):
// a = x reverses yaw_constraint and left_constraint, a = y pitch_constraint
// and up_constraint, the others keep; a = z reverses the tip: impossible
// for every range, the jiggle bone cannot be mirrored.
enum class jiggle_range_t { pitch, yaw, left, up, forward };
range_rule_t jiggle_range_rule(jiggle_range_t range, int axis);

// $jointconstrain's limits about local axis `about` under --skeleton: a
// rotation about the mirror axis keeps its sense, one about either other
// axis reverses (keep or reverse, never impossible).
range_rule_t joint_limit_rule(int about, int axis);

}  // namespace smd_internal
