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
#include <cctype>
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

xform placed(const vec3& t, const xform& r) { return translation(t[0], t[1], t[2]) * r; }

xform rotation_part(xform a)
{
    a.at(0, 3) = a.at(1, 3) = a.at(2, 3) = 0;
    return a;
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

namespace {

// A script's text cut into lines (their ends kept) and each line into its
// runs of blanks and of other bytes.
std::vector<std::vector<std::string>> runs_of_lines(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        std::vector<std::string> runs;
        for (size_t k = at; k < end;) {
            bool blank = static_cast<unsigned char>(text[k]) <= ' ';
            size_t run_end = k;
            while (run_end < end && (static_cast<unsigned char>(text[run_end]) <= ' ') == blank)
                ++run_end;
            runs.push_back(text.substr(k, run_end - k));
            k = run_end;
        }
        lines.push_back(runs);
        at = end;
    }
    return lines;
}

bool is_number_run(std::string run)
{
    if (run.size() >= 2 && run.front() == '"' && run.back() == '"')
        run = run.substr(1, run.size() - 2);
    return is_number(run);
}

// The scripts as they were but for numbers, bone names (onto the same
// skeleton: a side's for the other's) and words put at a line's end or
// after a `rotate`'s numbers.
TEST(ModelMirror, TheScriptsBytesStayButForTheirNumbers)
{
    for (const case_t& c : every_case) {
        SCOPED_TRACE(label(c));
        mirrored_t run(options_of(c.mode, c.axis));
        ASSERT_EQ(run.result, 0);
        for (const char* script : {"model.qc", "Setup.qci"}) {
            SCOPED_TRACE(script);
            auto was = runs_of_lines(run.folder.files.at(script));
            auto now = runs_of_lines(run.memory.outputs.at(script));
            ASSERT_EQ(now.size(), was.size());
            for (size_t k = 0; k < was.size(); ++k) {
                SCOPED_TRACE("line " + std::to_string(k + 1));
                const auto& old_runs = was[k];
                const auto& new_runs = now[k];
                ASSERT_GE(new_runs.size(), old_runs.size());
                // The line's end and the blanks before it are the old line's.
                EXPECT_EQ(new_runs.back(), old_runs.back());
                for (size_t r = 0; r + 1 < old_runs.size(); ++r) {
                    if (old_runs[r] == new_runs[r])
                        continue;
                    bool numbers = is_number_run(old_runs[r]) && is_number_run(new_runs[r]);
                    bool partners = c.mode == mode_t_::same_skeleton && old_runs[r].find("arm_") != std::string::npos;
                    EXPECT_TRUE(numbers || partners) << old_runs[r] << " -> " << new_runs[r];
                }
                // Words put in: `rotate` and its three numbers.
                std::string put_in;
                for (size_t r = old_runs.size() - 1; r + 1 < new_runs.size(); ++r)
                    put_in += new_runs[r];
                if (!put_in.empty()) {
                    EXPECT_TRUE(put_in.rfind(" rotate ", 0) == 0 || is_number_run(put_in.substr(1))) << put_in;
                }
            }
        }
        // A macro's numbers stay in its text, and are said.
        EXPECT_NE(run.plan.report.warnings.find("a macro or a variable makes"), std::string::npos);
        EXPECT_NE(run.plan.report.warnings.find("model.qc line 14"), std::string::npos);
    }
}

// Mirrored twice, the script gives back its numbers: sign changes exactly,
// others within 1e-4; a `rotate` put in by the first comes back as the
// frame the compiler would have made without it.
TEST(ModelMirror, AScriptMirroredTwiceGivesBackItsNumbers)
{
    for (const case_t& c : every_case) {
        SCOPED_TRACE(label(c));
        mirrored_t once(options_of(c.mode, c.axis));
        ASSERT_EQ(once.result, 0);
        memory_folder_t mirror(once.memory.outputs);
        memory_model_t twice(mirror);
        model_plan_t plan;
        ASSERT_EQ(mirror_model(twice.io, "model.qc", options_of(c.mode, c.axis), nullptr, nullptr, &plan), 0);
        // A box made larger to hold its mirror holds more than the original:
        // the lines its warning names.
        std::set<size_t> enlarged;
        size_t said = once.plan.report.warnings.find("boxes made larger");
        if (said != std::string::npos) {
            std::istringstream lines(once.plan.report.warnings.substr(
                said, once.plan.report.warnings.find('\n', said) - said));
            for (std::string word; lines >> word;)
                if (!word.empty() && std::isdigit(static_cast<unsigned char>(word[0])))
                    enlarged.insert(std::stoul(word));
        }
        for (const char* script : {"model.qc", "Setup.qci"}) {
            auto was = script_lines(once.folder.files.at(script));
            auto back = script_lines(twice.outputs.at(script));
            ASSERT_EQ(back.size(), was.size());
            for (size_t k = 0; k < was.size(); ++k) {
                SCOPED_TRACE(std::string(script) + " line " + std::to_string(k + 1));
                ASSERT_GE(back[k].size(), was[k].size());
                if (!was[k].empty() && was[k][0] == "$hbox" && enlarged.count(k + 1))
                    continue;
                for (size_t w = 0; w < was[k].size(); ++w) {
                    if (!is_number(was[k][w]) || was[k][w] == back[k][w]) {
                        EXPECT_EQ(back[k][w], was[k][w]);
                        continue;
                    }
                    ASSERT_TRUE(is_number(back[k][w])) << back[k][w];
                    double a = number(was[k][w]), b = number(back[k][w]);
                    EXPECT_NEAR(b, a, 1e-4 * std::max(1.0, std::fabs(a))) << was[k][w] << " -> " << back[k][w];
                    if (a != 0) {
                        EXPECT_NE(a, -b) << "a sign changed on its text comes back on its text";
                    }
                }
                if (back[k].size() > was[k].size()) {
                    ASSERT_EQ(back[k].size(), was[k].size() + 4);
                    EXPECT_EQ(back[k][was[k].size()], "rotate");
                    xform frame = qangle_matrix(triple(back[k], was[k].size() + 1));
                    side_t side = side_of(once.folder.files);
                    EXPECT_LT(gap(frame, inverse(side.r0)), close_enough);
                }
            }
        }
    }
}

// What cannot be mirrored is a failure of that file alone, named with the
// script's line that names it; the rest of the model is written.
TEST(ModelMirror, AFileThatCannotBeMirroredFailsAloneNamedWithItsLine)
{
    std::map<std::string, std::string> files = files_under(SMD_TEST_DATA "/qc/model");
    files["model.qc"] += "$sequence \"gone\" \"anims/gone\"\n"        // line 50: no such file
                         "$sequence \"jump\" \"anims/jump\"\n"        // 51: its .dmx comes before its .smd
                         "$sequence \"kick\" \"anims/Kick.smd\"\n";  // 52: two files of that name
    files["anims/jump.dmx"] = "<!-- dmx encoding binary 2 format model 1 -->\n";
    files["anims/jump.smd"] = files.at("anims/idle.smd");
    files["anims/kick.smd"] = files.at("anims/idle.smd");
    files["anims/KICK.smd"] = files.at("anims/idle.smd");
    memory_folder_t folder(files);
    memory_model_t memory(folder);
    model_plan_t plan;
    EXPECT_EQ(mirror_model(memory.io, "model.qc", options_of(mode_t_::skeleton, 0), nullptr, nullptr, &plan), -1);
    EXPECT_EQ(plan.report.failed, 3u);
    struct refusal_t {
        const char* path;
        uint32_t line;
        smd_error_t error;
        const char* reason;
    };
    const refusal_t refusals[] = {
        {"anims/gone", 50, smd_error_t::input_open, ""},
        {"anims/jump.dmx", 51, smd_error_t::model_file, "a .dmx file, which the tool cannot mirror"},
        {"anims/kick.smd", 52, smd_error_t::model_file, "whose names differ only in case"},
    };
    for (const refusal_t& refusal : refusals) {
        SCOPED_TRACE(refusal.path);
        auto file = std::find_if(plan.report.files.begin(), plan.report.files.end(), [&](const smd_model_file_t& f) {
            return lower_case(f.path).rfind(refusal.path, 0) == 0;
        });
        ASSERT_NE(file, plan.report.files.end());
        EXPECT_EQ(file->result, -1);
        EXPECT_EQ(file->report.error, refusal.error);
        EXPECT_EQ(file->named_in, "model.qc");
        EXPECT_EQ(file->named_line, refusal.line);
        EXPECT_NE(file->report.reason.find(refusal.reason), std::string::npos) << file->report.reason;
        EXPECT_EQ(memory.outputs.count(file->path), 0u);
    }
    // Every other file, and the scripts, written.
    for (const char* written : {"model.qc", "Setup.qci", "meshes/body.smd", "anims/run_b.smd", "phys.smd"})
        EXPECT_EQ(memory.outputs.count(written), 1u) << written;
}

// Onto the same skeleton, every file takes the $definebone lines as its
// rest pose (in its own numbers: over the scale the compiler puts on it);
// a reference mesh whose first frame differs from them is said.
TEST(ModelMirror, TheSameSkeletonRestsOnTheDefineboneLines)
{
    std::map<std::string, std::string> files = files_under(SMD_TEST_DATA "/qc/model");
    // arm_L's rest line moved off its $definebone.
    std::string& body = files["meshes/body.smd"];
    body.replace(body.find("2 2.000000 0.750000"), 19, "2 2.100000 0.750000");
    memory_folder_t folder(files);
    memory_model_t memory(folder);
    model_plan_t plan;
    smd_options_t options = options_of(mode_t_::same_skeleton, 0);
    ASSERT_EQ(mirror_model(memory.io, "model.qc", options, nullptr, nullptr, &plan), 0);
    EXPECT_NE(plan.report.warnings.find("meshes/body.smd's first frame differs from $definebone for 1 bone, the "
                                        "first \"arm_L\" (model.qc line 37)"),
              std::string::npos)
        << plan.report.warnings;
    // The $definebone lines in the numbers of a file scaled by 2 (the
    // animations) and by 3 (arms.smd, its own scale).
    for (const auto& [path, scale] : {std::pair("anims/walk.smd", 2.0), std::pair("meshes/arms.smd", 3.0)}) {
        SCOPED_TRACE(path);
        std::vector<words_t> lines = script_lines(files.at("model.qc"));
        std::vector<smd_rest_bone_t> rest;
        for (const char* name : {"root", "hand", "arm_L", "arm_R"}) {
            const words_t* defined = nullptr;
            for (const words_t& words : lines)
                if (words.size() > 1 && words[0] == "$definebone" && words[1] == name)
                    defined = &words;
            ASSERT_TRUE(defined);
            smd_rest_bone_t bone{};
            std::snprintf(bone.name, sizeof bone.name, "%s", name);
            bone.parent = std::string(name) == "root" ? -1 : 0;
            bone.posed = true;
            vec3 position = triple(*defined, 3), angles = triple(*defined, 6);
            for (size_t a = 0; a < 3; ++a)
                bone.position[a] = position[a] / scale;
            bone.rotation[0] = radians(angles[2]);
            bone.rotation[1] = radians(angles[0]);
            bone.rotation[2] = radians(angles[1]);
            rest.push_back(bone);
        }
        smd_options_t with_rest = options;
        with_rest.rest = rest.data();
        with_rest.rest_count = rest.size();
        std::string want;
        const std::string& input = files.at(path);
        ASSERT_EQ(reflect_buffer(input.data(), input.size(), &want, with_rest), 0);
        EXPECT_EQ(memory.outputs.at(path), want);
    }
}

}  // namespace

namespace {

// What the script itself makes impossible refuses the whole model, and
// nothing is written: a negative scale (a mirror of its own), a turn no
// number of the script can say (a file whose $upaxis takes the mirror
// plane out of the model's).
TEST(ModelMirror, AScriptThatCannotBeMirroredRefusesTheModelWhole)
{
    struct refusal_t {
        const char* added;  // at the script's end
        int axis;
        uint32_t line;
        const char* reason;
    };
    const refusal_t refusals[] = {
        {"$scale -0.5\n$sequence \"shrunk\" \"anims/idle\"\n", 0, 50, "$scale -0.5 mirrors or flattens the model itself"},
        {"$upaxis y\n$sequence \"tilt\" \"anims/idle\" rotate 10\n", 2, 51, "no turn of this command places the mirror"},
    };
    for (const refusal_t& refusal : refusals) {
        SCOPED_TRACE(refusal.added);
        std::map<std::string, std::string> files = files_under(SMD_TEST_DATA "/qc/model");
        files["model.qc"] += refusal.added;
        memory_folder_t folder(files);
        memory_model_t memory(folder);
        model_plan_t plan;
        EXPECT_EQ(mirror_model(memory.io, "model.qc", options_of(mode_t_::skeleton, refusal.axis), nullptr, nullptr,
                               &plan),
                  -1);
        EXPECT_EQ(plan.report.error, smd_error_t::model_script);
        EXPECT_NE(plan.report.reason.find(refusal.reason), std::string::npos) << plan.report.reason;
        EXPECT_EQ(plan.report.error_file, "model.qc");
        EXPECT_EQ(plan.report.error_line, refusal.line);
        EXPECT_TRUE(memory.outputs.empty());
    }
}

}  // namespace
