// The compiler's conventions and the geometry commands' new numbers. See
// compiled.h. Built without contraction into fused multiply-adds, with the
// skeleton's own trigonometry: the same bytes on every platform.
#include "skeleton/compiled.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "skeleton/bone_math.h"

namespace smd_internal {

namespace {

constexpr double radians_per_degree = pi / 180;
constexpr double degrees_per_radian = 180 / pi;
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Below this an entry counts as exactly 0 or ±1 in a bone's local mirror
// (the rounding of composed transforms); below `axes_to_axes` a box is
// still mapped exactly (the six decimals of rest poses and scripts).
constexpr double rounding = 1e-9;
constexpr double axes_to_axes = 1e-6;
// A frame whose angles from the one the compiler makes are all below this
// (in degrees) would be written as zeros: no `rotate` is added for it.
constexpr double unwritten_angle = 5e-7;

constexpr double reflection_d[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};

// Sine and cosine of an angle in degrees, exact at whole multiples of 90
// (so that right-angle rotations are exact signed permutations); NaN for
// an angle that is not finite.
void degree_sincos(double degrees, double* sine, double* cosine)
{
    if (!std::isfinite(degrees)) {
        *sine = *cosine = not_a_number;
        return;
    }
    double turn = std::fmod(degrees, 360.0);  // exact
    if (std::fmod(turn, 90.0) == 0) {
        static constexpr double sines[4] = {0, 1, 0, -1};
        auto quarter = static_cast<int>(turn / 90.0);
        quarter = (quarter + 4) % 4;
        *sine = sines[quarter];
        *cosine = sines[(quarter + 1) % 4];
        return;
    }
    bone_sincos(degrees * radians_per_degree, sine, cosine);
}

// S·r and r·S.
void negate_row(double r[9], int axis)
{
    for (int j = 0; j < 3; ++j)
        r[axis * 3 + j] = -r[axis * 3 + j];
}

void negate_column(double r[9], int axis)
{
    for (int i = 0; i < 3; ++i)
        r[i * 3 + axis] = -r[i * 3 + axis];
}

// Row i of r as sign[i] times e_column[i], when every entry lies within
// `tolerance` of that pattern and the columns differ.
bool signed_permutation(const double r[9], double tolerance, int column[3], double sign[3])
{
    bool taken[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        column[i] = -1;
        for (int j = 0; j < 3; ++j) {
            double v = r[i * 3 + j];
            if (std::fabs(std::fabs(v) - 1) <= tolerance && column[i] < 0 && !taken[j]) {
                column[i] = j;
                sign[i] = v < 0 ? -1 : 1;
            } else if (!(std::fabs(v) <= tolerance)) {
                return false;
            }
        }
        if (column[i] < 0)
            return false;
        taken[column[i]] = true;
    }
    return true;
}

// The box [mins, maxs] through v -> r·v + t: exact (true) when r maps axes
// to axes within axes_to_axes (each interval moved to its new axis, and
// reversed where that axis changes sign), else the bounds of the corners'
// images.
bool map_box(const double r[9], const double t[3], const double mins[3], const double maxs[3], double out_mins[3],
             double out_maxs[3])
{
    int column[3];
    double sign[3];
    double low[3], high[3];
    if (signed_permutation(r, axes_to_axes, column, sign)) {
        for (int i = 0; i < 3; ++i) {
            int j = column[i];
            low[i] = (sign[i] > 0 ? mins[j] : -maxs[j]) + t[i];
            high[i] = (sign[i] > 0 ? maxs[j] : -mins[j]) + t[i];
        }
        std::memcpy(out_mins, low, sizeof low);
        std::memcpy(out_maxs, high, sizeof high);
        return true;
    }
    for (int corner = 0; corner < 8; ++corner) {
        double c[3], image[3];
        for (int k = 0; k < 3; ++k)
            c[k] = (corner >> k & 1) != 0 ? maxs[k] : mins[k];
        rotate_vector(r, c, image);
        for (int k = 0; k < 3; ++k) {
            image[k] += t[k];
            low[k] = corner == 0 ? image[k] : std::min(low[k], image[k]);
            high[k] = corner == 0 ? image[k] : std::max(high[k], image[k]);
        }
    }
    std::memcpy(out_mins, low, sizeof low);
    std::memcpy(out_maxs, high, sizeof high);
    return false;
}

// Which axis U·e_axis lies along, U the turn of $upaxis: Ry(±90) exchanges
// x and z, Rx(±90) y and z.
int turned_axis(up_axis_t up, int axis)
{
    switch (up) {
    case up_axis_t::x:
    case up_axis_t::minus_x: return axis == 1 ? 1 : 2 - axis;
    case up_axis_t::y:
    case up_axis_t::minus_y: return axis == 0 ? 0 : 3 - axis;
    default: return axis;
    }
}

// The new bone-local frame of an attachment, old one `frame` in the space
// `map` leaves from: map·frame·D.
void mirrored_frame(const double map[9], const double frame[9], double out[9])
{
    multiply_rotations(map, frame, out);
    multiply_rotations(out, reflection_d, out);
}

// Whether two rotations differ by an angle that six decimals would show.
bool frames_differ(const double a[9], const double b[9])
{
    double at[9], relative[9], angles[3];
    transpose_rotation(a, at);
    multiply_rotations(at, b, relative);
    const double zero[3] = {0, 0, 0};
    rotation_qangle(relative, zero, angles);
    for (double angle : angles)
        if (!(std::fabs(angle) < unwritten_angle))
            return true;
    return false;
}

// Which side of the model (its left, R0^T·y, in pose space) a point is on:
// 1, -1, or 0 on the plane.
int model_side(const model_frame_t& model, const double p[3])
{
    double left = model.rotation[3] * p[0] + model.rotation[4] * p[1] + model.rotation[5] * p[2];
    return left > axes_to_axes ? 1 : left < -axes_to_axes ? -1 : 0;
}

int swapped_side_group(int group)
{
    switch (group) {
    case 4: return 5;
    case 5: return 4;
    case 6: return 7;
    case 7: return 6;
    default: return group;
    }
}

}  // namespace

// ---- Conventions ----------------------------------------------------------

void euler_rotation(const double degrees[3], double rotation[9])
{
    double sines[3], cosines[3];
    for (int k = 0; k < 3; ++k)
        degree_sincos(degrees[k], &sines[k], &cosines[k]);
    euler_rotation_of(sines, cosines, rotation);
}

void qangle_rotation(const double qangle[3], double rotation[9])
{
    const double euler[3] = {qangle[2], qangle[0], qangle[1]};
    euler_rotation(euler, rotation);
}

// A QAngle's slots (pitch about y, yaw about z, roll about x) in a bone
// line's order (x, y, z): slot_of_axis[a] holds the angle about axis a.
constexpr int slot_of_axis[3] = {2, 0, 1};

void qangle_of_bone_angles(const double radians[3], double qangle[3])
{
    double q[3];
    for (int axis = 0; axis < 3; ++axis)
        q[slot_of_axis[axis]] = radians[axis] * degrees_per_radian;
    std::memcpy(qangle, q, sizeof q);
}

void bone_angles_of_qangle(const double qangle[3], double radians[3])
{
    double r[3];
    for (int axis = 0; axis < 3; ++axis)
        r[axis] = qangle[slot_of_axis[axis]] * radians_per_degree;
    std::memcpy(radians, r, sizeof r);
}

void rotation_qangle(const double rotation[9], const double reference[3], double qangle[3])
{
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(rotation[k])) {
            qangle[0] = qangle[1] = qangle[2] = not_a_number;
            return;
        }
    double near[3], radians[3];
    bone_angles_of_qangle(reference, near);
    bone_angles(rotation, near, radians);
    qangle_of_bone_angles(radians, qangle);
}

// ---- The rotation of a file ----------------------------------------------

void turn_euler(up_axis_t up, double turn, double euler[3])
{
    euler[0] = up == up_axis_t::y ? 90 : up == up_axis_t::minus_y ? -90 : 0;
    euler[1] = up == up_axis_t::x ? 90 : up == up_axis_t::minus_x ? -90 : 0;
    euler[2] = turn + 90;
}

void angles_euler(const double angles[3], double euler[3])
{
    const double e[3] = {angles[0], angles[1], angles[2] + 90};
    std::memcpy(euler, e, sizeof e);
}

model_frame_t make_model_frame(int axis, up_axis_t up, double turn)
{
    model_frame_t model{.axis = axis, .up = up, .turn = turn, .rotation = {}, .mirror = {}};
    double euler[3], transposed[9];
    turn_euler(up, turn, euler);
    euler_rotation(euler, model.rotation);
    std::memcpy(model.mirror, model.rotation, sizeof model.mirror);
    negate_column(model.mirror, axis);
    transpose_rotation(model.rotation, transposed);
    multiply_rotations(model.mirror, transposed, model.mirror);
    return model;
}

// ---- Offsets and file rotations -------------------------------------------

void reflect_vector(const double v[3], int axis, double mirrored[3])
{
    for (int k = 0; k < 3; ++k)
        mirrored[k] = k == axis ? -v[k] : v[k];
}

// R'·U^T = M_c·Rz(θ + 90)·S_k, k the axis U turns the mirror axis to, and
// M_c = Rz(w0 + 90)·S_k0·Rz(−w0 − 90): with k and k0 both z that is
// Rz(θ + 90); both horizontal, Rz(2·w0 − θ + 90), turned 180 more when they
// differ (S_x·S_y = Rz(180)); one of each, a half turn about a horizontal
// axis, no turn about z.
bool mirror_turn(const model_frame_t& model, up_axis_t file_up, double turn, double* mirrored)
{
    int k0 = turned_axis(model.up, model.axis);
    int k = turned_axis(file_up, model.axis);
    if ((k0 == 2) != (k == 2))
        return false;
    if (k == 2)
        *mirrored = turn;
    else
        *mirrored = 2 * model.turn - turn + (k == k0 ? 0 : 180);
    return true;
}

void mirror_angles_option(const model_frame_t& model, const double angles[3], double mirrored[3])
{
    double euler[3], rotation[9];
    angles_euler(angles, euler);
    euler_rotation(euler, rotation);
    multiply_rotations(model.mirror, rotation, rotation);
    negate_column(rotation, model.axis);
    double near[3], radians[3];
    for (int k = 0; k < 3; ++k)
        near[k] = euler[k] * radians_per_degree;
    if (!std::isfinite(near[0] + near[1] + near[2])) {
        mirrored[0] = mirrored[1] = mirrored[2] = not_a_number;
        return;
    }
    bone_angles(rotation, near, radians);
    for (int k = 0; k < 3; ++k)
        mirrored[k] = radians[k] * degrees_per_radian;
    mirrored[2] -= 90;
}

// ---- $definebone ----------------------------------------------------------

void mirror_definebone(const double values[6], int axis, double mirrored[6])
{
    double out[6];
    std::memcpy(out, values, sizeof out);
    out[axis] = -out[axis];
    for (int k = 0; k < 3; ++k)
        if (k != axis)
            out[3 + slot_of_axis[k]] = -out[3 + slot_of_axis[k]];
    std::memcpy(mirrored, out, sizeof out);
}

void definebone_rest_line(const double values[6], double scale, double rest[6])
{
    double out[6];
    for (int k = 0; k < 3; ++k)
        out[k] = values[k] / scale;
    bone_angles_of_qangle(values + 3, out + 3);
    std::memcpy(rest, out, sizeof out);
}

void rest_line_definebone(const double rest[6], double scale, double values[6])
{
    double qangle[3];
    qangle_of_bone_angles(rest + 3, qangle);
    for (int k = 0; k < 3; ++k) {
        values[k] = rest[k] * scale;
        values[k + 3] = qangle[k];
    }
}

// ---- Bone-local numbers ---------------------------------------------------

bone_mirror_t make_bone_mirror(const transform_t& before, const transform_t& after, int axis)
{
    bone_mirror_t bone{before, after, compose(inverse(after), reflect_left(before, axis)), axis};
    int column[3];
    double sign[3];
    if (signed_permutation(bone.local.r, rounding, column, sign))
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                bone.local.r[i * 3 + j] = j == column[i] ? sign[i] : 0;
    for (double& t : bone.local.t)
        if (std::fabs(t) < rounding)
            t = 0;
    return bone;
}

// X·(s·v) over s, as X's rotation on v plus its translation over s: a
// mirror that is exactly S changes signs and nothing else.
void mirror_bone_point(const bone_mirror_t& bone, double scale, const double v[3], double mirrored[3])
{
    rotate_vector(bone.local.r, v, mirrored);
    for (int k = 0; k < 3; ++k)
        mirrored[k] += bone.local.t[k] / scale;
}

bool mirror_attachment(const model_frame_t& model, const bone_mirror_t& bone, double scale,
                       const attachment_t& attachment, attachment_t* mirrored)
{
    *mirrored = attachment;
    // The map the frame takes: S in pose space, X on a bone.
    double map[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (attachment.absolute) {
        negate_row(map, model.axis);
        reflect_vector(attachment.position, model.axis, mirrored->position);
    } else {
        std::memcpy(map, bone.local.r, sizeof map);
        mirror_bone_point(bone, scale, attachment.position, mirrored->position);
    }
    if (attachment.world_align)
        return false;
    double old_frame[9], new_frame[9];
    switch (attachment.frame) {
    case attachment_frame_t::axes:
        rotate_vector(map, attachment.x_axis, mirrored->x_axis);
        rotate_vector(map, attachment.z_axis, mirrored->z_axis);
        return false;
    case attachment_frame_t::rotate:
        if (std::equal(map, map + 9, reflection_d)) {
            // A conjugation by D: the Euler rule of the plane y = 0, exact.
            mirrored->rotate[1] = -attachment.rotate[1];
            mirrored->rotate[2] = -attachment.rotate[2];
            return false;
        }
        qangle_rotation(attachment.rotate, old_frame);
        mirrored_frame(map, old_frame, new_frame);
        rotation_qangle(new_frame, attachment.rotate, mirrored->rotate);
        return false;
    default: break;
    }
    // No rotate: what the compiler makes of the mirrored line, against
    // what the mirror wants.
    double compiler[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (attachment.frame == attachment_frame_t::absolute) {
        // R^-1 before; after, R'^-1 for R' = M_c·R·S: S·R^-1·M_c.
        transpose_rotation(attachment.line_rotation, old_frame);
        multiply_rotations(map, old_frame, compiler);
        multiply_rotations(compiler, model.mirror, compiler);
    } else {
        std::memcpy(old_frame, compiler, sizeof old_frame);
    }
    mirrored_frame(map, old_frame, new_frame);
    if (!frames_differ(compiler, new_frame))
        return false;
    const double zero[3] = {0, 0, 0};
    rotation_qangle(new_frame, zero, mirrored->rotate);
    mirrored->frame = attachment_frame_t::rotate;
    return true;
}

bool mirror_hbox(const model_frame_t& model, const bone_mirror_t& bone, double scale, const hbox_t& box,
                 hbox_t* mirrored)
{
    double shift[3];
    for (int k = 0; k < 3; ++k)
        shift[k] = bone.local.t[k] / scale;
    hbox_t out{box.group, {}, {}};
    bool exact = map_box(bone.local.r, shift, box.mins, box.maxs, out.mins, out.maxs);
    // The centres in pose space, before on b and after on q.
    double centre[3], moved[3], before[3], after[3];
    for (int k = 0; k < 3; ++k) {
        centre[k] = (box.mins[k] + box.maxs[k]) * 0.5 * scale;
        moved[k] = (out.mins[k] + out.maxs[k]) * 0.5 * scale;
    }
    rotate_vector(bone.before.r, centre, before);
    rotate_vector(bone.after.r, moved, after);
    for (int k = 0; k < 3; ++k) {
        before[k] += bone.before.t[k];
        after[k] += bone.after.t[k];
    }
    if (model_side(model, before) * model_side(model, after) < 0)
        out.group = swapped_side_group(box.group);
    *mirrored = out;
    return exact;
}

// ---- Compiled-space numbers -----------------------------------------------

bool mirror_compiled_box(const model_frame_t& model, const double mins[3], const double maxs[3], double mirrored_mins[3],
                         double mirrored_maxs[3])
{
    bool zeros = true;
    for (int k = 0; k < 3; ++k)
        zeros = zeros && mins[k] == 0 && maxs[k] == 0;
    if (zeros) {
        std::memmove(mirrored_mins, mins, 3 * sizeof(double));
        std::memmove(mirrored_maxs, maxs, 3 * sizeof(double));
        return true;
    }
    const double none[3] = {0, 0, 0};
    return map_box(model.mirror, none, mins, maxs, mirrored_mins, mirrored_maxs);
}

void mirror_compiled_point(const model_frame_t& model, const double v[3], double mirrored[3])
{
    rotate_vector(model.mirror, v, mirrored);
}

void mirror_eye_position(const model_frame_t& model, const double v[3], double mirrored[3])
{
    // Rz(90)·v = (−v1, v0, v2), and Rz(−90)·u = (u1, −u0, u2).
    const double turned[3] = {-v[1], v[0], v[2]};
    double u[3];
    rotate_vector(model.mirror, turned, u);
    const double back[3] = {u[1], -u[0], u[2]};
    std::memcpy(mirrored, back, sizeof back);
}

// ---- Ranges ---------------------------------------------------------------

void reverse_interval(double range[2])
{
    double low = -range[1], high = -range[0];
    range[0] = low;
    range[1] = high;
}

range_rule_t jiggle_range_rule(jiggle_range_t range, int axis)
{
    if (axis == 2)
        return range_rule_t::impossible;
    bool about_x = range == jiggle_range_t::yaw || range == jiggle_range_t::left;
    bool about_y = range == jiggle_range_t::pitch || range == jiggle_range_t::up;
    return (axis == 0 && about_x) || (axis == 1 && about_y) ? range_rule_t::reverse : range_rule_t::keep;
}

range_rule_t joint_limit_rule(int about, int axis)
{
    return about == axis ? range_rule_t::keep : range_rule_t::reverse;
}

}  // namespace smd_internal
