// The whole model mirrored from its script, on the test model: for every
// command, mode and axis, the mirrored model's numbers placed on its own
// bind pose put each thing at the mirror of where the original's put it.
// The reference reads the scripts' words and the meshes' rest lines itself
// and places things as the compiler documents it (bind pose from
// $definebone over the reference mesh, attachments as bone-local frames,
// boxes as corner sets, compiled space through the files' rotation), with
// the plain matrices of tests/support/matrices.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "matrices.h"
#include "model/model.h"
#include "qc_folder.h"

namespace {

using namespace smd_internal;

constexpr double close_enough = 1e-5;

// ---- reading the words ---------------------------------------------------------

using words_t = std::vector<std::string>;

// Each line's words (index: line - 1): blanks between them, quotes taken
// off, `//` and `/* */` comments left out.
std::vector<words_t> script_lines(const std::string& text)
{
    std::vector<words_t> lines(1);
    bool in_comment = false;
    for (size_t at = 0; at < text.size();) {
        char c = text[at];
        if (in_comment) {
            if (text.compare(at, 2, "*/") == 0) {
                in_comment = false;
                at += 2;
            } else {
                lines.resize(lines.size() + (c == '\n'));
                ++at;
            }
        } else if (c == '\n') {
            lines.emplace_back();
            ++at;
        } else if (static_cast<unsigned char>(c) <= ' ') {
            ++at;
        } else if (text.compare(at, 2, "//") == 0 || c == ';' || c == '#') {
            at = std::min(text.find('\n', at), text.size());
        } else if (text.compare(at, 2, "/*") == 0) {
            in_comment = true;
            at += 2;
        } else if (c == '"') {
            size_t end = text.find('"', at + 1);
            lines.back().push_back(text.substr(at + 1, end - at - 1));
            at = end + 1;
        } else {
            size_t end = at;
            while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ')
                ++end;
            lines.back().push_back(text.substr(at, end - at));
            at = end;
        }
    }
    return lines;
}

double number(const std::string& word) { return std::stod(word); }

bool is_number(const std::string& word)
{
    size_t used = 0;
    try {
        std::stod(word, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == word.size();
}

vec3 triple(const words_t& words, size_t at) { return {number(words[at]), number(words[at + 1]), number(words[at + 2])}; }

// The line of the first command `name`, from 1.
size_t line_of(const std::vector<words_t>& lines, const std::string& name, size_t from = 0)
{
    for (size_t k = from; k < lines.size(); ++k)
        if (!lines[k].empty() && lines[k][0] == name)
            return k + 1;
    ADD_FAILURE() << "no " << name;
    return 0;
}

// ---- the compiler's reading ------------------------------------------------------

double radians(double degrees) { return degrees * 3.14159265358979323846 / 180; }

xform qangle_matrix(const vec3& q)
{
    return axis_rotation(2, radians(q[1])) * axis_rotation(1, radians(q[0])) * axis_rotation(0, radians(q[2]));
}

xform placed(const vec3& t, const xform& r) { return translation(t[0], t[1], t[2]) * r; }

xform rotation_part(xform a)
{
    a.at(0, 3) = a.at(1, 3) = a.at(2, 3) = 0;
    return a;
}

vec3 column(const xform& a, size_t j) { return {a.at(0, j), a.at(1, j), a.at(2, j)}; }

double gap(const vec3& a, const vec3& b)
{
    double most = 0;
    for (size_t k = 0; k < 3; ++k)
        most = std::max(most, std::fabs(a[k] - b[k]));
    return most;
}

double gap(const xform& a, const xform& b)
{
    double most = 0;
    for (size_t k = 0; k < 16; ++k)
        most = std::max(most, std::fabs(a.m[k] - b.m[k]));
    return most;
}

// An SMD file's nodes and first frame.
struct smd_rest_t {
    std::vector<std::string> names;
    std::vector<int> parents;
    std::vector<std::array<double, 6>> lines;
};

smd_rest_t read_rest(const std::string& text)
{
    smd_rest_t rest;
    std::istringstream in(text);
    std::string line;
    enum { before, nodes, frame, done } state = before;
    while (state != done && std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "nodes") {
            state = nodes;
        } else if (first == "end") {
            state = state == frame ? done : before;
        } else if (first == "time") {
            state = frame;
        } else if (state == nodes) {
            std::string name;
            int parent = -1;
            words >> std::ws;
            std::getline(words, name, '"');
            std::getline(words, name, '"');
            words >> parent;
            rest.names.push_back(name);
            rest.parents.push_back(parent);
            rest.lines.push_back({});
        } else if (state == frame) {
            auto& values = rest.lines.at(static_cast<size_t>(std::stoi(first)));
            for (double& v : values)
                words >> v;
        }
    }
    return rest;
}

// The bind pose the compiler builds: the reference mesh's first frame
// (times the $scale), each bone of a $definebone line taken from it (in
// pose space: not scaled).
struct pose_t {
    std::map<std::string, xform> world;
    std::map<std::string, std::string> parent;
};

pose_t bind_pose(const std::vector<words_t>& script, const smd_rest_t& mesh, double scale)
{
    std::map<std::string, xform> local;
    pose_t pose;
    for (size_t k = 0; k < mesh.names.size(); ++k) {
        const auto& v = mesh.lines[k];
        local[mesh.names[k]] = placed({v[0] * scale, v[1] * scale, v[2] * scale},
                                      axis_rotation(2, v[5]) * axis_rotation(1, v[4]) * axis_rotation(0, v[3]));
        pose.parent[mesh.names[k]] = mesh.parents[k] < 0 ? "" : mesh.names[static_cast<size_t>(mesh.parents[k])];
    }
    for (const words_t& words : script)
        if (!words.empty() && words[0] == "$definebone") {
            local[words[1]] = placed(triple(words, 3), qangle_matrix(triple(words, 6)));
            pose.parent[words[1]] = words[2];
        }
    for (const auto& [name, transform] : local) {
        xform world = transform;
        for (std::string at = pose.parent[name]; !at.empty(); at = pose.parent[at])
            world = local[at] * world;
        pose.world[name] = world;
    }
    return pose;
}

// The compiler's frame of x_and_z_axes: x normalised, z made normal to it.
xform axes_frame(const vec3& x_axis, const vec3& z_axis)
{
    vec3 x = x_axis, z = z_axis;
    auto normalise = [](vec3& v) {
        double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (double& c : v)
            c /= n;
    };
    normalise(x);
    double along = z[0] * x[0] + z[1] * x[1] + z[2] * x[2];
    for (size_t k = 0; k < 3; ++k)
        z[k] -= along * x[k];
    normalise(z);
    vec3 y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    xform f;
    for (size_t i = 0; i < 3; ++i) {
        f.at(i, 0) = x[i];
        f.at(i, 1) = y[i];
        f.at(i, 2) = z[i];
    }
    return f;
}

// ---- the model, mirrored -----------------------------------------------------------

enum class mode_t_ { skeleton, same_skeleton, plain };
const char* const mode_names[] = {"--skeleton", "--same-skeleton", "no skeleton option"};

smd_options_t options_of(mode_t_ mode, int axis)
{
    smd_options_t options;
    options.axis = static_cast<smd_axis_t>(axis);
    options.skeleton = mode == mode_t_::skeleton;
    options.same_skeleton = mode == mode_t_::same_skeleton;
    options.workers = 1;
    return options;
}

// One side of the comparison: a model's scripts, its bind pose and what
// compiles it.
struct side_t {
    std::vector<words_t> lines;  // the main script
    pose_t pose;
    double scale = 1;
    xform r0;  // the turn of its animations ($origin's fourth value + 90 about z)
};

side_t side_of(const std::map<std::string, std::string>& files)
{
    side_t side;
    side.lines = script_lines(files.at("model.qc"));
    side.scale = number(side.lines[line_of(side.lines, "$scale") - 1][1]);
    const words_t& origin = side.lines[line_of(side.lines, "$origin") - 1];
    side.r0 = axis_rotation(2, radians(number(origin[4]) + 90));
    side.pose = bind_pose(side.lines, read_rest(files.at("meshes/body.smd")), side.scale);
    return side;
}

struct mirrored_t {
    memory_folder_t folder{files_under(SMD_TEST_DATA "/qc/model")};
    memory_model_t memory{folder};
    model_plan_t plan;
    int result = -1;

    explicit mirrored_t(const smd_options_t& options)
    {
        result = mirror_model(memory.io, "model.qc", options, nullptr, nullptr, &plan);
    }
};

// Where an attachment is in pose space: its frame, as the compiler builds
// it from its words, on its bone.
xform attachment_frame(const side_t& side, const words_t& words)
{
    vec3 position = triple(words, 3);
    bool absolute = false;
    xform frame;
    for (size_t k = 6; k < words.size(); ++k) {
        if (words[k] == "absolute") {
            absolute = true;
            frame = inverse(side.r0);
        } else if (words[k] == "rotate") {
            vec3 q{0, 0, 0};
            for (size_t n = 0; n < 3 && k + 1 < words.size() && is_number(words[k + 1]); ++n)
                q[n] = number(words[++k]);
            frame = qangle_matrix(q);
        } else if (words[k] == "x_and_z_axes") {
            frame = axes_frame(triple(words, k + 1), triple(words, k + 4));
            k += 6;
        }
    }
    if (absolute)
        return placed(position, frame);
    for (double& c : position)
        c *= side.scale;
    return side.pose.world.at(words[2]) * placed(position, frame);
}

// A box's corners in pose space, on its bone.
std::vector<vec3> box_corners(const xform& on, double scale, const vec3& mins, const vec3& maxs)
{
    std::vector<vec3> corners;
    for (int corner = 0; corner < 8; ++corner) {
        vec3 c;
        for (size_t k = 0; k < 3; ++k)
            c[k] = ((corner >> k & 1) != 0 ? maxs[k] : mins[k]) * scale;
        corners.push_back(move_point(on, c));
    }
    return corners;
}

bool same_points(std::vector<vec3> a, std::vector<vec3> b)
{
    auto before = [](const vec3& p, const vec3& q) {
        for (size_t k = 0; k < 3; ++k)
            if (std::fabs(p[k] - q[k]) > close_enough)
                return p[k] < q[k];
        return false;
    };
    std::sort(a.begin(), a.end(), before);
    std::sort(b.begin(), b.end(), before);
    for (size_t k = 0; k < a.size(); ++k)
        if (gap(a[k], b[k]) > close_enough)
            return false;
    return a.size() == b.size();
}

// The game's side of a point of pose space: its left is R0^T·y.
int side_of_point(const side_t& side, const vec3& p)
{
    vec3 left = move_direction(inverse(side.r0), {0, 1, 0});
    double along = left[0] * p[0] + left[1] * p[1] + left[2] * p[2];
    return along > 1e-6 ? 1 : along < -1e-6 ? -1 : 0;
}

struct case_t {
    mode_t_ mode;
    int axis;
};

std::string label(const case_t& c)
{
    return std::string(mode_names[static_cast<int>(c.mode)]) + " --axis " + "xyz"[c.axis];
}

const case_t every_case[] = {{mode_t_::skeleton, 0},      {mode_t_::skeleton, 1},      {mode_t_::skeleton, 2},
                             {mode_t_::same_skeleton, 0}, {mode_t_::same_skeleton, 1}, {mode_t_::same_skeleton, 2},
                             {mode_t_::plain, 0},         {mode_t_::plain, 1},         {mode_t_::plain, 2}};

TEST(ModelMirror, EveryThingOfTheScriptLandsAtTheMirrorOfTheOriginal)
{
    for (const case_t& c : every_case) {
        SCOPED_TRACE(label(c));
        mirrored_t run(options_of(c.mode, c.axis));
        ASSERT_EQ(run.result, 0) << run.plan.report.reason;
        const side_t before = side_of(run.folder.files);
        const side_t after = side_of(run.memory.outputs);
        const xform s = reflection(c.axis);
        const xform m_c = before.r0 * s * inverse(before.r0);
        bool skeleton = c.mode == mode_t_::skeleton;

        // The bind pose: mirrored bone by bone under --skeleton, else kept.
        for (const auto& [name, world] : before.pose.world)
            EXPECT_LT(gap(after.pose.world.at(name), skeleton ? s * world * s : world), close_enough) << name;

        for (size_t k = 0; k < before.lines.size(); ++k) {
            const words_t& was = before.lines[k];
            const words_t& now = after.lines[k];
            // A macro's body is no command of its own (its call is left, and said).
            if (was.empty() || std::any_of(was.begin() + 1, was.end(), [](const std::string& w) {
                    return w.find('$') != std::string::npos;
                }))
                continue;
            SCOPED_TRACE("model.qc line " + std::to_string(k + 1) + ": " + was[0]);
            const std::string& command = was[0];
            if (command == "$attachment" || command == "$hbox") {
                // Onto the same skeleton a thing on a side's bone is written
                // on the other side's; otherwise on its own bone.
                std::string partner = was[2];
                if (c.mode == mode_t_::same_skeleton && partner.size() > 2 && partner[partner.size() - 2] == '_')
                    partner.back() = partner.back() == 'L' ? 'R' : partner.back() == 'R' ? 'L' : partner.back();
                EXPECT_EQ(now[2], partner);
            }
            if (command == "$attachment") {
                xform old_frame = attachment_frame(before, was), new_frame = attachment_frame(after, now);
                // Forward (x) and up (z) along the mirrors of the original's.
                EXPECT_LT(gap(column(new_frame, 3), move_point(s, column(old_frame, 3))), close_enough);
                EXPECT_LT(gap(column(new_frame, 0), move_direction(s, column(old_frame, 0))), close_enough);
                EXPECT_LT(gap(column(new_frame, 2), move_direction(s, column(old_frame, 2))), close_enough);
            } else if (command == "$hbox") {
                const xform& on_before = before.pose.world.at(was[2]);
                const xform& on_after = after.pose.world.at(now[2]);
                std::vector<vec3> old_corners = box_corners(on_before, before.scale, triple(was, 3), triple(was, 6));
                std::vector<vec3> mirrored;
                for (const vec3& corner : old_corners)
                    mirrored.push_back(move_point(s, corner));
                std::vector<vec3> new_corners = box_corners(on_after, after.scale, triple(now, 3), triple(now, 6));
                // Exact where the bone's frames meet at right angles; else the
                // smallest box on the new bone that holds the mirror.
                if (!same_points(new_corners, mirrored)) {
                    vec3 low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
                    for (const vec3& p : mirrored) {
                        vec3 local = move_point(inverse(on_after), p);
                        for (size_t a = 0; a < 3; ++a) {
                            low[a] = std::min(low[a], local[a] / after.scale);
                            high[a] = std::max(high[a], local[a] / after.scale);
                        }
                    }
                    EXPECT_LT(gap(triple(now, 3), low), close_enough);
                    EXPECT_LT(gap(triple(now, 6), high), close_enough);
                    EXPECT_NE(run.plan.report.warnings.find("boxes made larger"), std::string::npos);
                }
                // A box that lands on the other side takes the other side's group.
                vec3 centre_before{0, 0, 0}, centre_after{0, 0, 0};
                for (size_t n = 0; n < 8; ++n)
                    for (size_t a = 0; a < 3; ++a) {
                        centre_before[a] += old_corners[n][a] / 8;
                        centre_after[a] += new_corners[n][a] / 8;
                    }
                bool crossed = side_of_point(before, centre_before) * side_of_point(after, centre_after) < 0;
                const std::map<std::string, std::string> other_side{{"4", "5"}, {"5", "4"}, {"6", "7"}, {"7", "6"}};
                EXPECT_EQ(now[1], crossed && other_side.count(was[1]) ? other_side.at(was[1]) : was[1]);
            } else if (command == "$bbox" || command == "$cbox") {
                std::vector<vec3> old_corners = box_corners(m_c, 1, triple(was, 1), triple(was, 4));
                EXPECT_TRUE(same_points(box_corners(xform{}, 1, triple(now, 1), triple(now, 4)), old_corners));
            } else if (command == "$eyeposition" || command == "$illumposition") {
                // Stored turned, Rz(90)·v, in compiled space.
                xform turned = axis_rotation(2, radians(90));
                EXPECT_LT(gap(move_point(turned, triple(now, 1)), move_point(m_c * turned, triple(was, 1))),
                          close_enough);
            } else if (command == "$ikchain") {
                vec3 knee_before = move_direction(before.pose.world.at(was[2]), triple(was, 4));
                vec3 knee_after = move_direction(after.pose.world.at(now[2]), triple(now, 4));
                EXPECT_LT(gap(knee_after, skeleton ? move_direction(s, knee_before) : knee_before), close_enough);
            } else if (!skeleton && (command == "$definebone" || command == "$jointconstrain" ||
                                     command == "yaw_constraint" || command == "pitch_constraint")) {
                // The skeleton as it was: so are its bones' own numbers.
                EXPECT_EQ(now, was);
            } else if (command == "$definebone") {
                // The mirrored reference mesh's rest line, in slot order.
                smd_rest_t mesh = read_rest(run.memory.outputs.at("meshes/body.smd"));
                size_t bone = static_cast<size_t>(
                    std::find(mesh.names.begin(), mesh.names.end(), now[1]) - mesh.names.begin());
                ASSERT_LT(bone, mesh.names.size());
                const auto& rest = mesh.lines[bone];
                vec3 position = triple(now, 3), angles = triple(now, 6);
                for (size_t a = 0; a < 3; ++a)
                    EXPECT_NEAR(position[a] / after.scale, rest[a], 1e-6) << a;
                EXPECT_NEAR(radians(angles[2]), rest[3], 1e-6);
                EXPECT_NEAR(radians(angles[0]), rest[4], 1e-6);
                EXPECT_NEAR(radians(angles[1]), rest[5], 1e-6);
            }
        }
    }
}

// Every file a place in the compiled model: a root placed by its file's
// rotation and offset, R·(s·p − o). The mirrored files compile to the
// mirror of the original: R'·S = M_c·R and R'·(s·S·p − o') = M_c·R·(s·p − o).
TEST(ModelMirror, AnimationsAreTurnedAndOffsetSoThatTheyCompileToTheMirror)
{
    for (const case_t& c : every_case) {
        SCOPED_TRACE(label(c));
        mirrored_t run(options_of(c.mode, c.axis));
        ASSERT_EQ(run.result, 0);
        const side_t before = side_of(run.folder.files);
        const side_t after = side_of(run.memory.outputs);
        const xform s = reflection(c.axis);
        const xform m_c = before.r0 * s * inverse(before.r0);
        // walk: the $origin in force; a_idle: its own origin; run: its own turn.
        auto placement = [&](const side_t& side, const std::string& animation, xform* r, vec3* o) {
            const words_t& origin = side.lines[line_of(side.lines, "$origin") - 1];
            *o = triple(origin, 1);
            *r = side.r0;
            for (size_t k = 0; k < side.lines.size(); ++k) {
                const words_t& words = side.lines[k];
                if (animation == "a_idle" && words.size() > 2 && words[1] == "a_idle")
                    *o = triple(words, static_cast<size_t>(std::find(words.begin(), words.end(), "origin") - words.begin()) + 1);
                if (animation == "run" && !words.empty() && words[0] == "rotate")
                    *r = axis_rotation(2, radians(number(words[1]) + 90));
            }
        };
        for (const char* animation : {"walk", "a_idle", "run"}) {
            SCOPED_TRACE(animation);
            xform r, r_new;
            vec3 o, o_new;
            placement(before, animation, &r, &o);
            placement(after, animation, &r_new, &o_new);
            EXPECT_LT(gap(rotation_part(r_new * s), rotation_part(m_c * r)), 1e-9);
            for (const vec3& p : {vec3{1, 2, 3}, vec3{-4, 0.5, 2}}) {
                vec3 was, now, mirrored = move_point(s, p);
                for (size_t a = 0; a < 3; ++a) {
                    was[a] = before.scale * p[a] - o[a];
                    now[a] = after.scale * mirrored[a] - o_new[a];
                }
                EXPECT_LT(gap(move_point(r_new, now), move_point(m_c * r, was)), close_enough);
            }
        }
    }
}

// Limits about a bone's local axes, under --skeleton: the mirrored bone
// S·W·S turned by a limit's end must be the mirror of the original turned
// by one of its ends.
TEST(ModelMirror, LimitsAboutABonesAxesAreTheMirrorsOfTheOriginals)
{
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(std::string("axis ") + "xyz"[axis]);
        mirrored_t run(options_of(mode_t_::skeleton, axis));
        ASSERT_EQ(run.result, 0);
        const side_t before = side_of(run.folder.files);
        const side_t after = side_of(run.memory.outputs);
        const xform s = reflection(axis);
        // A joint's child turned about local x, y or z; a jiggle bone's tip
        // (along local z) turned toward +x (yaw) or +y (pitch).
        auto ends = [](const words_t& words, size_t at, int about, bool tip) {
            std::vector<xform> turned;
            for (size_t k = at; k < at + 2; ++k) {
                double angle = radians(number(words[k]));
                turned.push_back(tip ? axis_rotation(about, about == 0 ? -angle : angle) : axis_rotation(about, angle));
            }
            return turned;
        };
        for (size_t k = 0; k < before.lines.size(); ++k) {
            const words_t& was = before.lines[k];
            const words_t& now = after.lines[k];
            if (was.empty())
                continue;
            int about = -1;
            size_t at = 0;
            bool tip = false;
            if (was[0] == "$jointconstrain") {
                about = was[2][0] - 'x';
                at = 4;
            } else if (was[0] == "yaw_constraint" || was[0] == "pitch_constraint") {
                about = was[0] == "yaw_constraint" ? 1 : 0;
                at = 1;
                tip = true;
            } else {
                continue;
            }
            SCOPED_TRACE("model.qc line " + std::to_string(k + 1));
            if (tip && axis == 2) {
                // The tip would point back: left as it was, and said.
                EXPECT_EQ(now, was);
                EXPECT_NE(run.plan.report.warnings.find("jiggle bones cannot be mirrored in z"), std::string::npos);
                continue;
            }
            std::vector<xform> old_ends = ends(was, at, about, tip), new_ends = ends(now, at, about, tip);
            ASSERT_EQ(new_ends.size(), 2u);
            for (const xform& end : old_ends) {
                xform mirrored = s * end * s;
                double nearest = std::min(gap(mirrored, new_ends[0]), gap(mirrored, new_ends[1]));
                EXPECT_LT(nearest, close_enough);
            }
            EXPECT_LE(number(now[at]), number(now[at + 1]));
        }
    }
}

}  // namespace
