// The compile script's geometry rules, held to what the compiler builds
// from the numbers: the reference below places each thing as the compiler
// documents it (rest pose in pose space, attachments as bone-local frames,
// boxes as corner sets, a file's root through R·(s·p − o)), with plain 4x4
// matrices made from axis rotations and the C library's trigonometry. For
// every rule, the new numbers placed on the mirrored rest pose must give
// the mirror of what the old numbers gave on the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "matrices.h"
#include "skeleton/bone_math.h"
#include "skeleton/compiled.h"

namespace {

using namespace smd_internal;

// ---- the reference ---------------------------------------------------------

// A file's rotation: z turned by turn + 90 degrees after $upaxis's turn
// (y: +90 about x, -y: -90 about x, x: +90 about y, -x: -90 about y).
xform file_rotation(up_axis_t up, double turn)
{
    xform u;
    if (up == up_axis_t::y || up == up_axis_t::minus_y)
        u = axis_rotation(0, radians(up == up_axis_t::y ? 90 : -90));
    if (up == up_axis_t::x || up == up_axis_t::minus_x)
        u = axis_rotation(1, radians(up == up_axis_t::x ? 90 : -90));
    return axis_rotation(2, radians(turn + 90)) * u;
}

// The mirror in compiled space, R0·S·R0^T.
xform world_mirror(up_axis_t up, double turn, int axis)
{
    xform r0 = file_rotation(up, turn);
    return r0 * reflection(axis) * inverse(r0);
}

double determinant(const xform& a)
{
    return a.at(0, 0) * (a.at(1, 1) * a.at(2, 2) - a.at(1, 2) * a.at(2, 1)) -
           a.at(0, 1) * (a.at(1, 0) * a.at(2, 2) - a.at(1, 2) * a.at(2, 0)) +
           a.at(0, 2) * (a.at(1, 0) * a.at(2, 1) - a.at(1, 1) * a.at(2, 0));
}

transform_t as_transform(const xform& a)
{
    transform_t x;
    for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j)
            x.r[i * 3 + j] = a.at(i, j);
        x.t[i] = a.at(i, 3);
    }
    return x;
}

xform rotation_of(const double r[9])
{
    xform a;
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            a.at(i, j) = r[i * 3 + j];
    return a;
}

vec3 vec(const double v[3])
{
    return {v[0], v[1], v[2]};
}

// ---- the rig ---------------------------------------------------------------

// Rest transforms in pose space. hand_R is the exact mirror image of hand_L
// (S·W·diag(1, 1, −1), as symmetric rigs are built), foot_R nearly so
// (turned 3 degrees more); spine and the axis-aligned prop pair with
// themselves.
enum bone_id { spine, hand_l, hand_r, foot_l, foot_r, prop, bone_count };

struct rig_t {
    xform world[bone_count];
    int pair[bone_count];
};

rig_t make_rig(int axis)
{
    rig_t rig;
    rig.world[spine] = translation(0.3, -1.2, 40) * axis_rotation(2, radians(80)) * axis_rotation(1, radians(-5)) *
                       axis_rotation(0, radians(90));
    rig.world[hand_l] = translation(17, 1.5, 38) * axis_rotation(2, radians(-30)) * axis_rotation(1, radians(25)) *
                        axis_rotation(0, radians(100));
    rig.world[foot_l] = translation(5, -1, 3) * axis_rotation(2, radians(95)) * axis_rotation(1, radians(-70)) *
                        axis_rotation(0, radians(10));
    rig.world[prop] = translation(2, 3, 4);
    xform s = reflection(axis), p = diagonal(1, 1, -1);
    rig.world[hand_r] = s * rig.world[hand_l] * p;
    rig.world[foot_r] = s * rig.world[foot_l] * p * axis_rotation(0, radians(3));
    const int pairs[bone_count] = {spine, hand_r, hand_l, foot_r, foot_l, prop};
    std::copy(pairs, pairs + bone_count, rig.pair);
    return rig;
}

enum class rig_mode { skeleton, same_skeleton, plain };
const char* const mode_names[] = {"--skeleton", "--same-skeleton", "default"};

// The rest transforms of the bone a thing is on, before, and of the bone
// it is written on, after: --skeleton mirrors every bone (S·W·S),
// --same-skeleton keeps the rest pose and moves to the pair, the default
// changes neither.
struct placed_t {
    xform before, after;
};

placed_t place(const rig_t& rig, rig_mode mode, int b, int axis)
{
    xform s = reflection(axis);
    switch (mode) {
    case rig_mode::skeleton: return {rig.world[b], s * rig.world[b] * s};
    case rig_mode::same_skeleton: return {rig.world[b], rig.world[rig.pair[b]]};
    default: return {rig.world[b], rig.world[b]};
    }
}

bone_mirror_t bone_mirror(const placed_t& placed, int axis)
{
    return make_bone_mirror(as_transform(placed.before), as_transform(placed.after), axis);
}

// The same thing mirrored back: from q on the mirrored rest pose to b.
bone_mirror_t bone_mirror_back(const placed_t& placed, int axis)
{
    return make_bone_mirror(as_transform(placed.after), as_transform(placed.before), axis);
}

struct model_case_t {
    up_axis_t up;
    double turn;
};

const model_case_t right_angle_models[] = {{up_axis_t::z, 0}, {up_axis_t::z, -90}, {up_axis_t::y, 0}};

std::string label(int axis, rig_mode mode, const model_case_t& model)
{
    return std::string("axis ") + "xyz"[axis] + ", " + mode_names[static_cast<int>(mode)] + ", $upaxis " +
           std::to_string(static_cast<int>(model.up)) + ", turn " + std::to_string(model.turn);
}

// ---- conventions -----------------------------------------------------------

TEST(CompiledConventions, QAngleIsYawPitchRollAndTheBoneLinesAnglesInSlotOrder)
{
    const double triples[][3] = {{0, 0, 0}, {30, -40, 125}, {-89, 170, -5}, {90, 12, 33}, {45, 90, 180}};
    for (const auto& q : triples) {
        double r[9];
        qangle_rotation(q, r);
        EXPECT_LT(gap(rotation_of(r), qangle_matrix(vec(q))), 1e-12) << q[0] << " " << q[1] << " " << q[2];
        // The bone line's (x, y, z) radians: Rz(z)·Ry(y)·Rx(x), the same matrix.
        double bone[3], back[3];
        bone_angles_of_qangle(q, bone);
        xform smd = axis_rotation(2, bone[2]) * axis_rotation(1, bone[1]) * axis_rotation(0, bone[0]);
        EXPECT_LT(gap(smd, qangle_matrix(vec(q))), 1e-12);
        qangle_of_bone_angles(bone, back);
        EXPECT_LT(gap(vec(back), vec(q)), 1e-12);
        // And a RadianEuler in degrees, (roll, pitch, yaw).
        const double euler[3] = {q[2], q[0], q[1]};
        euler_rotation(euler, r);
        EXPECT_LT(gap(rotation_of(r), qangle_matrix(vec(q))), 1e-12);
    }
}

TEST(CompiledConventions, AnglesOfARotationAreTheEquivalentTripleNearestTheReference)
{
    const double q[3] = {30, -40, 125};
    // Whole turns, and the other Euler branch (180 − p, yaw + 180, roll + 180).
    const double references[][3] = {{30, -40, 125}, {390, -400, -235}, {150, 140, 305}, {-210, -220, -55}};
    double r[9];
    qangle_rotation(q, r);
    for (const auto& reference : references) {
        double back[3];
        rotation_qangle(r, reference, back);
        EXPECT_LT(gap(vec(back), vec(reference)), 1e-9) << reference[0] << " " << reference[1];
    }
    // Gimbal lock: pitch 90 leaves one angle free; roll stays the
    // reference's and yaw carries the rest.
    const double locked[3] = {90, 20, 50};
    const double near[3] = {90, 0, 10};
    qangle_rotation(locked, r);
    double back[3], again[9];
    rotation_qangle(r, near, back);
    EXPECT_DOUBLE_EQ(back[2], 10);
    qangle_rotation(back, again);
    EXPECT_LT(gap(rotation_of(again), rotation_of(r)), 1e-12);
}

// The example of a decompiled model: its SMD rest line and its $definebone.
TEST(CompiledConventions, DefineboneIsTheRestLineInDegreesInSlotOrder)
{
    const double rest[6] = {2.859542, 20.160717, -4.597286, 2.636819, 1.077940, 0.023864};
    const double definebone[6] = {2.859542, 20.160717, -4.597286, 61.761412, 1.367306, 151.078593};
    double values[6], line[6];
    rest_line_definebone(rest, 1, values);
    for (int k = 0; k < 6; ++k)  // the rest line's six decimals of radians are 3e-5 degrees
        EXPECT_NEAR(values[k], definebone[k], 3e-5) << k;
    definebone_rest_line(definebone, 1, line);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(millionths(line[k]), millionths(rest[k])) << k;
    // Positions in the script are the rest pose times the $scale.
    rest_line_definebone(rest, 0.5, values);
    definebone_rest_line(values, 0.5, line);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(values[k], rest[k] * 0.5);
        EXPECT_DOUBLE_EQ(line[k], rest[k]);
    }
}

// ---- the rotation of a file ------------------------------------------------

TEST(CompiledRotation, UpAxisAndTurnMakeTheFilesRotation)
{
    const up_axis_t ups[] = {up_axis_t::z, up_axis_t::minus_z, up_axis_t::x, up_axis_t::minus_x,
                             up_axis_t::y, up_axis_t::minus_y};
    for (up_axis_t up : ups)
        for (double turn : {0.0, -90.0, 30.0}) {
            double euler[3], r[9];
            turn_euler(up, turn, euler);
            euler_rotation(euler, r);
            EXPECT_LT(gap(rotation_of(r), file_rotation(up, turn)), 1e-12) << static_cast<int>(up) << " " << turn;
            for (int axis = 0; axis < 3; ++axis) {
                model_frame_t model = make_model_frame(axis, up, turn);
                EXPECT_LT(gap(rotation_of(model.mirror), world_mirror(up, turn, axis)), 1e-12);
            }
        }
    // No $origin turn: the default turn of 90 degrees; $origin 0 0 0 -90:
    // none, exactly.
    model_frame_t plain = make_model_frame(0, up_axis_t::z, -90);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(std::equal(plain.rotation, plain.rotation + 9, identity));
    const double angles[3] = {10, 20, 30};
    double euler[3];
    angles_euler(angles, euler);
    EXPECT_EQ(vec(euler), (vec3{10, 20, 120}));
}

// A root bone of an animation frame, placed by the compiler through
// R·(s·p − o); the mirrored file (S·A·S, its offset and turn rewritten)
// must place it at M_c·(original)·S.
xform root_placement(const xform& r, const vec3& offset, double scale, const xform& frame)
{
    xform place = r * diagonal(scale, scale, scale);
    vec3 shift = move_direction(r, offset);
    for (size_t i = 0; i < 3; ++i)
        place.at(i, 3) = -shift[i];
    return place * frame;
}

TEST(CompiledRotation, MirroredFilesCompileToTheMirrorOfTheOriginal)
{
    const model_case_t models[] = {{up_axis_t::z, 0},   {up_axis_t::z, -90}, {up_axis_t::z, 30},
                                   {up_axis_t::y, 0},   {up_axis_t::x, -90}, {up_axis_t::minus_y, 15}};
    const up_axis_t file_ups[] = {up_axis_t::z, up_axis_t::x, up_axis_t::y};
    const xform frame = translation(3, -7, 11) * axis_rotation(2, 0.4) * axis_rotation(1, -1.1) * axis_rotation(0, 2.5);
    const double offset[3] = {1.5, -2, 4};
    const double scale = 0.75;
    int refused = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (const auto& m : models) {
            model_frame_t model = make_model_frame(axis, m.up, m.turn);
            xform s = reflection(axis), mc = world_mirror(m.up, m.turn, axis);
            std::string where = label(axis, rig_mode::skeleton, m);
            double new_offset[3];
            reflect_vector(offset, axis, new_offset);
            auto expect_mirrored = [&](const xform& r, const xform& new_r, const std::string& what) {
                xform before = root_placement(r, vec(offset), scale, frame);
                xform after = root_placement(new_r, vec(new_offset), scale, s * frame * s);
                EXPECT_LT(gap(after, mc * before * s), 1e-9) << where << ", " << what;
            };
            // The model's own turn stays.
            double same;
            ASSERT_TRUE(mirror_turn(model, m.up, m.turn, &same));
            EXPECT_EQ(same, m.turn);
            for (up_axis_t file_up : file_ups)
                for (double turn : {0.0, 45.0, -120.0}) {
                    xform r = file_rotation(file_up, turn);
                    double new_turn;
                    if (mirror_turn(model, file_up, turn, &new_turn)) {
                        expect_mirrored(r, file_rotation(file_up, new_turn), "rotate " + std::to_string(turn));
                        double twice;
                        ASSERT_TRUE(mirror_turn(model, file_up, new_turn, &twice));
                        EXPECT_NEAR(twice, turn, 1e-9) << where;
                        continue;
                    }
                    // Refused: M_c·R·S is no turn about z after the file's
                    // $upaxis, whatever the turn.
                    ++refused;
                    xform needed = mc * r * s * inverse(file_rotation(file_up, -90));
                    EXPECT_LT(needed.at(2, 2), 1 - 1e-6) << where;
                }
            const double angles[3] = {10, -20, 35};
            double new_angles[3];
            mirror_angles_option(model, angles, new_angles);
            auto angles_rotation = [](const double a[3]) {
                return axis_rotation(2, radians(a[2] + 90)) * axis_rotation(1, radians(a[1])) * axis_rotation(0, radians(a[0]));
            };
            expect_mirrored(angles_rotation(angles), angles_rotation(new_angles), "angles");
            double twice[3];
            mirror_angles_option(model, new_angles, twice);
            EXPECT_LT(gap(vec(twice), vec(angles)), 1e-9) << where;
        }
    EXPECT_GT(refused, 0);
}

// ---- $definebone -----------------------------------------------------------

TEST(CompiledDefinebone, SkeletonMirrorIsTheMirroredBoneInSlotOrder)
{
    // The SMD mirror of a bone line, as --skeleton writes it: the position
    // on the axis and the rotations about the two other axes change sign.
    const int flipped[3][3] = {{0, 4, 5}, {1, 3, 5}, {2, 3, 4}};
    const double rest_lines[][6] = {{2.859542, 20.160717, -4.597286, 2.636819, 1.077940, 0.023864},
                                    {-11.764858, 0, -3.497466, 0, 0, 0},
                                    {1, -2, 3, -0.5, 1.2, 3.0}};
    for (int axis = 0; axis < 3; ++axis)
        for (const auto& rest : rest_lines) {
            double values[6], mirrored[6], line[6], twice[6];
            rest_line_definebone(rest, 0.375, values);
            mirror_definebone(values, axis, mirrored);
            // Placed by the compiler: S·B·S.
            xform s = reflection(axis);
            xform before = translation(values[0], values[1], values[2]) * qangle_matrix(vec(values + 3));
            xform after = translation(mirrored[0], mirrored[1], mirrored[2]) * qangle_matrix(vec(mirrored + 3));
            EXPECT_LT(gap(after, s * before * s), 1e-12) << axis;
            definebone_rest_line(mirrored, 0.375, line);
            for (int k = 0; k < 6; ++k) {
                bool changes = std::count(flipped[axis], flipped[axis] + 3, k) > 0;
                EXPECT_NEAR(line[k], changes ? -rest[k] : rest[k], 1e-12) << axis << " " << k;
            }
            mirror_definebone(mirrored, axis, twice);
            EXPECT_EQ(vec(twice), vec(values));
        }
}

// ---- bone-local numbers ----------------------------------------------------

// The compiler's frame of an attachment in pose space: on its bone, or
// (absolute) in pose space with the compiler's R^-1 when `absolute` set it
// last.
xform attachment_pose(const attachment_t& a, const xform& bone, double scale, const xform& line_rotation)
{
    xform orientation;
    if (a.frame == attachment_frame_t::rotate)
        orientation = qangle_matrix(vec(a.rotate));
    else if (a.frame == attachment_frame_t::axes)
        orientation = axes_frame(vec(a.x_axis), vec(a.z_axis));
    else if (a.frame == attachment_frame_t::absolute)
        orientation = inverse(line_rotation);
    xform local = translation(a.position[0] * scale, a.position[1] * scale, a.position[2] * scale) * orientation;
    return a.absolute ? local : bone * local;
}

attachment_t attachment(const vec3& position, attachment_frame_t frame, bool absolute = false, bool world_align = false)
{
    attachment_t a{};
    std::copy(position.begin(), position.end(), a.position);
    a.frame = frame;
    a.absolute = absolute;
    a.world_align = world_align;
    const double rotate[3] = {20, -75, 160}, x_axis[3] = {0, 2, 0.5}, z_axis[3] = {1, 0, 0.3};
    std::copy(rotate, rotate + 3, a.rotate);
    std::copy(x_axis, x_axis + 3, a.x_axis);
    std::copy(z_axis, z_axis + 3, a.z_axis);
    return a;
}

// Whether `after` (new numbers on the mirrored rest pose) is the mirror of
// `before`: the point at S·point, forward x and up z along the mirrors of
// the original's, a proper rotation.
::testing::AssertionResult mirrors_frame(const xform& before, const xform& after, int axis, bool position_only)
{
    xform s = reflection(axis);
    if (gap(move_point(after, {0, 0, 0}), move_point(s, move_point(before, {0, 0, 0}))) > 1e-9)
        return ::testing::AssertionFailure() << "position";
    if (position_only)
        return ::testing::AssertionSuccess();
    if (gap(column(after, 0), move_direction(s, column(before, 0))) > 1e-9 ||
        gap(column(after, 2), move_direction(s, column(before, 2))) > 1e-9)
        return ::testing::AssertionFailure() << "axes";
    if (std::fabs(determinant(after) - 1) > 1e-9)
        return ::testing::AssertionFailure() << "handedness";
    return ::testing::AssertionSuccess();
}

const rig_mode modes[] = {rig_mode::skeleton, rig_mode::same_skeleton, rig_mode::plain};

TEST(CompiledAttachment, MirroredRestPosePlacesItAtTheMirror)
{
    const double scale = 0.5;
    const attachment_t cases[] = {
        attachment({1, -2, 3}, attachment_frame_t::none),
        attachment({1, -2, 3}, attachment_frame_t::rotate),
        attachment({0.5, 4, -1}, attachment_frame_t::axes),
        attachment({1, -2, 3}, attachment_frame_t::rotate, false, true),
        attachment({-0.0, -3.27, 65.58}, attachment_frame_t::absolute, true),
        attachment({30, 15, -6.11}, attachment_frame_t::rotate, true),
        attachment({30, 15, -6.11}, attachment_frame_t::axes, true),
    };
    const model_case_t models[] = {{up_axis_t::z, 0}, {up_axis_t::z, -90}, {up_axis_t::z, 45}, {up_axis_t::y, 0}};
    int appended = 0;
    for (int axis = 0; axis < 3; ++axis) {
        rig_t rig = make_rig(axis);
        for (rig_mode mode : modes)
            for (const auto& m : models)
                for (int b : {spine, hand_l})
                    for (attachment_t old : cases) {
                        std::string where = label(axis, mode, m) + ", frame " +
                                            std::to_string(static_cast<int>(old.frame)) + ", bone " +
                                            std::to_string(b);
                        model_frame_t model = make_model_frame(axis, m.up, m.turn);
                        xform r = file_rotation(m.up, m.turn);
                        std::copy(model.rotation, model.rotation + 9, old.line_rotation);
                        placed_t placed = place(rig, mode, b, axis);
                        attachment_t mirrored;
                        bool append = mirror_attachment(model, bone_mirror(placed, axis), scale, old, &mirrored);
                        xform before = attachment_pose(old, placed.before, scale, r);
                        // The mirrored script keeps R0 at the line.
                        xform after = attachment_pose(mirrored, placed.after, scale, r);
                        EXPECT_TRUE(mirrors_frame(before, after, axis, old.world_align)) << where;
                        if (old.world_align) {
                            EXPECT_EQ(vec(mirrored.rotate), vec(old.rotate)) << where;
                        }
                        // A rotate is added exactly where the line without one
                        // would not be the mirror.
                        attachment_t unchanged = mirrored;
                        unchanged.frame = old.frame;
                        xform without = attachment_pose(unchanged, placed.after, scale, r);
                        EXPECT_EQ(append, !mirrors_frame(before, without, axis, old.world_align)) << where;
                        appended += append;
                        attachment_t twice;
                        mirror_attachment(model, bone_mirror_back(placed, axis), scale, mirrored, &twice);
                        xform back = attachment_pose(twice, placed.before, scale, r);
                        EXPECT_LT(gap(back, before), 1e-9) << where;
                    }
    }
    EXPECT_GT(appended, 0);
}

TEST(CompiledAttachment, SkeletonTurnsAnUnrotatedAttachmentWhereTheBonesAxisFlips)
{
    // Under --skeleton a bone's local axis on the plane reverses: forward x
    // and up z are kept by a half turn about z (a = x) or x (a = z); the
    // plane y = 0 needs none.
    const double expected[3][3] = {{0, 180, 0}, {0, 0, 0}, {0, 0, 180}};
    for (int axis = 0; axis < 3; ++axis) {
        rig_t rig = make_rig(axis);
        model_frame_t model = make_model_frame(axis, up_axis_t::z, 0);
        attachment_t old = attachment({1, 2, 3}, attachment_frame_t::none), mirrored;
        bool append = mirror_attachment(model, bone_mirror(place(rig, rig_mode::skeleton, hand_l, axis), axis), 1, old,
                                        &mirrored);
        EXPECT_EQ(append, axis != 1) << axis;
        double wanted[9], got[9];
        qangle_rotation(expected[axis], wanted);
        qangle_rotation(mirrored.rotate, got);
        if (append) {
            EXPECT_LT(gap(rotation_of(got), rotation_of(wanted)), 1e-12) << axis;
        }
        vec3 position = vec(old.position);
        position[static_cast<size_t>(axis)] = -position[static_cast<size_t>(axis)];
        EXPECT_EQ(vec(mirrored.position), position);
    }
}

// The box's corners, scaled, in pose space.
std::vector<vec3> pose_corners(const xform& bone, const double mins[3], const double maxs[3], double scale)
{
    std::vector<vec3> corners;
    for (int c = 0; c < 8; ++c) {
        vec3 local;
        for (size_t k = 0; k < 3; ++k)
            local[k] = ((c >> k & 1) != 0 ? maxs[k] : mins[k]) * scale;
        corners.push_back(move_point(bone, local));
    }
    return corners;
}

// Exact: the mirrored corners are the new box's corners. Bounded: the new
// box holds them in q's frame and touches them on every face.
::testing::AssertionResult box_holds_mirror(const std::vector<vec3>& mirrored_corners, const xform& bone,
                                            const double mins[3], const double maxs[3], double scale, bool exact)
{
    if (exact) {
        std::vector<vec3> corners = pose_corners(bone, mins, maxs, scale);
        for (const vec3& c : mirrored_corners)
            if (std::none_of(corners.begin(), corners.end(), [&](const vec3& d) { return gap(c, d) < 1e-9; }))
                return ::testing::AssertionFailure() << "a mirrored corner is no corner of the new box";
        return ::testing::AssertionSuccess();
    }
    vec3 low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const vec3& c : mirrored_corners) {
        vec3 local = move_point(inverse(bone), c);
        for (size_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], local[k] / scale);
            high[k] = std::max(high[k], local[k] / scale);
        }
    }
    if (gap(low, vec(mins)) > 1e-9 || gap(high, vec(maxs)) > 1e-9)
        return ::testing::AssertionFailure() << "not the smallest box that holds the mirrored corners";
    return ::testing::AssertionSuccess();
}

TEST(CompiledHbox, MirroredRestPoseHoldsTheMirroredBox)
{
    const double scale = 0.5;
    struct box_case {
        int bone, group;
        // Exact per mode (--skeleton, --same-skeleton, default): whether the
        // rig's mirror maps the bone's axes to its new bone's axes.
        bool exact[3];
    };
    const box_case cases[] = {
        {hand_l, 4, {true, true, false}},   // a mirror-image pair
        {foot_l, 6, {true, false, false}},  // a pair 3 degrees off
        {spine, 2, {true, false, false}},   // a centre bone, turned
        {prop, 0, {true, true, true}},      // a centre bone on the axes
    };
    const hbox_t old{0, {-1, -2.5, 0.5}, {3, 1.5, 6}};
    for (int axis = 0; axis < 3; ++axis) {
        rig_t rig = make_rig(axis);
        for (rig_mode mode : modes)
            for (const auto& m : right_angle_models)
                for (const auto& c : cases) {
                    std::string where = label(axis, mode, m) + ", bone " + std::to_string(c.bone);
                    model_frame_t model = make_model_frame(axis, m.up, m.turn);
                    placed_t placed = place(rig, mode, c.bone, axis);
                    hbox_t box = old, mirrored;
                    box.group = c.group;
                    bool exact = mirror_hbox(model, bone_mirror(placed, axis), scale, box, &mirrored);
                    EXPECT_EQ(exact, c.exact[static_cast<int>(mode)]) << where;
                    std::vector<vec3> corners = pose_corners(placed.before, box.mins, box.maxs, scale);
                    xform s = reflection(axis);
                    for (vec3& corner : corners)
                        corner = move_point(s, corner);
                    EXPECT_TRUE(box_holds_mirror(corners, placed.after, mirrored.mins, mirrored.maxs, scale, exact))
                        << where;
                    // Arms and legs change group when the centre changes the
                    // model's side: the game's left, compiled +y, in pose space.
                    vec3 left = move_direction(inverse(file_rotation(m.up, m.turn)), {0, 1, 0});
                    vec3 centre{0, 0, 0};
                    for (const vec3& corner : corners)
                        for (size_t k = 0; k < 3; ++k)
                            centre[k] += corner[k] / 8;
                    double side = left[0] * centre[0] + left[1] * centre[1] + left[2] * centre[2];
                    vec3 original = move_point(s, centre);
                    double old_side = left[0] * original[0] + left[1] * original[1] + left[2] * original[2];
                    bool swaps = c.group >= 4 && c.group <= 7 && side * old_side < 0;
                    EXPECT_EQ(mirrored.group, swaps ? (c.group ^ 1) : c.group) << where;
                    if (exact) {
                        hbox_t twice;
                        mirror_hbox(model, bone_mirror_back(placed, axis), scale, mirrored, &twice);
                        EXPECT_EQ(twice.group, box.group);
                        EXPECT_LT(gap(vec(twice.mins), vec(box.mins)), 1e-4) << where;
                        EXPECT_LT(gap(vec(twice.maxs), vec(box.maxs)), 1e-4) << where;
                    }
                }
    }
}

TEST(CompiledBonePoint, MirroredRestPosePlacesThePointAtTheMirror)
{
    const double v[3] = {1.5, -4, 2};
    for (int axis = 0; axis < 3; ++axis) {
        rig_t rig = make_rig(axis);
        for (rig_mode mode : modes)
            for (int b : {spine, hand_l, foot_l}) {
                placed_t placed = place(rig, mode, b, axis);
                for (double scale : {1.0, 0.375}) {
                    double mirrored[3], twice[3];
                    mirror_bone_point(bone_mirror(placed, axis), scale, v, mirrored);
                    vec3 before = move_point(placed.before, {v[0] * scale, v[1] * scale, v[2] * scale});
                    vec3 after = move_point(placed.after, {mirrored[0] * scale, mirrored[1] * scale, mirrored[2] * scale});
                    EXPECT_LT(gap(after, move_point(reflection(axis), before)), 1e-9) << axis << " " << b;
                    mirror_bone_point(bone_mirror_back(placed, axis), scale, mirrored, twice);
                    EXPECT_LT(gap(vec(twice), vec(v)), 1e-9);
                }
            }
    }
    // Under --skeleton a bone-local vector changes sign on the axis, and
    // nothing else: S·v (the $ikchain knee).
    rig_t rig = make_rig(0);
    double mirrored[3], reflected[3];
    mirror_bone_point(bone_mirror(place(rig, rig_mode::skeleton, spine, 0), 0), 0.1, v, mirrored);
    reflect_vector(v, 0, reflected);
    EXPECT_EQ(vec(mirrored), vec(reflected));
    EXPECT_EQ(vec(reflected), (vec3{-1.5, -4, 2}));
}

// ---- compiled-space numbers ------------------------------------------------

TEST(CompiledSpace, BoxesEyesAndMassCentresGoThroughTheWorldMirror)
{
    // A turn of 45 degrees puts the plane x = 0 or y = 0 on a diagonal, which
    // still maps axes to axes (x and y exchanged); one of 30 does not.
    const model_case_t models[] = {{up_axis_t::z, 0},  {up_axis_t::z, -90}, {up_axis_t::y, 0},
                                   {up_axis_t::z, 45}, {up_axis_t::z, 30}};
    const double mins[3] = {-3, -5, 0}, maxs[3] = {7, 6, 72};
    const double v[3] = {1.5, -2, 70};
    for (int axis = 0; axis < 3; ++axis)
        for (const auto& m : models) {
            std::string where = label(axis, rig_mode::plain, m);
            model_frame_t model = make_model_frame(axis, m.up, m.turn);
            xform mc = world_mirror(m.up, m.turn, axis);
            double new_mins[3], new_maxs[3];
            bool exact = mirror_compiled_box(model, mins, maxs, new_mins, new_maxs);
            EXPECT_EQ(exact, m.turn != 30 || axis == 2) << where;
            std::vector<vec3> corners = pose_corners(xform{}, mins, maxs, 1);
            for (vec3& corner : corners)
                corner = move_point(mc, corner);
            EXPECT_TRUE(box_holds_mirror(corners, xform{}, new_mins, new_maxs, 1, exact)) << where;
            // The eye is stored turned, Rz(90)·v, in compiled space.
            double eye[3];
            mirror_eye_position(model, v, eye);
            xform turn = axis_rotation(2, radians(90));
            EXPECT_LT(gap(move_point(turn, vec(eye)), move_point(mc, move_point(turn, vec(v)))), 1e-9) << where;
            double mass[3], twice[3];
            mirror_compiled_point(model, v, mass);
            EXPECT_LT(gap(vec(mass), move_point(mc, vec(v))), 1e-12) << where;
            mirror_eye_position(model, eye, twice);
            EXPECT_LT(gap(vec(twice), vec(v)), 1e-9) << where;
            if (exact) {
                double back_mins[3], back_maxs[3];
                mirror_compiled_box(model, new_mins, new_maxs, back_mins, back_maxs);
                EXPECT_EQ(vec(back_mins), vec(mins)) << where;
                EXPECT_EQ(vec(back_maxs), vec(maxs)) << where;
            }
        }
    // The usual setups change signs only: no $origin turn and a = x, the
    // eye's x; $origin 0 0 0 -90 and a = x, its y.
    double eye[3];
    mirror_eye_position(make_model_frame(0, up_axis_t::z, 0), v, eye);
    EXPECT_EQ(vec(eye), (vec3{-1.5, -2, 70}));
    mirror_eye_position(make_model_frame(0, up_axis_t::z, -90), v, eye);
    EXPECT_EQ(vec(eye), (vec3{1.5, 2, 70}));
    // All zeros asks the compiler to compute the box: it stays.
    const double zeros[3] = {0, 0, 0};
    double new_mins[3], new_maxs[3];
    EXPECT_TRUE(mirror_compiled_box(make_model_frame(0, up_axis_t::z, 45), zeros, zeros, new_mins, new_maxs));
    EXPECT_EQ(vec(new_mins), vec(zeros));
    EXPECT_EQ(vec(new_maxs), vec(zeros));
}

// ---- ranges ----------------------------------------------------------------

TEST(CompiledRanges, ReversedRangesHoldTheMirrorOfEveryLimit)
{
    double range[2] = {-10, 25};
    reverse_interval(range);
    EXPECT_EQ(range[0], -25);
    EXPECT_EQ(range[1], 10);

    // A jiggle bone's tip along local +z, yaw toward +x, pitch toward +y;
    // the base's left, up and forward along x, y and z. Under --skeleton
    // the bone's frame is S·W·S, so a local vector changes as S·v.
    auto limit = [](jiggle_range_t range, double value) -> vec3 {
        switch (range) {
        case jiggle_range_t::yaw: return move_direction(axis_rotation(1, radians(value)), {0, 0, 1});
        case jiggle_range_t::pitch: return move_direction(axis_rotation(0, radians(-value)), {0, 0, 1});
        case jiggle_range_t::left: return {value, 0, 0};
        case jiggle_range_t::up: return {0, value, 0};
        default: return {0, 0, value};
        }
    };
    const jiggle_range_t ranges[] = {jiggle_range_t::pitch, jiggle_range_t::yaw, jiggle_range_t::left,
                                     jiggle_range_t::up, jiggle_range_t::forward};
    for (int axis = 0; axis < 3; ++axis) {
        xform s = reflection(axis);
        for (jiggle_range_t range : ranges) {
            range_rule_t rule = jiggle_range_rule(range, axis);
            if (axis == 2) {
                // The tip itself turns back: no range can hold it.
                EXPECT_EQ(rule, range_rule_t::impossible);
                EXPECT_EQ(move_direction(s, {0, 0, 1}), (vec3{0, 0, -1}));
                continue;
            }
            ASSERT_NE(rule, range_rule_t::impossible);
            for (double value : {-30.0, 12.5}) {
                double mirrored = rule == range_rule_t::reverse ? -value : value;
                EXPECT_LT(gap(limit(range, mirrored), move_direction(s, limit(range, value))), 1e-12)
                    << axis << " " << static_cast<int>(range);
            }
        }
        // A joint's limits about each local axis.
        for (int about = 0; about < 3; ++about) {
            range_rule_t rule = joint_limit_rule(about, axis);
            for (double value : {-30.0, 12.5}) {
                double mirrored = rule == range_rule_t::reverse ? -value : value;
                EXPECT_LT(gap(axis_rotation(about, radians(mirrored)), s * axis_rotation(about, radians(value)) * s), 1e-12)
                    << axis << " " << about;
            }
        }
    }
}

}  // namespace
