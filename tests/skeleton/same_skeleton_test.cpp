// The mirror onto the same skeleton, held to the property that matters: the
// mirrored mesh posed by the mirrored animation is the mirror of the posed
// original, vertex by vertex, at every frame. The skinning here is written
// from the format's rules (a vertex's bones and weights, each bone's
// transform in model space from its local and its parents', linear blending
// of bone transforms relative to the rest pose), not from the tool's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "matrices.h"
#include "pass/pass_tuning.h"
#include "read_file.h"
#include "smd_model.h"
#include "smd_reflect.h"

namespace {

using smd_text::model;
using smd_text::posed;
using smd_text::read_model;
using smd_text::vertex;

// Linear blend skinning: each bone's move from rest, weighted (a vertex
// without links follows its parent bone).
vec3 skin(const vertex& v, const std::vector<xform>& world, const std::vector<xform>& rest)
{
    // Copied so that a fallback link can be added without touching the vertex, which is const.
    std::vector<std::pair<int, double>> links = v.links;
    if (links.empty())
        links.push_back({v.parent, 1.0});
    // The weights are used as they are, not normalised: a vertex whose weights added up to 0.9
    // would be drawn towards the model's origin. The meshes skinned here therefore carry weights
    // that add up to one.
    vec3 sum{0, 0, 0};
    for (auto [bone, weight] : links) {
        // Read from the right: the inverse rest transform takes the model-space vertex into the
        // bone's own space, and the bone's posed transform brings it back out. A bone standing at
        // its rest pose thus leaves the vertex where it was.
        vec3 p = move_point(world[static_cast<size_t>(bone)] * inverse(rest[static_cast<size_t>(bone)]), v.position);
        for (size_t i = 0; i < 3; ++i)
            sum[i] += weight * p[i];
    }
    return sum;
}

// ---- a generated biped --------------------------------------------------

struct bone_spec {
    // The bone's id in the generated text is its index in the table, and `parent` is such an
    // index, -1 for the root. Parents stand before their children in the table.
    const char* name;
    int parent;
};

// Paired and centre bones, a camel-case pair, and a prop under the right
// hand whose partner hangs under the spine (a parent not paired
// consistently).
const bone_spec biped[] = {
    {"Bip01 Pelvis", -1},     {"Bip01 Spine", 0},       {"Bip01 Spine1", 1},      {"Bip01 Neck", 2},
    {"Bip01 Head", 3},        {"Bip01 L Clavicle", 2},  {"Bip01 L UpperArm", 5},  {"Bip01 L Forearm", 6},
    {"Bip01 L Hand", 7},      {"Bip01 R Clavicle", 2},  {"Bip01 R UpperArm", 9},  {"Bip01 R Forearm", 10},
    {"Bip01 R Hand", 11},     {"Bip01 L Thigh", 0},     {"Bip01 L Calf", 13},     {"Bip01 L Foot", 14},
    {"Bip01 R Thigh", 0},     {"Bip01 R Calf", 16},     {"Bip01 R Foot", 17},     {"weapon_R", 12},
    {"weapon_L", 1},          {"LeftEye", 4},           {"RightEye", 4},
};
// An int, as bone ids are here. It comes to 23, so a bone added to the table is picked up by the
// generators without further edits.
constexpr int bone_count = sizeof biped / sizeof biped[0];

// Text pieces joined without operator+ on temporaries (which GCC 12 warns
// about wrongly).
std::string join(std::initializer_list<std::string> parts)
{
    // Appends piece by piece to one string. The pieces of a braced list are evaluated from left to
    // right, which the callers that draw random numbers inside the list rely on for a fixed order
    // of draws.
    std::string text;
    for (const std::string& part : parts)
        text += part;
    return text;
}

// " %.6f"
std::string six(double value)
{
    // Room for far more than these tests write, whose values stay in the tens. The leading space
    // separates the number from what stands before it, so values can be appended one after
    // another.
    char text[64];
    std::snprintf(text, sizeof text, " %.6f", value);
    return text;
}

// The version line and the nodes section, which the generated model and the generated animation
// share word for word: the same ids, names and parents in both are what lets a rest pose read from
// the model serve the animation.
std::string nodes_text()
{
    std::string text = "version 1\nnodes\n";
    for (int b = 0; b < bone_count; ++b)
        text += join({"  ", std::to_string(b), " \"", biped[b].name, "\" ", std::to_string(biped[b].parent), "\n"});
    return text + "end\n";
}

// One line of a skeleton frame: the id, then the position x y z and the angles x y z in radians,
// relative to the parent, with six decimals each. Those six decimals are the rounding that the
// tolerances further down must allow for.
std::string bone_line(int b, const std::array<double, 6>& v)
{
    std::string line = join({"  ", std::to_string(b)});
    for (double value : v)
        line += six(value);
    line += '\n';
    return line;
}

// An asymmetric rest pose: nothing of the right side mirrors the left.
std::vector<std::array<double, 6>> rest_pose(std::mt19937_64& random)
{
    // Angles up to 1.2 keep the middle one away from a quarter turn (about 1.5708), where the
    // other two angles are no longer determined apart. Each bone gets six independent draws, so
    // paired bones end up with unrelated rest transforms.
    std::uniform_real_distribution<double> position(-3.0, 3.0), angle(-1.2, 1.2);
    std::vector<std::array<double, 6>> rest(bone_count);
    for (auto& v : rest)
        v = {position(random), position(random), position(random), angle(random), angle(random), angle(random)};
    return rest;
}

// Builds nodes, one frame holding `rest`, and 40 triangles with random bones and links. Callers
// pass `rest_pose(random)` and `random` in one call; since the generator is taken by reference and
// both arguments are complete before the body runs, the pose's draws come before the mesh's.
std::string model_text(const std::vector<std::array<double, 6>>& rest, std::mt19937_64& random)
{
    std::string text = nodes_text() + "skeleton\ntime 0\n";
    for (int b = 0; b < bone_count; ++b)
        text += bone_line(b, rest[static_cast<size_t>(b)]);
    text += "end\ntriangles\n";
    // The mesh is drawn in model space and has nothing to do with where the bones stand, so
    // vertices can lie far from their bones. That makes an error in a bone's rotation show as a
    // large error in position.
    std::uniform_real_distribution<double> position(-6.0, 6.0), unit(0.0, 1.0);
    std::uniform_int_distribution<int> bone(0, bone_count - 1), links(0, 3);
    for (int t = 0; t < 40; ++t) {
        // The tests that cut the mesh out of this text search for this material name or for the
        // `triangles` line, so changing it breaks them.
        text += "skin.bmp\n";
        for (int c = 0; c < 3; ++c) {
            int parent = bone(random);
            text += join({"  ", std::to_string(parent)});
            for (size_t k = 0; k < 3; ++k)
                text += six(position(random));
            text += join({" 0.000000 0.000000 1.000000", six(unit(random)), six(unit(random))});
            // None to three links. With none, the line ends after the texture coordinates and the
            // vertex follows its parent bone, which is the fallback in `skin`.
            int count = links(random);
            if (count > 0) {
                // Weights that add up to one exactly in their text.
                text += join({" ", std::to_string(count)});
                // Counted in whole millionths, so that the six decimals written are exact. Each
                // link but the last takes a random part of what is left and the last takes the
                // remainder: with three links and draws of 0.5 and 0.5 the weights are 500000,
                // 250000 and 250000, written 0.500000 0.250000 0.250000. A weight may be zero, and
                // one bone may be linked twice.
                int left = 1000000;
                for (int k = 0; k < count; ++k) {
                    int weight = k + 1 == count ? left : static_cast<int>(unit(random) * left);
                    left -= weight;
                    text += join({" ", std::to_string(bone(random)), six(weight / 1e6)});
                }
            }
            text += "\n";
        }
    }
    return text + "end\n";
}

// Frames that list all bones first, then some; some at gimbal lock.
std::string animation_text(std::mt19937_64& random, int frames)
{
    // Angles go almost to a half turn either way, far beyond those of the rest pose, so the frames
    // reach orientations that the rest pose never takes.
    std::uniform_real_distribution<double> position(-3.0, 3.0), angle(-3.1, 3.1), unit(0.0, 1.0);
    std::string text = nodes_text() + "skeleton\n";
    for (int f = 0; f < frames; ++f) {
        text += join({"time ", std::to_string(f), "\n"});
        for (int b = 0; b < bone_count; ++b) {
            // Frame 0 must list every bone, as there is nothing earlier to take a missing one
            // from. In later frames about four bones in ten are left out and keep the values they
            // had before. The test on `f` comes first, so frame 0 makes no draw here.
            if (f > 0 && unit(random) < 0.4)
                continue;
            // The middle angle is halved to at most 1.55, just short of a quarter turn, so that
            // exact gimbal lock comes only from the step below.
            std::array<double, 6> v{position(random), position(random), position(random),
                                    angle(random),    angle(random) / 2, angle(random)};
            // About one line in seven gets a middle angle of a quarter turn to six decimals. There
            // different pairs of outer angles give the same rotation, so the mirrored angles can
            // be checked through the transforms they make and not as numbers.
            if (unit(random) < 0.15)
                v[4] = unit(random) < 0.5 ? 1.570796 : -1.570796;
            text += bone_line(b, v);
        }
    }
    return text + "end\n";
}

// Runs the whole mirror in memory and expects it to succeed. Callers that need warnings or notes
// pass a report; otherwise a local one still supplies the reason for the failure message. The
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value, so after a failure the caller goes on with whatever output there is.
std::string mirror(const std::string& input, smd_options_t options, smd_report_t* report = nullptr)
{
    std::string output;
    smd_report_t local;
    EXPECT_EQ(reflect_buffer(input.data(), input.size(), &output, options, report ? report : &local), 0)
        << (report ? report->reason : local.reason);
    return output;
}

// Reads the rest pose out of a model's text into an array of the largest size allowed, then cuts
// it to the count read. Callers hand `data()` of the result to the options as a bare pointer, so
// the vector has to be kept alive and unchanged in size until the mirror has run.
std::vector<smd_rest_bone_t> rest_of(const std::string& text)
{
    std::vector<smd_rest_bone_t> bones(smd_max_bones);
    size_t count = 0;
    fake_source_t source{text};
    smd_report_t report;
    EXPECT_EQ(read_rest_pose(source_of(source), bones.data(), bones.size(), &count, &report), 0) << report.reason;
    bones.resize(count);
    return bones;
}

double distance(const vec3& a, const vec3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double length(const vec3& a) { return distance(a, {0, 0, 0}); }

// The mirrored mesh, bound to the rest pose the original and its
// animations share, skinned in every frame of the mirrored animation, is
// the mirror of the original skinned in the original's frames. The worst
// error over its tolerance.
double expect_mirrored_skinning(const model& original, const model& mirrored, const model& animation,
                                const model& mirrored_animation, int axis)
{
    // Mirroring onto the same skeleton changes no name and no parent; only the poses and the
    // mesh's bone ids may differ.
    EXPECT_EQ(mirrored.names, original.names);
    EXPECT_EQ(mirrored.parents, original.parents);
    EXPECT_EQ(mirrored.vertices.size(), original.vertices.size());
    EXPECT_EQ(mirrored_animation.frames.size(), animation.frames.size());
    // The loops below index both sides with the same numbers, so a difference in size has to end
    // the comparison here. Infinity keeps the returned ratio on the failing side.
    if (mirrored.vertices.size() != original.vertices.size() ||
        mirrored_animation.frames.size() != animation.frames.size())
        return INFINITY;
    // Taken from the original and used for both meshes below. Binding the mirrored mesh to this
    // pose and not to a mirrored one is the point of the test: the mirrored model must work on the
    // skeleton as it stands.
    std::vector<xform> rest_world = posed(original, original.frames[0]);
    const xform m = reflection(axis);
    double worst = 0;
    for (size_t f = 0; f < animation.frames.size(); ++f) {
        std::vector<xform> world = posed(animation, animation.frames[f]);
        std::vector<xform> mirrored_world = posed(mirrored_animation, mirrored_animation.frames[f]);
        // Vertices come in threes, one triangle after another, so `t` is the first corner of a
        // triangle in both meshes.
        for (size_t t = 0; t < original.vertices.size(); t += 3) {
            // A reflection turns a triangle inside out, and swapping two corners turns it back. So
            // mirrored corner 1 is compared with original corner 2, and mirrored corner 2 with
            // original corner 1.
            const int corner[3] = {0, 2, 1};  // written first, third, second
            for (int c = 0; c < 3; ++c) {
                // The left side of the property: pose the original vertex with the original frame,
                // then reflect the result. The line below takes the other way round, posing the
                // vertex that was mirrored beforehand with the frame that was mirrored beforehand.
                vec3 expected = move_point(m, skin(original.vertices[t + static_cast<size_t>(corner[c])], world, rest_world));
                vec3 got = skin(mirrored.vertices[t + static_cast<size_t>(c)], mirrored_world, rest_world);
                double error = distance(got, expected);
                // Grows with the distance from the origin, as rounding in the angles moves far
                // points more than near ones. A vertex expected 9 units out may be off by 2e-5 *
                // 10 = 2e-4.
                double tolerance = 2e-5 * (1 + length(expected));
                worst = std::max(worst, error / tolerance);
                EXPECT_LE(error, tolerance) << "frame " << f << " vertex " << t + static_cast<size_t>(c);
                // One bad bone would fail in nearly every frame, so the comparison stops at the
                // first vertex out of tolerance. The value returned is then above 1.
                if (error > tolerance)
                    return worst;
            }
        }
    }
    return worst;
}

// The parameter is the number of the axis the mirror reflects along: 0, 1 or 2 for x, y and z.
class SameSkeletonSkinning : public testing::TestWithParam<int> {};

TEST_P(SameSkeletonSkinning, MirroredMeshPosedByMirroredFramesIsTheMirrorOfThePosedModel)
{
    const int axis = GetParam();
    // A different seed for each axis, so the three runs differ in rig, mesh and animation as well.
    // The seeds are fixed, so a failure comes back on the next run.
    std::mt19937_64 random(100 + static_cast<unsigned>(axis));
    // The animation is drawn from the same generator after the model, so a change to the number of
    // draws in the model's text changes the animation too.
    std::string model_input = model_text(rest_pose(random), random);
    std::string animation_input = animation_text(random, 8);

    smd_options_t options;
    options.same_skeleton = true;
    options.axis = static_cast<smd_axis_t>(axis);
    options.keep_digits = true;  // the mesh's own digits: the frames' six decimals bound the error
    // Mirrored before `options.rest` is set: the model brings its own rest pose in its only frame.
    // The animation has no mesh, hence no rest pose of its own, and needs the one read from the
    // model below.
    std::string model_output = mirror(model_input, options);
    std::vector<smd_rest_bone_t> rest = rest_of(model_input);
    // Read from the unmirrored model. The mirrored animation plays on that same skeleton, so this
    // is the pose that both sides are measured from.
    options.rest = rest.data();
    options.rest_count = rest.size();
    smd_report_t report;
    std::string animation_output = mirror(animation_input, options, &report);
    // Every bone of the biped that is named for a side finds its partner, including the camel-case
    // eyes and the two weapons hanging under different parents. A warning here would mean that a
    // pair was missed.
    EXPECT_EQ(report.warnings, "");
    double worst = expect_mirrored_skinning(read_model(model_input), read_model(model_output),
                                            read_model(animation_input), read_model(animation_output), axis);
    // Kept in gtest's XML report, where it shows how near a passing run came to the limit: 1 is
    // the tolerance itself.
    RecordProperty("worst_error_over_tolerance", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(EachAxis, SameSkeletonSkinning, testing::Values(0, 1, 2));

// A view-model rig in the _le/_ri convention, held along x and mirrored in
// y: a torso, both arms, a gun on the plane. Its rest pose is symmetric
// (each _ri local the mirror of its _le twin's), its mesh is not.
const std::string le_ri_nodes = R"(version 1
nodes
  0 "tag_torso" -1
  1 "j_shoulder_le" 0
  2 "j_elbow_le" 1
  3 "j_wrist_le" 2
  4 "j_shoulder_ri" 0
  5 "j_elbow_ri" 4
  6 "j_wrist_ri" 5
  7 "j_gun" 0
end
)";
// Mirroring a local transform in y negates py, rx and rz and keeps the rest: bone 1 at (2.85,
// 20.16, -4.59, 0.3, -0.2, 0.5) gives bone 4 at (2.85, -20.16, -4.59, -0.3, -0.2, -0.5). The
// centre bones have zeros in those three places and are their own mirrors. This string must stay
// below `le_ri_nodes`, as objects of one source file are initialised in the order they are
// defined.
const std::string le_ri_model = le_ri_nodes + R"(skeleton
time 0
  0 -11.760000 0.000000 -3.500000 0.000000 0.100000 0.000000
  1 2.850000 20.160000 -4.590000 0.300000 -0.200000 0.500000
  2 14.530000 0.350000 -27.070000 0.100000 0.200000 -0.300000
  3 29.390000 -0.080000 0.180000 -0.200000 0.100000 0.400000
  4 2.850000 -20.160000 -4.590000 -0.300000 -0.200000 -0.500000
  5 14.530000 -0.350000 -27.070000 -0.100000 0.200000 0.300000
  6 29.390000 0.080000 0.180000 0.200000 0.100000 -0.400000
  7 38.500000 0.000000 -17.150000 0.000000 0.050000 0.000000
end
triangles
glove
  3 35.0 21.0 -35.0 0 0 1 0.1 0.2 2 3 0.75 2 0.25
  3 44.0 21.5 -32.0 0 0 1 0.2 0.2 1 3 1.0
  2 20.0 20.5 -30.0 0 0 1 0.3 0.2 2 2 0.5 1 0.5
glove
  6 35.0 -20.0 -35.5 0 1 0 0.1 0.4 2 6 0.6 5 0.4
  6 43.0 -22.0 -31.0 0 1 0 0.2 0.4 1 6 1.0
  5 12.0 -20.0 -28.0 0 1 0 0.3 0.4 2 5 0.9 0 0.1
gun
  7 27.0 0.5 -20.0 1 0 0 0.5 0.5 2 7 0.8 3 0.2
  7 36.0 -0.3 -18.0 1 0 0 0.6 0.5
  7 30.0 1.5 -24.0 1 0 0 0.7 0.5 2 7 0.5 6 0.5
sleeve
  0 -9.0 18.0 -8.0 0 0 1 0.8 0.1 2 0 0.5 1 0.5
  4 -8.0 -21.0 -9.0 0 0 1 0.9 0.1
  1 5.0 20.0 -20.0 0 0 1 0.9 0.2 1 2 1.0
end
)";

// Its animation: the hands hold the gun, each arm its own way.
const std::string le_ri_animation = le_ri_nodes + R"(skeleton
time 0
  0 -11.000000 0.500000 -3.000000 0.050000 0.150000 -0.020000
  1 3.000000 19.500000 -5.000000 0.600000 -0.500000 0.900000
  2 14.000000 1.000000 -26.000000 0.400000 0.300000 -0.700000
  3 29.000000 0.500000 0.300000 -0.600000 0.200000 0.800000
  4 2.500000 -21.000000 -4.000000 -0.100000 0.100000 -0.200000
  5 15.000000 -0.200000 -28.000000 0.300000 -0.400000 0.600000
  6 30.000000 0.300000 0.000000 0.500000 0.300000 -0.100000
  7 37.000000 2.000000 -16.000000 0.100000 -0.100000 0.300000
time 1
  1 3.000000 19.500000 -5.000000 0.700000 -0.400000 1.100000
  7 36.000000 3.000000 -15.000000 0.200000 -0.200000 0.500000
time 2
  2 14.000000 1.000000 -26.000000 0.200000 0.600000 -0.900000
  6 30.000000 0.300000 0.000000 0.900000 -0.300000 0.200000
  0 -10.500000 1.000000 -2.500000 0.100000 0.200000 0.100000
time 3
  4 2.500000 -21.000000 -4.000000 -0.500000 0.400000 -0.800000
  3 29.000000 0.500000 0.300000 -1.000000 0.500000 1.200000
end
)";

TEST(SameSkeleton, LeRiRigPlaysItsMirrorBoneByBone)
{
    // The same axis as `options.axis`, as the number that the test's own reflection takes. The two
    // have to be changed together.
    const int axis = 1;
    smd_options_t options;
    options.same_skeleton = true;
    options.axis = smd_axis_t::y;
    options.keep_digits = true;
    smd_report_t report;
    std::string model_output = mirror(le_ri_model, options, &report);
    EXPECT_EQ(report.warnings, "");
    std::vector<smd_rest_bone_t> rest = rest_of(le_ri_model);
    options.rest = rest.data();
    options.rest_count = rest.size();
    std::string animation_output = mirror(le_ri_animation, options, &report);
    EXPECT_EQ(report.warnings, "");
    model original = read_model(le_ri_model), animation = read_model(le_ri_animation);
    model mirrored_animation = read_model(animation_output);
    expect_mirrored_skinning(original, read_model(model_output), animation, mirrored_animation, axis);

    // Skinning alone cannot tell a bone left unpaired (its vertices go
    // with it): each bone stands where its twin's mirror stood.
    std::vector<size_t> twin(original.names.size());
    // Works out the partners from the suffixes alone, independently of the pairing under test. A
    // centre bone matches no suffix and finds itself.
    for (size_t b = 0; b < twin.size(); ++b) {
        std::string name = original.names[b];
        for (auto [from, to] : {std::pair{"_le", "_ri"}, std::pair{"_ri", "_le"}})
            if (name.size() > 3 && name.compare(name.size() - 3, 3, from) == 0) {
                // The loop has to stop after a replacement. Otherwise the second pair would see
                // the name just made and turn it back: `j_wrist_le` to `j_wrist_ri` to
                // `j_wrist_le`, making the bone its own twin.
                name.replace(name.size() - 3, 3, to);
                break;
            }
        // Relies on the rig holding both names of every pair. A name not found would give an index
        // one past the last bone, which the loop below would use unchecked.
        twin[b] = static_cast<size_t>(std::find(original.names.begin(), original.names.end(), name) - original.names.begin());
    }
    const xform m = reflection(axis);
    // An ASSERT, since the loop indexes both lists of frames with `f` and must not run if one is
    // shorter.
    ASSERT_EQ(mirrored_animation.frames.size(), animation.frames.size());
    for (size_t f = 0; f < animation.frames.size(); ++f) {
        std::vector<xform> world = posed(animation, animation.frames[f]);
        std::vector<xform> mirrored_world = posed(mirrored_animation, mirrored_animation.frames[f]);
        for (size_t b = 0; b < twin.size(); ++b) {
            // The place of the twin's origin, reflected. In general a mirrored bone's pose is m *
            // world[twin] * inverse(rest[twin]) * m * rest[b]; its origin equals this reflected
            // one because the rig's rest pose is symmetric. On the random biped, whose rest pose
            // is not, this comparison would fail for a correct mirror.
            vec3 expected = move_point(m * world[twin[b]], {0, 0, 0});
            vec3 got = move_point(mirrored_world[b], {0, 0, 0});
            EXPECT_LE(distance(got, expected), 1e-4) << "frame " << f << ", " << original.names[b];
        }
    }
}

// With every bone at rest, each bone's move from rest is the identity, and its reflection is the
// identity as well. So the frame comes out as it went in, even though this random rest pose is not
// symmetric.
TEST(SameSkeleton, RestPoseMapsOntoItself)
{
    std::mt19937_64 random(9);
    std::string input = model_text(rest_pose(random), random);
    smd_options_t options;
    options.same_skeleton = true;
    std::string output = mirror(input, options);
    model original = read_model(input), mirrored = read_model(output);
    // Both frames are turned into model-space transforms first, so different angles that stand for
    // the same rotation count as equal. The loop compares columns 0 to 2, the rotation part.
    std::vector<xform> a = posed(original, original.frames[0]), b = posed(mirrored, mirrored.frames[0]);
    for (size_t k = 0; k < a.size(); ++k)
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
                EXPECT_NEAR(a[k].at(i, j), b[k].at(i, j), 1e-5) << k;
}

// The reflection is its own inverse and the pairing swaps bones back, so in W' = m * W(twin) *
// inverse(R(twin)) * m * R everything but the original pose cancels the second time.
TEST(SameSkeleton, MirroringTwiceGivesThePosesBack)
{
    std::mt19937_64 random(11);
    std::string model_input = model_text(rest_pose(random), random);
    std::string animation_input = animation_text(random, 6);
    // One rest pose serves both passes. The output of the first pass still plays on the same
    // skeleton, so it is measured from the same rest.
    std::vector<smd_rest_bone_t> rest = rest_of(model_input);
    smd_options_t options;
    options.same_skeleton = true;
    options.axis = smd_axis_t::y;
    options.rest = rest.data();
    options.rest_count = rest.size();
    std::string twice = mirror(mirror(animation_input, options), options);
    model a = read_model(animation_input), b = read_model(twice);
    // Poses are compared, not text: the second output may list other bones in a frame and write
    // other angles at gimbal lock while every bone stands where it did.
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t f = 0; f < a.frames.size(); ++f) {
        std::vector<xform> wa = posed(a, a.frames[f]), wb = posed(b, b.frames[f]);
        for (size_t k = 0; k < wa.size(); ++k) {
            for (size_t i = 0; i < 3; ++i) {
                for (size_t j = 0; j < 3; ++j)
                    ASSERT_NEAR(wa[k].at(i, j), wb[k].at(i, j), 2e-5) << f << " " << k;
                // Column 3 is the position. It gathers the rounding of all rotations up the chain,
                // scaled by the lengths of the bones, hence a wider tolerance than for the entries
                // of the rotation.
                ASSERT_NEAR(wa[k].at(i, 3), wb[k].at(i, 3), 1e-4) << f << " " << k;
            }
        }
    }
}

TEST(SameSkeleton, FramesListThePairsOfTheirBonesAndWhatChanged)
{
    // Centre root, a left and a right hand, a prop under the right hand
    // whose partner hangs under the root: moving the left hand moves the
    // mirrored right hand, and the local of the prop under it.
    std::string input =
        "version 1\nnodes\n  0 \"root\" -1\n  1 \"L_hand\" 0\n  2 \"R_hand\" 0\n  3 \"R_prop\" 2\n  4 \"L_prop\" 0\n"
        "end\nskeleton\ntime 0\n"
        "  0 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        "  1 1.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        "  2 -1.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"
        "  3 0.000000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
        "  4 1.000000 1.000000 0.000000 0.000000 0.000000 0.000000\n"
        "time 1\n"
        "  1 1.000000 0.000000 0.000000 0.000000 0.000000 0.500000\n"
        "end\ntriangles\nend\n";
    // No axis is set, so the default applies, which is x: the left hand at x = 1 and the right
    // hand at x = -1 mirror each other.
    smd_options_t options;
    options.same_skeleton = true;
    std::string output = mirror(input, options);
    size_t second = output.find("time 1\n");
    ASSERT_NE(second, std::string::npos);
    // Only the two expected lines may be in the frame. The left hand turns by 0.5, so the right
    // hand turns by -0.5. The right prop has to stay at (-1, 1, 0), which under a hand at (-1, 0,
    // 0) turned by -0.5 is (0, 1, 0) turned by 0.5: (-sin 0.5, cos 0.5) = (-0.479426, 0.877583),
    // with an angle of 0.5 to undo the hand's.
    std::string frame = output.substr(second, output.find("end\n", second) - second);
    // The mirrored right prop stays where the left prop is (its input
    // does not move); its local moves with the mirrored right hand.
    EXPECT_EQ(frame, "time 1\n"
                     "  2 -1.000000 0.000000 0.000000 0.000000 0.000000 -0.500000\n"
                     "  3 -0.479426 0.877583 0.000000 0.000000 0.000000 0.500000\n");
    // The first frame lists every bone, the rest pose as it was.
    EXPECT_NE(output.find("time 0\n  0 0.000000"), std::string::npos);
    // Bone 4 comes last and directly before `time 1`, so the first frame ends with the full list.
    EXPECT_NE(output.find("  4 1.000000 1.000000 0.000000 0.000000 0.000000 0.000000\ntime 1"), std::string::npos);
}

// Follows one triangle through the rewrite. Bones 1 and 2 change places as parents and in links,
// bone 0 stays, the weights keep their text, x and the normal's x change sign, and the second and
// third vertices swap places.
TEST(SameSkeleton, VertexAndLinkIdsTakeTheirPairs)
{
    // The third vertex claims three links but gives one, with a weight that is no number. Its
    // parent and position are still mirrored, while the link text stays as it is, so the 1 in it
    // is not turned into 2.
    std::string input = "version 1\nnodes\n  0 \"root\" -1\n  1 \"L_hand\" 0\n  2 \"R_hand\" 0\nend\n"
                        "triangles\nskin\n"
                        "  1 1.0 2.0 3.0 0.0 0.0 1.0 0.5 0.5 2 2 0.25 0 0.75\n"
                        "  2 1.0 2.0 3.0 0.0 0.0 1.0 0.5 0.5 1 1 1.0\n"
                        "  0 1.0 2.0 3.0 0.0 0.0 1.0 0.5 0.5 3 1 x\n"
                        "end\n";
    smd_options_t options;
    options.same_skeleton = true;
    smd_report_t report;
    EXPECT_EQ(mirror(input, options, &report),
              "version 1\nnodes\n  0 \"root\" -1\n  1 \"L_hand\" 0\n  2 \"R_hand\" 0\nend\ntriangles\nskin\n"
              "  2 -1.0000 2.0000 3.0000 -0.0000 0.0000 1.0000 0.5000 0.5000 2 1 0.25 0 0.75\n"
              "  0 -1.0000 2.0000 3.0000 -0.0000 0.0000 1.0000 0.5000 0.5000 3 1 x\n"
              "  1 -1.0000 2.0000 3.0000 -0.0000 0.0000 1.0000 0.5000 0.5000 1 2 1.0\n"
              "end\n");
    EXPECT_EQ(report.warnings, "line 11: vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged\n");
    // Without this option the mesh numbers come out with four decimals, as above. With it they
    // keep the digits they were read with and only gain or lose a sign.
    options.keep_digits = true;
    EXPECT_EQ(mirror(input, options),
              "version 1\nnodes\n  0 \"root\" -1\n  1 \"L_hand\" 0\n  2 \"R_hand\" 0\nend\ntriangles\nskin\n"
              "  2 -1.0 2.0 3.0 -0.0 0.0 1.0 0.5 0.5 2 1 0.25 0 0.75\n"
              "  0 -1.0 2.0 3.0 -0.0 0.0 1.0 0.5 0.5 3 1 x\n"
              "  1 -1.0 2.0 3.0 -0.0 0.0 1.0 0.5 0.5 1 2 1.0\n"
              "end\n");
}

TEST(SameSkeleton, VertexAnimationIsMirroredAsTheWholeModelMirrorDoes)
{
    std::string input = "version 1\nnodes\n  0 \"root\" -1\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\n"
                        "triangles\nm\n  0 1 2 3 0 0 1 0 0\n  0 4 5 6 0 0 1 0 0\n  0 7 8 9 0 0 1 0 0\nend\n"
                        "vertexanimation\ntime 0\n0 1.5 2 3 0.5 0 1\n1 4 5 6 0 0 1\n2 -7 8 9 0 1 0\nend\n";
    // The vertex animation names vertices and no bones, so pairing has no part in it and both
    // kinds of mirror must write the same section on each axis.
    for (smd_axis_t axis : {smd_axis_t::x, smd_axis_t::y, smd_axis_t::z}) {
        smd_options_t same, whole;
        same.same_skeleton = true;
        same.axis = whole.axis = axis;
        whole.skeleton = true;
        std::string a = mirror(input, same), b = mirror(input, whole);
        // Only the text from the section's heading on is compared, as the two modes may treat what
        // stands before it differently. If an output lacked the heading, `substr` would throw and
        // the test would fail.
        EXPECT_EQ(a.substr(a.find("vertexanimation")), b.substr(b.find("vertexanimation")));
    }
}

TEST(SameSkeleton, UnpairedSideBonesAreNamedByWhatTheyLack)
{
    // `L_gun` has no `R_gun` to go with, whereas `hand_R` and `hand_L` pair by name and give no
    // warning.
    std::string input = "version 1\nnodes\n  0 \"root\" -1\n  1 \"L_gun\" 0\n  2 \"hand_R\" 0\n  3 \"hand_L\" 0\nend\n";
    smd_options_t options;
    options.same_skeleton = true;
    smd_report_t report;
    mirror(input, options, &report);
    EXPECT_EQ(report.warnings, "L_gun: named for a side, but the skeleton has no bone of the other side\n");
    // A given pair takes hand_L from hand_R.
    smd_bone_pair_t pairs[] = {{"L_gun", "hand_L"}, {"L_sword", "root"}};
    // Given pairs come before pairs found by name: `hand_L` now belongs to `L_gun`, which leaves
    // `hand_R` without a partner. That is worded differently from a partner that does not exist.
    options.pairs = pairs;
    options.pair_count = 2;
    // The report of the first run is passed in again. The exact match below thus also shows that
    // the earlier warning about `L_gun` is not carried over.
    mirror(input, options, &report);
    EXPECT_EQ(report.warnings, "hand_R: named for a side, but the other side's bone is taken or not one bone (pair "
                               "them with --pair NAME=NAME)\n");
    // A pair with a name that the skeleton lacks is noted and ignored, not refused. `root` in the
    // same pair exists, so only `L_sword` is listed.
    EXPECT_NE(report.notes.find("--pair names no bone here: L_sword"), std::string::npos) << report.notes;
    EXPECT_NE(report.notes.find("bone pairs: L_gun = hand_L"), std::string::npos) << report.notes;
}

// Names the pass is told a model must have (those of an input the file
// layer could not read first): one it lacks fails the pass once the nodes
// have ended, before anything is written, the nearest bones suggested;
// other names of the pairs it lacks are still ignored.
TEST(SameSkeleton, RequiredPairNamesAModelLacksFailItsPass)
{
    const std::string rig = "version 1\nnodes\n  0 \"root\" -1\n  1 \"hand_L\" 0\n  2 \"hand_R\" 0\n"
                            "  3 \"j_wrist_ri\" 0\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\ntriangles\nend\n";
    const std::string no_nodes = "version 1\ntriangles\nend\n";
    // One run of the pass. `model` points to one of the two strings above, which outlive the
    // table.
    struct required_case {
        const std::string* model;
        std::vector<const char*> required;
        const char* reason;  // "" when the pass succeeds
    };
    // A required name that is missing gives one line, quoting the pair it came from. `j_wrist_le`
    // is missing from the rig too, but as it is not required the first case does not mention it.
    // `zz` is near no bone and gets no suggestion. Without a nodes section even `root` counts as
    // missing.
    const required_case cases[] = {
        {&rig, {"j_wirst_ri"},
         "--pair j_wrist_le=j_wirst_ri: no bone \"j_wirst_ri\" in this model; did you mean \"j_wrist_ri\"?"},
        {&rig, {"hand_X", "zz"},
         "--pair hand_X=root: no bone \"hand_X\" in this model; did you mean \"hand_L\" or \"hand_R\"?\n"
         "--pair zz=gun: no bone \"zz\" in this model"},
        {&rig, {"root"}, ""},
        {&no_nodes, {"root"}, "--pair hand_X=root: no bone \"root\" in this model"},
    };
    // The same pairs go to every case; what differs is which of their names are required.
    smd_bone_pair_t pairs[] = {{"j_wrist_le", "j_wirst_ri"}, {"hand_X", "root"}, {"zz", "gun"}};
    for (const required_case& c : cases) {
        smd_options_t options;
        options.same_skeleton = true;
        options.pairs = pairs;
        options.pair_count = std::size(pairs);
        options.required_names = c.required.data();
        options.required_name_count = c.required.size();
        std::string output;
        smd_report_t report;
        // Called directly, as `mirror` would report the expected failures as errors of the test.
        int result = reflect_buffer(c.model->data(), c.model->size(), &output, options, &report);
        EXPECT_EQ(report.reason, c.reason) << c.required[0];
        if (*c.reason == '\0') {
            EXPECT_EQ(result, 0);
            // In the case that succeeds, every other name the rig lacks is listed once, in the
            // order of the pairs, and ignored.
            EXPECT_NE(report.notes.find("--pair names no bone here: j_wrist_le, j_wirst_ri, hand_X, zz, gun (ignored)"),
                      std::string::npos)
                << report.notes;
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(report.error, smd_error_t::pair_name);
        // Nothing may have been written by the time the pass fails, not even the nodes it had
        // already read.
        EXPECT_EQ(output, "");
    }
}

// `parent` is an index into the list the bone stands in, -1 for the root. Without rotations a
// bone's place in the model is the sum of the offsets up its chain, which keeps the cases below
// easy to check by hand.
struct rig_bone {
    const char* name;
    int parent;
    double x, y, z;  // under the parent, unrotated
};

// A rig's nodes and its one frame; with triangles (none), so that the frame
// is its rest pose.
std::string rig_text(const std::vector<rig_bone>& bones, bool model = true)
{
    std::string text = "version 1\nnodes\n";
    for (size_t b = 0; b < bones.size(); ++b)
        text += join({"  ", std::to_string(b), " \"", bones[b].name, "\" ", std::to_string(bones[b].parent), "\n"});
    text += "end\nskeleton\ntime 0\n";
    for (size_t b = 0; b < bones.size(); ++b)
        text += bone_line(static_cast<int>(b), {bones[b].x, bones[b].y, bones[b].z, 0, 0, 0});
    // An empty triangles section is enough to make the text a model, whose frame is then its rest
    // pose. Without one it is an animation, and its rest pose has to be given.
    return text + (model ? "end\ntriangles\nend\n" : "end\n");
}

// `warnings` is the whole text expected, so an empty string demands that no warning of any kind is
// given.
struct twins_case {
    const char* what;
    std::vector<rig_bone> bones;
    smd_axis_t axis;
    std::string warnings;
};

TEST(SameSkeleton, BonesMirroredInTheRestPoseButNotPairedAreSuggested)
{
    const std::string lead = "bones that mirror each other but are not paired by their names: ";
    // Engines on both wings, rotors under the outer ones, seats, a 3ds Max
    // "Opp" twin: mirrored in y, no side in their names.
    const std::vector<rig_bone> vehicle = {
        {"body", -1, 0, 0, 0},          {"tag_engine1", 0, 2, 6, 1},   {"tag_engine2", 0, 2, 3, 1},
        {"tag_engine3", 0, 2, -3, 1},   {"tag_engine4", 0, 2, -6, 1},  {"tag_rotor1", 1, 1, 0, 0.5},
        {"tag_rotor4", 4, 1, 0, 0.5},   {"Bip01 Xtra01", 0, -4, 2, 0}, {"Bip01 Xtra01Opp", 0, -4, -2, 0},
        {"seat'a", 0, 1, 4, -1},        {"seat'b", 0, 1, -4, -1},
    };
    // Each suggestion can be pasted into a shell as it stands. A name with a space is put in
    // single quotes, and a quote inside a name closes the quoting, adds an escaped quote and opens
    // it again: seat'a becomes 'seat'\''a.
    const std::string vehicle_pairs = "--pair tag_engine1=tag_engine4 --pair tag_engine2=tag_engine3 --pair "
                                      "tag_rotor1=tag_rotor4 --pair 'Bip01 Xtra01=Bip01 Xtra01Opp' --pair "
                                      "'seat'\\''a=seat'\\''b'\n";
    // Where no suggestion is due, one condition at a time is missing. In the last case lamp1
    // stands at (0,2,0) + (1,1,1) = (1,3,1) and lamp2 at (3,-1,0) + (-2,-2,1) = (1,-3,1): exact
    // mirrors in y, yet their parents are not, so they are not offered. The driver and the pilot
    // share one place, so the passenger has two candidates and gets none.
    const twins_case cases[] = {
        {"twins named for no side", vehicle, smd_axis_t::y, lead + vehicle_pairs},
        {"another plane", vehicle, smd_axis_t::x, ""},
        {"twins paired by their names",
         {{"body", -1, 0, 0, 0},
          {"tag_engine_le_1", 0, 2, 6, 1},
          {"tag_engine_le_2", 0, 2, 3, 1},
          {"tag_engine_ri_2", 0, 2, -3, 1},
          {"tag_engine_ri_1", 0, 2, -6, 1},
          {"tag_rotor_le", 1, 1, 0, 0.5},
          {"tag_rotor_ri", 4, 1, 0, 0.5}},
         smd_axis_t::y,
         ""},
        // A gun held along x: parts just off the plane (a bolt, a clip, the
        // flash), parts far off it that do not mirror within 1e-3 of the
        // extent, a symmetric pair nearer the plane than 1% of the extent.
        {"a prop's off-centre bones",
         {{"j_gun", -1, 0, 0, 0},
          {"j_bolt", 0, -3.5, 0.21, 3.6},
          {"j_clip", 0, -4.1, 0.22, -3.8},
          {"tag_flash", 0, 9, 0.24, 2.4},
          {"j_charging_handle", 0, -5, 0.8, 2},
          {"tag_iron_sight", 0, -5, -0.8, 2.03},
          {"j_spring_top", 0, 1, 0.1, 1},
          {"j_spring_bottom", 0, 1, -0.1, 1},
          {"tag_stock", 0, -5, 0, -1}},
         smd_axis_t::y,
         ""},
        // Two seats at one place: neither is the one twin of the third.
        {"twins only where they are one",
         {{"body", -1, 0, 0, 0},
          {"tag_driver", 0, 1, 2, 0},
          {"tag_pilot", 0, 1, 2, 0},
          {"tag_passenger", 0, 1, -2, 0},
          {"tag_guy1", 0, -2, 3, 0},
          {"tag_guy3", 0, -2, -3, 0}},
         smd_axis_t::y,
         lead + "--pair tag_guy1=tag_guy3\n"},
        {"parents that do not mirror",
         {{"body", -1, 0, 0, 0}, {"mount", 0, 0, 2, 0}, {"stand", 0, 3, -1, 0}, {"lamp1", 1, 1, 1, 1}, {"lamp2", 2, -2, -2, 1}},
         smd_axis_t::y,
         ""},
    };
    for (const twins_case& c : cases) {
        smd_options_t options;
        options.same_skeleton = true;
        options.axis = c.axis;
        smd_report_t report;
        mirror(rig_text(c.bones), options, &report);
        EXPECT_EQ(report.warnings, c.warnings) << c.what;
    }
    // An animation's first frame is a pose: the rest pose given decides.
    std::vector<rig_bone> posed_vehicle = vehicle;
    // Lifts tag_engine1, and with it tag_rotor1 below it, and shifts one seat. These bones no
    // longer mirror their partners in this pose, while tag_engine2 and tag_engine3 and the two
    // Xtra bones still do.
    posed_vehicle[1].z += 2;
    posed_vehicle[9].x += 1;
    std::vector<smd_rest_bone_t> rest = rest_of(rig_text(vehicle));
    smd_options_t options;
    options.same_skeleton = true;
    options.axis = smd_axis_t::y;
    options.rest = rest.data();
    options.rest_count = rest.size();
    smd_report_t report;
    // The animation's own frame would lose three pairs. All five are still suggested, as the
    // symmetric rest pose is the one looked at.
    mirror(rig_text(posed_vehicle, false), options, &report);
    EXPECT_EQ(report.warnings, lead + vehicle_pairs);
    // Now the other way round: the given rest pose is the lopsided one. The vector is replaced, so
    // the pointer in the options has to be set again; the count stays, as the bones are the same.
    rest = rest_of(rig_text(posed_vehicle));
    options.rest = rest.data();
    mirror(rig_text(vehicle), options, &report);
    // The text mirrored here is symmetric and even has a triangles section, yet only the two pairs
    // that mirror in the given rest pose are suggested. A rest pose that is given thus goes before
    // the model's own.
    EXPECT_EQ(report.warnings, lead + "--pair tag_engine2=tag_engine3 --pair 'Bip01 Xtra01=Bip01 Xtra01Opp'\n");
}

// `line` is the line in the input, counted from 1, or 0 when the error belongs to no single line.
struct refusal_case {
    const char* what;
    std::string input;
    smd_error_t error;
    uint64_t line;
    const char* reason;  // the start of it
};

TEST(SameSkeleton, BadInputIsRefusedNamingTheLine)
{
    const std::string nodes = "version 1\nnodes\n  0 \"root\" -1\n  1 \"L_hand\" 0\nend\n";
    const std::string vertex = "  0 0 0 0 0 0 1 0 0\n";
    // Triangles the stage hands on many lines at a time, with material
    // names a keyword line might start like.
    std::string triangles = "triangles\n";
    const char* materials[] = {"skin\n", "tex.bmp\n", "eye\r\n", "  m\n", "\tn\n", "vest\n", "end.tga\n"};
    // The third vertex loses none, one or both of its leading spaces in turn. With seven materials
    // and three indents the combinations repeat only every 21 triangles, so line lengths and line
    // starts keep shifting.
    for (int k = 0; k < 3000; ++k)
        triangles += std::string(materials[k % 7]) + vertex + "  0 1.5 -2.25 3 0 0 1 0.5 0.5\n" + vertex.substr(static_cast<size_t>(k % 3));
    // Counts line feeds, so a material line ending in CRLF is one line, and the `triangles` line
    // is included. The bad bone line comes four lines later, after `end`, `skeleton` and `time 0`.
    const uint64_t triangle_lines = static_cast<uint64_t>(std::count(triangles.begin(), triangles.end(), '\n'));
    const refusal_case cases[] = {
        // Told by the triangle rule on the workers, which count them.
        {"vertex bone not in the nodes", nodes + "triangles\nm\n" + vertex + "  5 0 0 0 0 0 1 0 0\n" + vertex + "end\n",
         smd_error_t::bad_model, 9, "bone id of a vertex or its links not among the nodes"},
        {"linked bones not in the nodes",
         nodes + "triangles\nm\n" + vertex + vertex + "  0 0 0 0 0 0 1 0 0 2 7 0.5 9 0.5\nend\n", smd_error_t::bad_model,
         10, "bone id of a vertex or its links not among the nodes (2 such ids)"},
        {"frame bone not in the nodes", nodes + "skeleton\ntime 0\n  3 0 0 0 0 0 0\nend\ntriangles\nend\n",
         smd_error_t::bad_model, 8, "bone id not among"},
        {"frame bone after many triangles", nodes + triangles + "end\nskeleton\ntime 0\n  3 0 0 0 0 0 0\nend\n",
         smd_error_t::bad_model, 5 + triangle_lines + 4, "bone id not among"},
        {"frame bone after many lines of 16 bytes",
         [&] {
             std::string text = nodes + "triangles\n";
             // Every line is 16 bytes with its line feed, so the line feeds fall at the same place
             // in each block of 16 and a count that works on blocks sees the most regular input
             // there is.
             for (int k = 0; k < 5000; ++k)
                 text += "abcdefghijklmno\n";
             return text + "end\nskeleton\ntime 0\n  3 0 0 0 0 0 0\nend\n";
         }(),
         smd_error_t::bad_model, 5 + 1 + 5000 + 4, "bone id not among"},
        {"undefined parent", "version 1\nnodes\n  0 \"root\" -1\n  1 \"a\" 4\nend\n", smd_error_t::bad_model, 4,
         "the bone's parent"},
        {"cycle", "version 1\nnodes\n  0 \"a\" 1\n  1 \"b\" 0\nend\n", smd_error_t::bad_model, 3, "the bone's parents form"},
        {"id defined twice", "version 1\nnodes\n  0 \"a\" -1\n  0 \"b\" -1\nend\n", smd_error_t::bad_model, 4,
         "bone id defined twice"},
        {"frame before any nodes", "version 1\nskeleton\ntime 0\n", smd_error_t::bad_model, 3, "a skeleton frame before"},
        {"bone line before time", nodes + "skeleton\n  0 0 0 0 0 0 0\nend\n", smd_error_t::bad_model, 7,
         "a bone line before"},
        {"not a bone line", nodes + "skeleton\ntime 0\n  0 0 0 0\nend\n", smd_error_t::bad_model, 8, "not a bone line"},
        {"angle out of range", nodes + "skeleton\ntime 0\n  0 0 0 0 0 0 1e7\nend\n", smd_error_t::bad_model, 8,
         "bone value out of range"},
        {"id out of range", "version 1\nnodes\n  5000 \"a\" -1\nend\n", smd_error_t::bad_model, 3, "bone id out of range"},
        {"name too long", "version 1\nnodes\n  0 \"" + std::string(300, 'n') + "\" -1\nend\n", smd_error_t::bad_model, 3,
         "bone name longer"},
        {"animation without a rest pose", nodes + "skeleton\ntime 0\n  0 0 0 0 0 0 0\nend\n",
         smd_error_t::no_rest_pose, 0, "an animation has no rest pose of its own: give the model's with --rest REFERENCE"},
    };
    for (const refusal_case& c : cases) {
        smd_options_t options;
        options.same_skeleton = true;
        std::string output;
        smd_report_t report;
        // Called directly because failure is expected here. The output is not checked: some of
        // these errors come only after earlier lines may have been written.
        EXPECT_EQ(reflect_buffer(c.input.data(), c.input.size(), &output, options, &report), -1) << c.what;
        EXPECT_EQ(report.error, c.error) << c.what;
        EXPECT_EQ(report.error_line, c.line) << c.what;
        // `rfind` with position 0 can match only at the start, so this tests that the reason
        // begins with the expected text, whatever follows.
        EXPECT_EQ(report.reason.rfind(c.reason, 0), 0u) << c.what << ": " << report.reason;
    }
}

// Vertex ids are paired on the workers, which know no line numbers: the
// first bad line is still named by its line in the input, in any chunks and
// threads, after frames written with more or fewer bone lines than read.
TEST(SameSkeleton, BadVertexIdsAndOddLinksAreNamedByTheirInputLine)
{
    const std::string nodes = "version 1\nnodes\n  0 \"root\" -1\n  1 \"L_hand\" 0\n  2 \"R_hand\" 0\nend\n";
    // Parent 1 and one link to bone 2 with weight 1: a well-formed vertex, used to fill up
    // triangles around the bad lines.
    const std::string good = "  1 1 2 3 0 0 1 0 0 1 2 1\n";
    std::string triangles = "triangles\n";
    for (int k = 0; k < 40; ++k)
        triangles += "m\n" + good + good + good;
    // The first frame is written with every bone, the second with the
    // listed bones' pairs and what moved.
    const std::string frames_more = "skeleton\ntime 0\n  0 0 0 0 0 0 0\ntime 1\n  0 0 0 0 0 0 0\n"
                                    "  0 0 0 0 0 0 0\n  0 0 0 0 0 0 0\n  0 0 0 0 0 0 0\nend\n";
    // Bone 0 is listed three times in the second frame. Repeated lines of one bone make the number
    // of lines read differ from the number written.
    const std::string frames_fewer = "skeleton\ntime 0\n  0 0 0 0 0 0 0\n  1 1 0 0 0 0 0\n  2 -1 0 0 0 0 0\n"
                                     "time 1\n  0 0 0 0 0 0 0\n  0 0 0 0 0 0 0\n  0 0 0 0 0 0 0\nend\n";
    struct line_case {
        const char* what;
        std::string input;
        uint64_t line;
        std::string reason;
        std::string warnings;
    };
    auto lines_in = [](const std::string& text) { return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n')); };
    // The frames stand before the triangles, so by the time a bad vertex is met the line numbers
    // of input and output have already drifted apart.
    const std::string before = nodes + frames_more + frames_fewer + triangles;
    // The number of the first line a case appends. A case that starts with a material line thus
    // has its three vertices at next + 1, next + 2 and next + 3.
    const uint64_t next = lines_in(before) + 1;
    // Of several bad lines the first in the input is named, though the second and third vertices
    // are written in swapped order. An id with too many digits is treated as one not among the
    // nodes. Weights such as 1e-3, .5 and +1. are accepted as numbers, whereas 0.5x is not.
    // Malformed links are kept as text, so the 9 in "2 9 1" is no bad id.
    const line_case cases[] = {
        {"a bone id, in a triangle's first line", before + "m\n  7 1 2 3 0 0 1 0 0\n" + good + good + "end\n", next + 1,
         "bone id of a vertex or its links not among the nodes", ""},
        {"a bone id after a line too long to be held",
         before + std::string(3 * smd_max_vertex_line, 'x') + "\nm\n" + good + good + "  7 1 2 3 0 0 1 0 0\nend\n",
         next + 4, "bone id of a vertex or its links not among the nodes", ""},
        {"ids too long to name a bone, as a vertex's and as a link's",
         before + "m\n" + good + "  1234567890 1 2 3 0 0 1 0 0\n  1 1 2 3 0 0 1 0 0 1 12345678901 1\nend\n", next + 2,
         "bone id of a vertex or its links not among the nodes (2 such ids)", ""},
        {"link ids on two lines, written the other way round",
         before + "m\n" + good + "  1 1 2 3 0 0 1 0 0 1 9 1\n  1 1 2 3 0 0 1 0 0 1 8 1\nend\n", next + 2,
         "bone id of a vertex or its links not among the nodes (2 such ids)", ""},
        {"link ids on a triangle's first and last lines",
         before + "m\n  1 1 2 3 0 0 1 0 0 1 9 1\n" + good + "  1 1 2 3 0 0 1 0 0 1 8 1\nend\n", next + 1,
         "bone id of a vertex or its links not among the nodes (2 such ids)", ""},
        {"odd links on two lines",
         before + "m\n" + good + "  1 1 2 3 0 0 1 0 0 2 1 1\n  1 1 2 3 0 0 1 0 0 1 1 0.5x\n" +
             "m\n  1 1 2 3 0 0 1 0 0 1 2 1e-3\n  1 1 2 3 0 0 1 0 0 1 2 .5\n  1 1 2 3 0 0 1 0 0 1 2 +1.\nend\n",
         0, "",
         "line " + std::to_string(next + 2) +
             ": vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged (2 such lines)\n"},
        {"odd links are not read for ids", before + "m\n" + good + good + "  1 1 2 3 0 0 1 0 0 2 9 1\nend\n", 0, "",
         "line " + std::to_string(next + 3) + ": vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged\n"},
        {"an odd link before any skeleton", nodes + "triangles\nm\n" + good + good + "  1 1 2 3 0 0 1 0 0 1\nend\n", 0, "",
         "line 11: vertex links not of the form COUNT BONE WEIGHT ...: kept unchanged\n"},
    };
    // The same cases under different chunk sizes: a triangle of good vertices takes 2 + 3 * 26 =
    // 80 bytes, more than the smallest chunk of 61.
    const smd_internal::pass_tuning_t tunings[] = {{1 << 20, 1, 1}, {61, 1, 1}, {100, 4, 0}, {257, 3, 0}};
    for (const line_case& c : cases) {
        for (const smd_internal::pass_tuning_t& tuning : tunings) {
            SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(tuning.chunk));
            smd_options_t options;
            options.same_skeleton = true;
            fake_source_t source{c.input};
            source.random_sizes = true;
            fake_sink_t sink;
            smd_report_t report;
            int result = smd_internal::reflect_stream_tuned(source_of(source), sink_of(sink), options, &report, tuning);
            // An empty reason marks the cases that must succeed with a warning only.
            EXPECT_EQ(result, c.reason.empty() ? 0 : -1);
            EXPECT_EQ(report.error_line, c.line);
            EXPECT_EQ(report.reason, c.reason);
            EXPECT_EQ(report.warnings, c.warnings);
            // Guards the test's own premise: if the frames were written with as many lines as they
            // were read, a line number counted in the output would pass for one counted in the
            // input.
            if (result == 0 && c.input.find("skeleton") != std::string::npos) {
                EXPECT_NE(lines_in(sink.taken), lines_in(c.input)) << "the frames were written with as many lines";
            }
        }
    }
}

// The reason names the rest file, the bones it lacks (a few, the others
// counted, the first the line's) and what to give instead.
TEST(SameSkeleton, RestPoseLackingABoneIsRefusedBeforeAnythingIsWritten)
{
    // The rest pose has the root alone, so each bone a case adds is missing from it.
    std::string rest_text = "version 1\nnodes\n  0 \"root\" -1\nend\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\n";
    std::vector<smd_rest_bone_t> rest = rest_of(rest_text);
    struct lacking_case {
        const char* nodes;
        const char* rest_name;
        uint64_t line;
        const char* reason;
    };
    const lacking_case cases[] = {
        {"  1 \"L_hand\" 0\n", nullptr, 4, "the rest pose has no bone \"L_hand\"; give --rest the mesh whose skeleton has it"},
        {"  2 \"b\" 0\n  1 \"a\" 2\n", "ref.smd", 4,
         "the rest pose ref.smd lacks 2 bones of this file: \"b\" and \"a\"; give --rest the mesh whose skeleton has "
         "them"},
        {"  1 \"a\" 0\n  2 \"b\" 0\n  3 \"c\" 0\n  4 \"d\" 0\n  5 \"e\" 0\n", "ref.smd", 4,
         "the rest pose ref.smd lacks 5 bones of this file: \"a\", \"b\", \"c\" and 2 more; give --rest the mesh "
         "whose skeleton has them"},
    };
    for (const lacking_case& c : cases) {
        std::string input = std::string("version 1\nnodes\n  0 \"root\" -1\n") + c.nodes +
                            "end\nskeleton\ntime 0\n  0 0 0 0 0 0 0\nend\n";
        smd_options_t options;
        options.same_skeleton = true;
        options.rest = rest.data();
        options.rest_count = rest.size();
        options.rest_name = c.rest_name;
        std::string output;
        smd_report_t report;
        EXPECT_EQ(reflect_buffer(input.data(), input.size(), &output, options, &report), -1);
        EXPECT_EQ(report.error, smd_error_t::rest_pose);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(report.error_line, c.line);
        EXPECT_EQ(output, "");
    }
}

TEST(SameSkeleton, ChunkedInputAndWorkersGiveTheSameBytes)
{
    std::mt19937_64 random(21);
    std::string input = model_text(rest_pose(random), random);
    // From the first material to the closing `end` of the text, so each copy is a complete
    // triangles section. With 200 copies the model has 201 sections of 40 triangles.
    std::string mesh = "triangles\n" + input.substr(input.find("skin.bmp"));
    for (int k = 0; k < 200; ++k)
        input += mesh;  // a mesh of many chunks
    smd_options_t options;
    options.same_skeleton = true;
    options.workers = 1;
    // The output with one worker is the reference; with four, the pieces may be finished in any
    // order but have to be written in the order of the input.
    std::string alone = mirror(input, options);
    options.workers = 4;
    EXPECT_EQ(mirror(input, options), alone);
}

// A mesh goes from the input to the triangle rule without the stage reading
// its lines one by one: the line that ends it and the next keyword line are
// found wherever the reads end, among lines that only begin like keyword
// lines, and the frames after them are rewritten, their lines named by their
// input lines.
TEST(SameSkeleton, MeshEndFoundWhereverTheReadsEnd)
{
    std::mt19937_64 random(45);
    std::vector<std::array<double, 6>> rest = rest_pose(random);
    std::string model = model_text(rest, random);
    std::string mesh = model.substr(model.find("skin.bmp"));
    // The mesh is left open, so that the look-alike lines and a second mesh can follow it inside
    // the same section.
    mesh.resize(mesh.size() - 4);  // its "end\n"
    // Eight lines, as many as two triangles take, so the meshes after them still begin at a
    // material line. The last is `end` with more blanks than smd_max_vertex_line allows, while the
    // `end` that does close the section, padded below, comes to two characters less than that
    // limit with its CRLF.
    const std::string look_alike = "end_cap.tga\nendless\n   \n\t\r\ne\nn\nend x\n" + std::string("end") +
                                   std::string(smd_max_vertex_line, ' ') + "\n";
    std::string frames = " skeleton\t\ntime 0\n";
    for (int b = 0; b < bone_count; ++b)
        frames += bone_line(b, rest[static_cast<size_t>(b)]);
    frames += "time 1\n" + bone_line(3, rest[3]);
    std::string input = model.substr(0, model.size() - 4) + look_alike + mesh + look_alike + mesh + " end" +
                        std::string(smd_max_vertex_line - 8, ' ') + "\r\n" + frames + "end\n";
    const auto lines = static_cast<uint64_t>(std::count(input.begin(), input.end(), '\n'));
    std::string bad = input;
    // Goes in before the last four characters, the closing `end` and its line feed, and so takes
    // over the number that this last line had.
    bad.insert(bad.size() - 4, "  1 0 0 0 0 0 x\n");  // line `lines`
    std::string whole_output;
    // Everything in one read, one byte per read, and, for 0, reads of random sizes.
    for (size_t chunk : {SIZE_MAX, size_t{1}, size_t{0}}) {
        SCOPED_TRACE("reads of " + std::to_string(chunk));
        smd_options_t options;
        options.same_skeleton = true;
        fake_source_t source{input};
        source.chunk = chunk == 0 ? SIZE_MAX : chunk;
        source.random_sizes = chunk == 0;
        fake_sink_t sink;
        smd_report_t report;
        ASSERT_EQ(reflect_stream(source_of(source), sink_of(sink), options, &report), 0) << report.reason;
        // Two frames with every bone, the model's own and the one after the mesh, and one line in
        // the last frame. That line is for the neck, a centre bone and so its own pair, standing
        // where it stood before.
        EXPECT_EQ(report.bone_lines, 2u * bone_count + 1);
        if (whole_output.empty())
            whole_output = sink.taken;
        EXPECT_EQ(sink.taken, whole_output);
        fake_source_t bad_source{bad};
        bad_source.chunk = source.chunk;
        bad_source.random_sizes = source.random_sizes;
        fake_sink_t bad_sink;
        EXPECT_EQ(reflect_stream(source_of(bad_source), sink_of(bad_sink), options, &report), -1);
        EXPECT_EQ(report.reason, "not a bone line (ID PX PY PZ RX RY RZ) in a skeleton frame");
        EXPECT_EQ(report.error_line, lines);
    }
}

// Written frames go past the triangle rule unread where the window holds
// them whole (large chunks) and through it otherwise (small ones): the
// same bytes either way, every line counted, each time line a frame, and
// the lines after them still named by their input lines.
TEST(SameSkeleton, FramesPassedUnreadCountAsTheirLines)
{
    std::mt19937_64 random(33);
    std::string model = model_text(rest_pose(random), random);
    // Runs to the end of the model's text, so it includes the section's `end` and can be put
    // between two skeletons.
    std::string mesh = model.substr(model.find("triangles\n"));
    std::string frames = animation_text(random, 120);
    // Drops the version line and the nodes, leaving a skeleton section that can be appended to the
    // model more than once.
    frames = frames.substr(frames.find("skeleton\n"));
    frames.insert(frames.find("time 7\n"), " \n\t\n");  // blank lines inside a frame, written after it
    // A tab as separator and a CRLF ending: still a time line, to be counted as a frame like the
    // others.
    frames.replace(frames.find("time 9\n"), 7, "time\t9\r\n");
    std::string input = model + frames + mesh + frames + "triangles\nm\n  99 1 2 3 0 0 1 0 0\n  0 1 2 3 0 0 1 0 0\n" +
                        "  0 1 2 3 0 0 1 0 0\nend\n";
    const auto lines = static_cast<uint64_t>(std::count(input.begin(), input.end(), '\n'));
    uint64_t time_lines = 0;
    // Counts the lines that begin with `time`, taken from the input itself: one frame in the model
    // and 120 in each of the two skeletons.
    for (size_t at = input.find("time"); at != std::string::npos; at = input.find("time", at + 1))
        time_lines += at == 0 || input[at - 1] == '\n';
    const smd_internal::pass_tuning_t tunings[] = {{1 << 20, 1, 1}, {128 * 1024, 4, 0}, {4096, 3, 0}, {97, 1, 1}};
    std::string first_output;
    for (const smd_internal::pass_tuning_t& tuning : tunings) {
        SCOPED_TRACE("chunk " + std::to_string(tuning.chunk));
        smd_options_t options;
        options.same_skeleton = true;
        fake_source_t source{input};
        source.random_sizes = true;
        fake_sink_t sink;
        smd_report_t report;
        EXPECT_EQ(smd_internal::reflect_stream_tuned(source_of(source), sink_of(sink), options, &report, tuning), -1);
        EXPECT_EQ(report.reason, "bone id of a vertex or its links not among the nodes");
        // The last four lines are the vertex with bone 99, two good vertices and `end`, so the bad
        // one is three lines before the last.
        EXPECT_EQ(report.error_line, lines - 3);
        EXPECT_EQ(report.frames, time_lines);
        // Forty triangles in each of the two meshes and the single one at the end, which is
        // counted although it is the one refused.
        EXPECT_EQ(report.triangles, 81u);
        const auto written = static_cast<uint64_t>(std::count(sink.taken.begin(), sink.taken.end(), '\n'));
        // Every line written falls into one class: a bone line, one of a triangle's three vertex
        // lines, or a copied line, which takes in the materials and keywords. A line passed on
        // unread but not counted would break the sum.
        EXPECT_EQ(report.copied_lines + report.bone_lines + 3 * report.triangles, written);
        if (first_output.empty())
            first_output = sink.taken;
        // The bytes written before the refusal must agree as well, whatever the chunk size and the
        // number of threads.
        EXPECT_EQ(sink.taken, first_output);
    }
}

// Checked-in mirrors of a generated biped and its animation
// (tests/data/same_skeleton/make_biped.py): the frames' bytes are the same
// on every platform the suite runs on; of the same files in CRLF, the same
// lines in CRLF, the rewritten bone lines among them.
TEST(SameSkeleton, BipedMirrorsToItsExpectedBytes)
{
    const std::filesystem::path data = std::filesystem::path(SMD_TEST_DATA) / "same_skeleton";
    std::string model_input = read_file(data / "biped.smd");
    // The walk has no mesh, so its cases borrow this rest pose. The model's cases run without it
    // and use their own.
    std::vector<smd_rest_bone_t> rest = rest_of(model_input);
    struct golden_case {
        const char* input;
        const char* expected;
        smd_axis_t axis;
        bool rest;
        bool crlf = false;  // the input's lines, and so the mirror's, end in CRLF
    };
    const golden_case cases[] = {
        {"biped.smd", "biped.expected.smd", smd_axis_t::x, false},
        {"biped_walk.smd", "biped_walk.expected.smd", smd_axis_t::x, true},
        {"biped_walk.smd", "biped_walk.axis-y.expected.smd", smd_axis_t::y, true},
        {"biped.smd", "biped.expected.smd", smd_axis_t::x, false, true},
        {"biped_walk.smd", "biped_walk.expected.smd", smd_axis_t::x, true, true},
    };
    auto with_crlf = [](std::string text) {
        // After the insertion the line feed stands at `at + 1`, so the search goes on from `at +
        // 2`. Going on from `at + 1` would find the same line feed again and never end.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.insert(at, 1, '\r');
        return text;
    };
    for (const golden_case& c : cases) {
        smd_options_t options;
        options.same_skeleton = true;
        options.axis = c.axis;
        if (c.rest) {
            options.rest = rest.data();
            options.rest_count = rest.size();
        }
        std::string input = read_file(data / c.input), expected = read_file(data / c.expected);
        // Input and expected text are converted alike, so a rewritten line that came out with a
        // bare line feed would show as a difference.
        if (c.crlf) {
            input = with_crlf(input);
            expected = with_crlf(expected);
        }
        EXPECT_EQ(mirror(input, options), expected) << c.expected << (c.crlf ? " in CRLF" : "");
    }
}

}  // namespace
