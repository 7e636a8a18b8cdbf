// The preview's poses, as the page's worker calls them: a model and its
// mirror read once (their bones, their rest pose, the corners of the
// triangles the pass writes, with their links), an animation on each, and
// then, frame by frame, both skinned by the library's one formula, the
// bones posed, and how far the mirror's pose stands from the mirror of the
// original's. Side 0 is the original, side 1 its mirror.
#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "folder.h"
#include "model/commands.h"
#include "model/resolve.h"
#include "model/script.h"
#include "pass/skinned_mesh.h"
#include "pass/written_triangles.h"
#include "skeleton/bone_frames.h"
#include "skeleton/compiled.h"
#include "skeleton/pairing.h"
#include "skeleton/skinning.h"
#include "json.h"
#include "smd_reflect.h"

// The options the glue set last (glue.cpp).
const smd_options_t& web_options_set();

namespace {

using namespace smd_internal;

struct side_t {
    bone_frames_t model;  // the mesh file's bones; its first frame the rest pose
    std::vector<transform_t> rest;
    std::vector<skin_corner_t> corners;
    uint64_t triangles = 0;
    bone_frames_t animation;
    bool animated = false;
    std::vector<int32_t> moved_by;
    std::vector<transform_t> worlds;
    std::vector<float> matrices;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> bone_worlds;  // 12 floats a bone: its rotation and position (put_matrix_rows)
};

side_t sides[2];
std::vector<float> distances;
std::vector<float> reflected;
// Bones by the original's index: each one's partner, whether it belongs to
// a side (paired, or named for a side), how far the mirror's stands from
// its partner's mirror, and the distance past which that is marked.
std::vector<int32_t> pairs;
std::vector<uint8_t> sided;
std::vector<float> deviations;
float mark_tolerance = 0;
std::string json;

int axis() { return static_cast<int>(web_options_set().axis); }

void pose_side(side_t& side, size_t frame, bool with_normals)
{
    const size_t bones = side.model.bones();
    side.worlds.resize(bones);
    side.matrices.resize(12 * bones);
    pose_bones(side.model, side.animated ? &side.animation : nullptr, side.moved_by.data(), frame, side.worlds.data());
    skin_matrices(side.worlds.data(), side.rest.data(), bones, side.matrices.data());
    side.positions.resize(3 * side.corners.size());
    side.normals.resize(with_normals ? 3 * side.corners.size() : 0);
    skin_corners(side.corners.data(), side.corners.size(), side.matrices.data(), side.positions.data(),
                 with_normals ? side.normals.data() : nullptr);
}

// The mirror's corners against the mirror of the original's, for the
// triangles both have.
float difference(float* distances_out, float* reflected_out)
{
    uint8_t order[3];
    written_corner_order(web_options_set(), order);
    size_t triangles = std::min(sides[0].corners.size(), sides[1].corners.size()) / 3;
    return mirror_distances(sides[0].positions.data(), sides[1].positions.data(), triangles, axis(), order,
                            distances_out, reflected_out);
}

// The bones' pairs, as the mirror onto the same skeleton pairs them (the
// pairs given among the options included), and the tolerance of a mark: a
// thousandth of the rest skeleton's largest extent.
void pair_original()
{
    const side_t& original = sides[0];
    const size_t bones = original.model.bones();
    std::vector<std::string_view> names(original.model.names.begin(), original.model.names.end());
    std::vector<given_pair_t> given = given_pairs(web_options_set());
    pairs.assign(bones, 0);
    pair_bones(names.data(), bones, given.data(), given.size(), pairs.data(), nullptr);
    sided.assign(bones, 0);
    for (size_t b = 0; b < bones; ++b)
        sided[b] = pairs[b] != static_cast<int32_t>(b) || !side_tokens(names[b]).empty();
    double low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const transform_t& rest : original.rest)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], rest.t[k]);
            high[k] = std::max(high[k], rest.t[k]);
        }
    double extent = 0;
    for (int k = 0; k < 3 && bones > 0; ++k)
        extent = std::max(extent, high[k] - low[k]);
    mark_tolerance = static_cast<float>(std::max(1e-3 * extent, 1e-5));
}

// ---- the model's .qc: its sequences, attachments and hit boxes ----------

// The numbers of a part of a command, as doubles (a word that is no number 0).
std::vector<double> numbers_of(const number_command_t& command, part_t which)
{
    std::vector<double> values;
    if (const number_part_t* part = find_part(command, which))
        for (const number_t& n : part->numbers)
            values.push_back(n.value);
    return values;
}

// A rotation from x_and_z_axes' two vectors: x along the first, z the
// second made square to it, y = z × x.
void axes_rotation(const double x[3], const double z[3], double r[9])
{
    auto unit = [](double v[3]) {
        double size = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int k = 0; k < 3 && size > 0; ++k)
            v[k] /= size;
    };
    double ex[3] = {x[0], x[1], x[2]}, ez[3] = {z[0], z[1], z[2]};
    unit(ex);
    double along = ez[0] * ex[0] + ez[1] * ex[1] + ez[2] * ex[2];
    for (int k = 0; k < 3; ++k)
        ez[k] -= along * ex[k];
    unit(ez);
    const double ey[3] = {ez[1] * ex[2] - ez[2] * ex[1], ez[2] * ex[0] - ez[0] * ex[2], ez[0] * ex[1] - ez[1] * ex[0]};
    for (int i = 0; i < 3; ++i) {
        r[3 * i] = ex[i];
        r[3 * i + 1] = ey[i];
        r[3 * i + 2] = ez[i];
    }
}

// An attachment's frame on its bone in SMD space: T(position)·orientation,
// taken back into the bone's rest frame where it is absolute (pose space).
transform_t attachment_local(const attachment_t& a, const transform_t& bone_rest)
{
    transform_t local = identity_transform;
    if (a.frame == attachment_frame_t::rotate)
        qangle_rotation(a.rotate, local.r);
    else if (a.frame == attachment_frame_t::axes)
        axes_rotation(a.x_axis, a.z_axis, local.r);
    for (int k = 0; k < 3; ++k)
        local.t[k] = a.position[k];
    return a.absolute ? compose(inverse(bone_rest), local) : local;
}

std::string numbers_json(const double* values, size_t count)
{
    std::string out = "[";
    for (size_t k = 0; k < count; ++k) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g", values[k]);
        out += (k ? "," : "") + std::string(number);
    }
    return out + "]";
}

std::string part_json(int32_t bone, const transform_t& local)
{
    double m[12];
    put_matrix_rows(local, m);
    return "{\"bone\":" + std::to_string(bone) + ",\"matrix\":" + numbers_json(m, 12) + "}";
}

std::string box_json(int32_t bone, const hbox_t& box)
{
    return "{\"bone\":" + std::to_string(bone) + ",\"mins\":" + numbers_json(box.mins, 3) +
           ",\"maxs\":" + numbers_json(box.maxs, 3) + "}";
}

// A hit box command's corners: false when it has not its six numbers.
bool box_of(const number_command_t& command, hbox_t* box)
{
    std::vector<double> mins = numbers_of(command, part_t::mins), maxs = numbers_of(command, part_t::maxs);
    if (mins.size() != 3 || maxs.size() != 3)
        return false;
    *box = {};
    std::copy(mins.begin(), mins.end(), box->mins);
    std::copy(maxs.begin(), maxs.end(), box->maxs);
    return true;
}

void add_part(std::string& list, const std::string& part) { list += (list.empty() ? "" : ",") + part; }

std::string parts_json(const std::string (&parts)[2])
{
    return "{\"attachments\":[" + parts[0] + "],\"boxes\":[" + parts[1] + "]}";
}

// The script `main` (a path of the page's list) read as the compiler reads
// it, and what the preview shows of it: its reference meshes and
// animations (paths of the page's list), and the attachments and hit boxes
// on the original's bones and, through the rule the model's mirror writes
// them by, on the mirror's. With `mirrored`, the script is the mirror's, as
// the model's mirror wrote it: its attachments and hit boxes on the
// mirror's bones alone ({"mirrored": PARTS}).
std::string script_json(const std::string& main, bool mirrored)
{
    const std::string folder_path = main.substr(0, main.rfind('/') + 1);
    model_folder_t folder = page_folder(&folder_path);
    folder_names_t names;
    names.folder = &folder;
    script_t script;
    script_status_t status;
    model_t model;
    if (read_script(main.substr(folder_path.size()), &names, &script, &status) != 0)
        return "{\"error\":" + quoted(status.reason) + "}";
    if (read_model(script, &names, &model) != 0)
        return "{\"error\":\"out of memory\"}";
    placement_t placed;
    if (model.reference >= 0 && !model.files[static_cast<size_t>(model.reference)].namings.empty())
        placed = model.files[static_cast<size_t>(model.reference)].namings[0].transform;
    auto is_part = [](const number_command_t& command) {
        return (command.kind == number_kind_t::attachment || command.kind == number_kind_t::hbox) &&
               !command.bones.empty();
    };
    std::string parts[2][2];  // [side][attachments, boxes]
    if (mirrored) {
        const side_t& mirror = sides[1];
        std::vector<std::string_view> bone_names(mirror.model.names.begin(), mirror.model.names.end());
        for (const number_command_t& command : model.numbers) {
            int32_t q = is_part(command) ? find_bone(bone_names.data(), bone_names.size(), command.bones[0].name) : -1;
            hbox_t box;
            if (q < 0)
                continue;
            attachment_t attachment;
            if (command.kind == number_kind_t::attachment && read_attachment(command, &attachment))
                add_part(parts[1][0],
                         part_json(q, attachment_local(attachment, mirror.rest[static_cast<size_t>(q)])));
            else if (command.kind == number_kind_t::hbox && box_of(command, &box))
                add_part(parts[1][1], box_json(q, box));
        }
        return "{\"mirrored\":" + parts_json(parts[1]) + "}";
    }
    std::string json = "{\"references\":[";
    bool first = true;
    std::string at;
    for (const model_file_t& file : model.files)
        if (has_role(file, file_role_t::reference_mesh) && file.resolved.found == found_t::found &&
            page_path(folder_path, file.resolved.path, &at)) {
            json += (first ? "" : ",") + quoted(at);
            first = false;
        }
    json += "],\"animations\":[";
    for (size_t k = 0; k < model.animations.size(); ++k) {
        const animation_t& animation = model.animations[k];
        const model_file_t& file = model.files[animation.file];
        double fps = 30;
        const std::vector<qc_word_t>& words = script.commands[animation.command].words;
        for (size_t w = 0; w + 1 < words.size(); ++w)
            if (same_word(words[w].text, "fps"))
                fps = std::atof(words[w + 1].text.c_str());
        bool found = file.resolved.found == found_t::found && page_path(folder_path, file.resolved.path, &at);
        json += (k ? ",{" : "{") + std::string("\"name\":") + quoted(animation.name) +
                ",\"path\":" + quoted(found ? at : "") + ",\"fps\":" + std::to_string(fps > 0 ? fps : 30) + "}";
    }
    // On the bones of the model read (web_pose_bones of side 0).
    const side_t& original = sides[0];
    std::vector<std::string_view> bone_names(original.model.names.begin(), original.model.names.end());
    const smd_options_t& options = web_options_set();
    const int a = axis();
    const double scale = placed.scale > 0 ? placed.scale : 1;
    const model_frame_t frame = make_model_frame(a, placed.up_axis, placed.rotation[2] - 90);
    // A bone's rest in pose space, before the mirror and on the bone it is
    // written on after.
    auto pose_space = [&](transform_t t) {
        for (double& v : t.t)
            v *= scale;
        return t;
    };
    auto written_on = [&](int32_t b) {
        return options.same_skeleton ? pairs[static_cast<size_t>(b)] : b;
    };
    auto mirror_of = [&](int32_t b) {
        transform_t before = pose_space(original.rest[static_cast<size_t>(b)]);
        int32_t q = written_on(b);
        transform_t after = pose_space(original.rest[static_cast<size_t>(q)]);
        if (options.skeleton)
            after = reflect_right(reflect_left(before, a), a);
        return make_bone_mirror(before, after, a);
    };
    for (const number_command_t& command : model.numbers) {
        int32_t b = is_part(command) ? find_bone(bone_names.data(), bone_names.size(), command.bones[0].name) : -1;
        if (b < 0)
            continue;
        int32_t q = written_on(b);
        if (command.kind == number_kind_t::attachment) {
            attachment_t old;
            if (!read_attachment(command, &old))
                continue;
            attachment_t mirrored_one;
            mirror_attachment(frame, mirror_of(b), scale, old, &mirrored_one);
            const transform_t& rest_b = original.rest[static_cast<size_t>(b)];
            transform_t rest_q = original.rest[static_cast<size_t>(q)];
            if (options.skeleton)
                rest_q = reflect_right(reflect_left(rest_b, a), a);
            add_part(parts[0][0], part_json(b, attachment_local(old, rest_b)));
            add_part(parts[1][0], part_json(q, attachment_local(mirrored_one, rest_q)));
        } else {
            hbox_t old, mirrored_box;
            if (!box_of(command, &old))
                continue;
            mirror_hbox(frame, mirror_of(b), scale, old, &mirrored_box);
            add_part(parts[0][1], box_json(b, old));
            add_part(parts[1][1], box_json(q, mirrored_box));
        }
    }
    return json + "],\"parts\":[" + parts_json(parts[0]) + "," + parts_json(parts[1]) + "]}";
}

// Why a file's bones or frames could not be read, with the line at fault.
std::string read_failure(const std::string& reason, uint64_t line)
{
    if (reason.empty())
        return "the file could not be read";
    return line ? "line " + std::to_string(line) + ": " + reason : reason;
}

}  // namespace

extern "C" {

// Reads the bones and the rest pose of the worker's current input, the
// model on `side`. 0, or -1 with the reason in web_pose_json.
EMSCRIPTEN_KEEPALIVE int web_pose_bones(int side)
{
    side_t& s = sides[side];
    s = {};
    std::string reason;
    uint64_t line = 0;
    if (read_bone_frames(worker_input(), 1, &s.model, &reason, &line) != 0) {
        json = read_failure(reason, line);
        return -1;
    }
    s.rest.resize(s.model.bones());
    pose_bones(s.model, nullptr, nullptr, 0, s.rest.data());
    if (side == 0)
        pair_original();
    return 0;
}

// Reads the corners of the first `most` triangles the pass writes from the
// current input, the mesh on `side` (after web_pose_bones of the same
// file), room made for `expected` of them at once (the memory never
// shrinks: a vector doubling on its way would keep its peak). Returns the
// number of triangles the pass writes, or -1.
EMSCRIPTEN_KEEPALIVE double web_pose_mesh(int side, int most, double expected)
{
    side_t& s = sides[side];
    s.corners.reserve(3 * static_cast<size_t>(std::min(static_cast<double>(most), std::max(expected, 0.0))));
    if (read_skin_corners(worker_input(), web_options_set(), s.model, static_cast<size_t>(most), &s.corners,
                          &s.triangles) != 0)
        return -1;
    return static_cast<double>(s.triangles);
}

// Reads every skeleton frame of the current input as the animation played
// on `side`: its number of frames (0: the rest pose), or -1 with the
// reason in web_pose_json. Its bones move the model's of the same names.
EMSCRIPTEN_KEEPALIVE int web_pose_animation(int side)
{
    side_t& s = sides[side];
    std::string reason;
    uint64_t line = 0;
    s.animated = false;
    if (read_bone_frames(worker_input(), SIZE_MAX, &s.animation, &reason, &line) != 0) {
        json = read_failure(reason, line);
        return -1;
    }
    s.moved_by = animation_bones(s.model, s.animation);
    s.animated = true;
    return static_cast<int>(s.animation.frames);
}

// How many of the model's bones on `side` its animation moves.
EMSCRIPTEN_KEEPALIVE int web_pose_moved(int side)
{
    const side_t& s = sides[side];
    return static_cast<int>(std::count_if(s.moved_by.begin(), s.moved_by.end(), [](int32_t b) { return b >= 0; }));
}

EMSCRIPTEN_KEEPALIVE void web_pose_rest(int side) { sides[side].animated = false; }

// Poses both sides in `frame` (of their animations, or the rest pose):
// skinned positions (and normals, where `with_normals`), the bones'
// transforms, and, where `with_difference`, each corner's distance from
// the mirrored original's and each bone's from its partner's mirror.
// Returns the largest distance of a corner (0 without the difference).
EMSCRIPTEN_KEEPALIVE double web_pose_frame(int frame, int with_normals, int with_difference)
{
    for (side_t& s : sides) {
        pose_side(s, static_cast<size_t>(frame), with_normals != 0);
        s.bone_worlds.resize(12 * s.model.bones());
        for (size_t b = 0; b < s.model.bones(); ++b)
            put_matrix_rows(s.worlds[b], s.bone_worlds.data() + 12 * b);
    }
    if (!with_difference)
        return 0;
    size_t corners = std::min(sides[0].corners.size(), sides[1].corners.size());
    distances.resize(corners);
    reflected.resize(3 * corners);
    if (sides[0].model.bones() == sides[1].model.bones()) {
        deviations.resize(sides[0].model.bones());
        pair_deviations(sides[0].worlds.data(), sides[1].worlds.data(), pairs.data(), pairs.size(), axis(),
                        deviations.data());
    } else {
        deviations.clear();
    }
    return difference(distances.data(), reflected.data());
}

// The largest corner distance over frames [from, to) of the animations,
// positions alone: the difference over the animation, a piece at a time.
EMSCRIPTEN_KEEPALIVE double web_pose_sweep(int from, int to)
{
    size_t corners = std::min(sides[0].corners.size(), sides[1].corners.size());
    std::vector<float> scratch(corners);
    double largest = 0;
    for (int frame = from; frame < to; ++frame) {
        for (side_t& s : sides)
            pose_side(s, static_cast<size_t>(frame), false);
        float d = difference(scratch.data(), nullptr);
        if (std::isnan(d))
            return NAN;
        largest = std::max(largest, static_cast<double>(d));
    }
    return largest;
}

// The model's .qc `main` (a path of the page's list, its folder's files as
// the worker holds them: the original's, or with `mirrored` the mirror's),
// read for the models read last: JSON (see script_json), or {"error":
// REASON}.
EMSCRIPTEN_KEEPALIVE const char* web_pose_script(const char* main, int mirrored)
{
    json = script_json(main, mirrored != 0);
    return json.c_str();
}

EMSCRIPTEN_KEEPALIVE const float* web_pose_positions(int side) { return sides[side].positions.data(); }
EMSCRIPTEN_KEEPALIVE const float* web_pose_normals(int side) { return sides[side].normals.data(); }
EMSCRIPTEN_KEEPALIVE int web_pose_corners(int side) { return static_cast<int>(sides[side].corners.size()); }
EMSCRIPTEN_KEEPALIVE const float* web_pose_bone_worlds(int side) { return sides[side].bone_worlds.data(); }
EMSCRIPTEN_KEEPALIVE const float* web_pose_distances() { return distances.data(); }
EMSCRIPTEN_KEEPALIVE const float* web_pose_reflected() { return reflected.data(); }
EMSCRIPTEN_KEEPALIVE const float* web_pose_deviations() { return deviations.data(); }
EMSCRIPTEN_KEEPALIVE int web_pose_deviation_count() { return static_cast<int>(deviations.size()); }

// The bones of `side` as JSON: {"names": [...], "parents": [...]} and, of
// the original, "pairs", "sided" and "tolerance" (see pair_original).
EMSCRIPTEN_KEEPALIVE const char* web_pose_json(int side)
{
    if (side < 0)
        return json.c_str();  // the last reason
    const bone_frames_t& model = sides[side].model;
    json = "{\"names\":[";
    for (size_t b = 0; b < model.bones(); ++b)
        json += (b ? "," : "") + quoted(model.names[b]);
    json += "],\"parents\":[";
    for (size_t b = 0; b < model.bones(); ++b)
        json += (b ? "," : "") + std::to_string(model.parent[b]);
    json += "]";
    if (side == 0) {
        json += ",\"pairs\":[";
        for (size_t b = 0; b < pairs.size(); ++b)
            json += (b ? "," : "") + std::to_string(pairs[b]);
        json += "],\"sided\":[";
        for (size_t b = 0; b < sided.size(); ++b)
            json += (b ? "," : "") + std::to_string(sided[b]);
        json += "],\"tolerance\":" + std::to_string(mark_tolerance);
    }
    return (json += "}").c_str();
}

}  // extern "C"
