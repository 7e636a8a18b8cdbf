// Skinning as the preview plays it, against a reference written here from
// the format's and the model compiler's rules (the text read back by
// smd_model.h, rotations from the C library, a vertex's links merged,
// sorted, thinned and normalised as the compiler takes them), on a small
// rig and on the shared models with an animation made for their skeletons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fakes.h"
#include "matrices.h"
#include "pass/skinned_mesh.h"
#include "pass/written_triangles.h"
#include "read_file.h"
#include "skeleton/bone_frames.h"
#include "skeleton/pairing.h"
#include "skeleton/skinning.h"
#include "smd_model.h"
#include "smd_reflect.h"

namespace {

using namespace smd_internal;

// ---- the reference -------------------------------------------------------

// The compiler's links: a bone twice counts once, summed; the largest first;
// the smallest dropped while below 1/20; three at most; normalised.
std::vector<std::pair<int, double>> compiler_links(const smd_text::vertex& v, const smd_text::model& m)
{
    std::map<int, double> summed;
    std::vector<int> first_seen;
    for (auto [bone, weight] : v.links) {
        if (bone < 0 || bone >= static_cast<int>(m.names.size()) || m.names[static_cast<size_t>(bone)].empty())
            continue;
        if (!summed.count(bone))
            first_seen.push_back(bone);
        summed[bone] += weight;
    }
    if (v.links.empty() && v.parent >= 0 && v.parent < static_cast<int>(m.names.size()))
        return {{v.parent, 1.0}};
    std::vector<std::pair<int, double>> links;
    for (int bone : first_seen)
        links.push_back({bone, summed[bone]});
    std::stable_sort(links.begin(), links.end(), [](auto a, auto b) { return a.second > b.second; });
    while (links.size() > 1 && links.back().second < 0.05)
        links.pop_back();
    if (links.size() > 3)
        links.resize(3);
    double sum = 0;
    for (auto& link : links)
        sum += link.second;
    for (auto& link : links)
        link.second = sum > 0 ? link.second / sum : 1.0 / static_cast<double>(links.size());
    return links;
}

// The model's bones in frame `f` of `animation`: a bone moves by the
// animation's bone of its name once a frame up to f lists it, else it
// keeps the model's rest values.
std::vector<xform> reference_pose(const smd_text::model& m, const smd_text::model& animation, size_t f)
{
    std::vector<std::array<double, 6>> locals = m.frames[0];
    for (size_t b = 0; b < m.names.size(); ++b) {
        auto lower = [](std::string name) {
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return name;
        };
        // The same name, else the one name that differs only in case.
        auto named = std::find(animation.names.begin(), animation.names.end(), m.names[b]);
        if (named == animation.names.end() &&
            std::count_if(animation.names.begin(), animation.names.end(),
                          [&](const std::string& n) { return lower(n) == lower(m.names[b]); }) == 1)
            named = std::find_if(animation.names.begin(), animation.names.end(),
                                 [&](const std::string& n) { return lower(n) == lower(m.names[b]); });
        if (named == animation.names.end())
            continue;
        auto a = static_cast<size_t>(named - animation.names.begin());
        for (size_t g = 0; g <= f; ++g)
            if (animation.listed[g][a]) {
                locals[b] = animation.frames[f][a];
                break;
            }
    }
    return smd_text::posed(m, locals);
}

struct skinned {
    std::vector<vec3> positions;
    std::vector<vec3> normals;
};

skinned reference_skin(const std::string& model_text, const std::string& animation_text, size_t f)
{
    smd_text::model m = smd_text::read_model(model_text);
    std::vector<xform> rest = smd_text::posed(m, m.frames[0]);
    std::vector<xform> world = reference_pose(m, smd_text::read_model(animation_text), f);
    skinned out;
    for (const smd_text::vertex& v : m.vertices) {
        vec3 p{0, 0, 0}, n{0, 0, 0};
        std::vector<std::pair<int, double>> links = compiler_links(v, m);
        if (links.empty()) {
            p = v.position;
            n = v.normal;
        }
        for (auto [bone, weight] : links) {
            xform move = world[static_cast<size_t>(bone)] * inverse(rest[static_cast<size_t>(bone)]);
            vec3 moved = move_point(move, v.position), turned = move_direction(move, v.normal);
            for (size_t i = 0; i < 3; ++i) {
                p[i] += weight * moved[i];
                n[i] += weight * turned[i];
            }
        }
        out.positions.push_back(p);
        out.normals.push_back(n);
    }
    return out;
}

// ---- the library, as the page's glue calls it ----------------------------

bone_frames_t frames_of(const std::string& text, size_t most)
{
    bone_frames_t frames;
    fake_source_t source{text};
    std::string reason;
    uint64_t line;
    EXPECT_EQ(read_bone_frames(source_of(source), most, &frames, &reason, &line), 0) << reason << " at " << line;
    return frames;
}

struct posed_mesh {
    std::vector<float> positions;
    std::vector<float> normals;
    size_t frames;
};

posed_mesh library_skin(const std::string& model_text, const std::string& animation_text, size_t f,
                        const smd_options_t& options = {})
{
    bone_frames_t model = frames_of(model_text, 1);
    bone_frames_t animation = frames_of(animation_text, SIZE_MAX);
    std::vector<skin_corner_t> corners;
    uint64_t triangles = 0;
    fake_source_t source{model_text};
    EXPECT_EQ(read_skin_corners(source_of(source), options, model, SIZE_MAX, &corners, &triangles), 0);
    EXPECT_EQ(corners.size(), 3 * triangles);
    std::vector<transform_t> rest(model.bones()), world(model.bones());
    pose_bones(model, nullptr, nullptr, 0, rest.data());
    std::vector<int32_t> moved_by = animation_bones(model, animation);
    pose_bones(model, &animation, moved_by.data(), f, world.data());
    std::vector<float> matrices(12 * model.bones());
    skin_matrices(world.data(), rest.data(), model.bones(), matrices.data());
    posed_mesh out{std::vector<float>(3 * corners.size()), std::vector<float>(3 * corners.size()), animation.frames};
    skin_corners(corners.data(), corners.size(), matrices.data(), out.positions.data(), out.normals.data());
    return out;
}

double distance(const float* a, const vec3& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double size_of(const vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// Every frame of the animation: the library's corners where the
// reference's are, to float precision.
void expect_reference_skinning(const std::string& model_text, const std::string& animation_text)
{
    size_t frames = frames_of(animation_text, SIZE_MAX).frames;
    ASSERT_GT(frames, 0u);
    for (size_t f = 0; f < frames; ++f) {
        posed_mesh got = library_skin(model_text, animation_text, f);
        skinned expected = reference_skin(model_text, animation_text, f);
        ASSERT_EQ(got.positions.size(), 3 * expected.positions.size());
        for (size_t c = 0; c < expected.positions.size(); ++c) {
            EXPECT_LE(distance(&got.positions[3 * c], expected.positions[c]), 2e-5 * (1 + size_of(expected.positions[c])))
                << "frame " << f << ", corner " << c;
            EXPECT_LE(distance(&got.normals[3 * c], expected.normals[c]), 2e-5) << "frame " << f << ", corner " << c;
        }
    }
}

// ---- the rig --------------------------------------------------------------

// Two bones, an arm on a root, their rest pose turned and off the origin;
// corners with every kind of links: none, two normalised, two whose sum is
// not one, a bone given twice, a weight below 1/20, an id no node has,
// links of another form.
const std::string rig_nodes = R"(version 1
nodes
  0 "root" -1
  1 "arm" 0
end
skeleton
time 0
)";
const std::string rig = rig_nodes + R"(  0 0.500000 -1.000000 2.000000 0.100000 0.200000 0.300000
  1 3.000000 0.250000 0.000000 0.000000 -0.400000 0.700000
end
triangles
skin
  1 4.0 0.0 2.0 0 0 1 0 0
  0 1.0 1.0 2.0 0 1 0 0 0 2 0 0.3 1 0.7
  1 3.0 -1.0 2.5 1 0 0 0 0 2 0 0.2 1 0.2
skin
  0 2.0 0.5 1.0 0.6 0.8 0 0 0 4 0 0.5 1 0.3 0 0.1 1 0.04
  1 5.0 2.0 -1.0 0 0.6 0.8 0 0 3 1 0.9 0 0.03 0 0.07
  0 0.5 0.5 0.5 0 0 -1 0 0 2 1 0.96 0 0.04
skin
  1 6.0 1.0 1.0 0 0 1 0 0 1 7 1.0
  1 -1.0 2.0 3.0 0 1 0 0 0 2 0 0.5
  1 2.0 -2.0 2.0 1 0 0 0 0 2 1 0.5 0 0.5
end
)";

// Its animation as another file has it: other ids, an extra bone, the root
// named in another case; the second frame leaves the arm out (it keeps the
// first's), the third the root; the fourth turns to the gimbal lock.
const std::string rig_animation = R"(version 1
nodes
  0 "extra" -1
  1 "Root" -1
  2 "arm" 1
end
skeleton
time 0
  1 0.500000 -1.000000 2.000000 0.100000 0.200000 0.300000
  2 3.000000 0.250000 0.000000 0.000000 -0.400000 0.700000
  0 9.000000 9.000000 9.000000 1.000000 1.000000 1.000000
time 1
  1 1.500000 0.000000 2.500000 0.600000 -0.300000 1.100000
time 2
  2 2.000000 1.250000 -0.500000 1.200000 0.400000 -2.000000
time 3
  1 -2.000000 3.000000 0.000000 0.300000 1.570796 -0.800000
  2 3.000000 0.000000 1.000000 -1.000000 0.900000 2.900000
end
)";

TEST(Skinning, TheRigPosedByItsAnimationIsWhereTheReferencePutsIt)
{
    expect_reference_skinning(rig, rig_animation);
}

TEST(Skinning, ABoneTheFirstFrameLeavesOutTakesTheRestPose)
{
    // Only the root in the first frame: the arm rests as the model has it,
    // until the second frame moves it.
    const std::string animation = rig_nodes + R"(  0 0.000000 0.000000 1.000000 0.000000 0.000000 1.000000
time 1
  1 1.000000 2.000000 0.000000 0.500000 0.000000 0.000000
end
)";
    expect_reference_skinning(rig, animation);
    // The rest pose itself, as a one-frame animation: nothing moves.
    posed_mesh rest = library_skin(rig, rig, 0);
    smd_text::model m = smd_text::read_model(rig);
    for (size_t c = 0; c < m.vertices.size(); ++c)
        EXPECT_LE(distance(&rest.positions[3 * c], m.vertices[c].position), 1e-5) << "corner " << c;
}

TEST(Skinning, LinksAreTakenAsTheCompilerTakesThem)
{
    struct link_case {
        std::vector<int32_t> bones;
        std::vector<float> weights;
        std::vector<int32_t> kept_bones;
        std::vector<float> kept_weights;
    };
    const link_case cases[] = {
        {{4}, {1}, {4}, {1}},
        {{1, 2}, {0.25f, 0.75f}, {2, 1}, {0.75f, 0.25f}},
        {{1, 2}, {0.2f, 0.2f}, {1, 2}, {0.5f, 0.5f}},               // equal weights keep their order
        {{3, 5, 3}, {0.3f, 0.4f, 0.3f}, {3, 5}, {0.6f, 0.4f}},      // a bone twice
        {{1, 2, 3}, {0.9f, 0.06f, 0.04f}, {1, 2}, {0.9f / 0.96f, 0.06f / 0.96f}},  // below 1/20 dropped
        {{1, 2, 3, 4}, {0.1f, 0.4f, 0.3f, 0.2f}, {2, 3, 4}, {0.4f / 0.9f, 0.3f / 0.9f, 0.2f / 0.9f}},  // three
        {{6}, {0.01f}, {6}, {1}},                                   // one always stays
        {{1, 2}, {0, 0}, {1}, {1}},                                 // none above 0: one left, all of it
        {{1, 2}, {-0.5f, 0.2f}, {2}, {1}},
    };
    for (const link_case& c : cases) {
        std::vector<int32_t> bones = c.bones;
        std::vector<float> weights = c.weights;
        int kept = balance_links(static_cast<int>(bones.size()), bones.data(), weights.data());
        ASSERT_EQ(kept, static_cast<int>(c.kept_bones.size())) << "links of " << c.bones.size();
        for (int k = 0; k < kept; ++k) {
            EXPECT_EQ(bones[static_cast<size_t>(k)], c.kept_bones[static_cast<size_t>(k)]) << "link " << k;
            EXPECT_NEAR(weights[static_cast<size_t>(k)], c.kept_weights[static_cast<size_t>(k)], 1e-6) << "link " << k;
        }
    }
}

// ---- a mirror's pose against the original's ------------------------------

// Legs on a pelvis, the rest pose symmetric in x = 0 (each _R local the
// mirror of its _L twin's), the mesh not; between the triangles, runs the
// pass drops (two lines) and a run of four (its fourth line writes
// nothing), so that the mirror's triangles are matched to the written ones.
// Its nodes and rest pose, the first frame of the model and of its
// animation.
std::string legs_skeleton(const std::string& right)
{
    return R"(version 1
nodes
  0 "pelvis" -1
  1 "thigh_L" 0
  2 "thigh_)" + right + R"(" 0
  3 "calf_L" 1
  4 "calf_)" + right + R"(" 2
end
skeleton
time 0
  0 0.000000 0.000000 40.000000 0.100000 0.000000 0.000000
  1 5.000000 0.000000 -2.000000 0.100000 0.200000 0.300000
  2 -5.000000 0.000000 -2.000000 0.100000 -0.200000 -0.300000
  3 0.500000 1.000000 -18.000000 0.200000 -0.100000 0.050000
  4 -0.500000 1.000000 -18.000000 0.200000 0.100000 -0.050000
)";
}

std::string legs(const std::string& right)
{
    return legs_skeleton(right) + R"(end
triangles
skin
  3 6.0 1.0 10.0 1 0 0 0 0 2 3 0.6 1 0.4
  1 5.0 2.0 30.0 0 1 0 0 0
  0 1.0 -1.0 38.0 0 0 1 0 0 2 0 0.5 1 0.5
skin
  4 -7.0 0.5 12.0 -1 0 0 0 0
  4 -6.0 -0.5 15.0 0 -1 0 0 0
skin
  2 -4.0 1.0 28.0 0 0 1 0 0 3 2 0.7 4 0.2 0 0.1
  4 -5.5 2.0 8.0 0 1 0 0 0
  0 -2.0 0.0 41.0 0 0 1 0 0
  3 9.0 9.0 9.0 0 0 1 0 0
skin
  1 4.0 -2.0 25.0 1 0 0 0 0 1 1 1.0
  3 5.0 -1.0 5.0 0 0 -1 0 0 2 3 0.9 4 0.1
  2 -3.0 3.0 33.0 0 1 0 0 0
end
)";
}

std::string legs_animation(const std::string& right)
{
    return legs_skeleton(right) + R"(time 1
  0 1.000000 2.000000 39.000000 0.300000 0.200000 0.600000
  1 5.200000 0.300000 -2.100000 -0.500000 0.700000 0.100000
  3 0.400000 1.200000 -17.500000 1.100000 -0.300000 0.400000
time 2
  0 -2.000000 1.000000 41.000000 -0.200000 0.500000 -1.000000
  2 -4.500000 -0.500000 -1.500000 0.800000 -0.600000 0.900000
  4 -0.700000 0.800000 -18.200000 -0.900000 0.200000 -0.700000
end
)";
}

std::string mirrored(const std::string& text, const smd_options_t& options)
{
    std::string output;
    smd_report_t report;
    EXPECT_EQ(reflect_buffer(text.data(), text.size(), &output, options, &report), 0) << report.reason;
    return output;
}

// An animation of `model` mirrored with `options`, `model` its rest pose.
std::string mirrored_animation_of(const std::string& model, const std::string& animation, smd_options_t options)
{
    std::vector<smd_rest_bone_t> rest(smd_max_bones);
    size_t rest_count = 0;
    fake_source_t rest_source{model};
    EXPECT_EQ(read_rest_pose(source_of(rest_source), rest.data(), rest.size(), &rest_count, nullptr), 0);
    options.rest = rest.data();
    options.rest_count = rest_count;
    return mirrored(animation, options);
}

TEST(Skinning, TheMirrorsPoseIsTheMirrorOfTheOriginalsWhereTheSkeletonIsMirrored)
{
    struct mode_case {
        const char* name;
        bool skeleton;
        bool same_skeleton;
        bool coincide;
    };
    const mode_case modes[] = {{"--skeleton", true, false, true},
                               {"--same-skeleton", false, true, true},
                               // The mesh mirrored onto the unmirrored skeleton.
                               {"no option", false, false, false}};
    const std::string model = legs("R");
    for (const mode_case& mode : modes) {
        SCOPED_TRACE(mode.name);
        smd_options_t options;
        options.skeleton = mode.skeleton;
        options.same_skeleton = mode.same_skeleton;
        options.keep_digits = true;
        std::string mirrored_model = mirrored(model, options);
        std::string mirrored_animation = mirrored_animation_of(model, legs_animation("R"), options);
        uint8_t order[3];
        written_corner_order(options, order);
        for (size_t f = 0; f < 3; ++f) {
            posed_mesh original = library_skin(model, legs_animation("R"), f, options);
            posed_mesh mirror = library_skin(mirrored_model, mirrored_animation, f, options);
            ASSERT_EQ(original.positions.size(), 27u);  // the three whole triangles
            ASSERT_EQ(mirror.positions.size(), original.positions.size());
            std::vector<float> distances(9), reflected(27);
            float largest = mirror_distances(original.positions.data(), mirror.positions.data(), 3, 0, order,
                                             distances.data(), reflected.data());
            EXPECT_EQ(*std::max_element(distances.begin(), distances.end()), largest);
            if (mode.coincide) {
                EXPECT_LT(largest, 1e-3) << "frame " << f;
                for (size_t k = 0; k < reflected.size(); ++k)
                    EXPECT_NEAR(reflected[k], mirror.positions[k], 1e-3) << "frame " << f << ", value " << k;
            } else if (f > 0) {
                EXPECT_GT(largest, 1.0) << "frame " << f;
            }
        }
    }
}

// The bones' marks onto the same skeleton: with the legs' names paired,
// every bone stands where its partner's mirror stood; with the right
// leg's names made not to pair, the legs' bones stay on their own sides.
TEST(Skinning, APairLeftOutStandsAwayFromItsPartnersMirror)
{
    for (const char* right : {"R", "X"}) {
        SCOPED_TRACE(right);
        const std::string model = legs(right);
        const std::string animation = legs_animation(right);
        smd_options_t options;
        options.same_skeleton = true;
        bone_frames_t bones = frames_of(model, 1);
        bone_frames_t original = frames_of(animation, SIZE_MAX);
        bone_frames_t mirror = frames_of(mirrored_animation_of(model, animation, options), SIZE_MAX);
        std::vector<std::string_view> names(bones.names.begin(), bones.names.end());
        std::vector<int32_t> pair(names.size());
        pair_bones(names.data(), names.size(), nullptr, 0, pair.data(), nullptr);
        for (size_t f = 0; f < original.frames; ++f) {
            std::vector<transform_t> a(bones.bones()), b(bones.bones());
            std::vector<int32_t> by_a = animation_bones(bones, original), by_b = animation_bones(bones, mirror);
            pose_bones(bones, &original, by_a.data(), f, a.data());
            pose_bones(bones, &mirror, by_b.data(), f, b.data());
            std::vector<float> deviations(bones.bones());
            pair_deviations(a.data(), b.data(), pair.data(), bones.bones(), 0, deviations.data());
            EXPECT_LT(deviations[0], 1e-4) << "the pelvis, frame " << f;
            for (size_t bone = 1; bone < bones.bones(); ++bone) {
                if (std::string(right) == "R")
                    EXPECT_LT(deviations[bone], 1e-4) << bones.names[bone] << ", frame " << f;
                else  // twice the bone's distance from the plane in the rest pose
                    EXPECT_GT(deviations[bone], 0.9) << bones.names[bone] << ", frame " << f;
            }
        }
    }
}

// ---- the shared models ----------------------------------------------------

// Frames for a model's own skeleton: its bones turned and moved a little
// more in each frame.
std::string animation_for(const std::string& model_text, int frames)
{
    smd_text::model m = smd_text::read_model(model_text);
    std::string text = "version 1\nnodes\n";
    for (size_t b = 0; b < m.names.size(); ++b)
        text += "  " + std::to_string(b) + " \"" + m.names[b] + "\" " + std::to_string(m.parents[b]) + "\n";
    text += "end\nskeleton\n";
    for (int f = 0; f < frames; ++f) {
        text += "time " + std::to_string(f) + "\n";
        for (size_t b = 0; b < m.names.size(); ++b) {
            const std::array<double, 6>& rest = m.frames[0][b];
            char line[256];
            std::snprintf(line, sizeof line, "  %zu %.6f %.6f %.6f %.6f %.6f %.6f\n", b, rest[0] + 0.3 * f,
                          rest[1] - 0.2 * f, rest[2] + 0.1 * f, rest[3] + 0.35 * f, rest[4] - 0.25 * f,
                          rest[5] + 0.5 * f);
            text += line;
        }
    }
    return text + "end\n";
}

TEST(Skinning, SharedModelsPosedByAnAnimationOfTheirSkeletons)
{
    const std::filesystem::path folder = SMD_SHARED_MODELS;
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "the shared models are not beside the checkout";
    // Links after the ninth value (holy_grailref), and one extra field
    // that is no links (WusonSMD).
    for (const char* name : {"holy_grailref.smd", "WusonSMD.smd"}) {
        SCOPED_TRACE(name);
        std::string text = read_file((folder / name).string());
        ASSERT_FALSE(text.empty());
        expect_reference_skinning(text, animation_for(text, 4));
    }
}

}  // namespace
