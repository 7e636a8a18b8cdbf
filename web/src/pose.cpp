// The preview's poses, as the page's worker calls them: a model and its
// mirror read once (their bones, their rest pose, the corners of the
// triangles the pass writes, with their links), an animation on each, and
// then, frame by frame, both skinned by the library's one formula, the
// bones posed, and how far the mirror's pose stands from the mirror of the
// original's. Side 0 is the original, side 1 its mirror.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pass/skinned_mesh.h"
#include "pass/written_triangles.h"
#include "skeleton/bone_frames.h"
#include "skeleton/pairing.h"
#include "skeleton/skinning.h"
#include "smd_reflect.h"

// The options the glue set last (glue.cpp).
const smd_options_t& web_options_set();

EM_JS(int, web_pose_read, (char* buffer, int capacity), { return Module.readInput(buffer, capacity); });

namespace {

using namespace smd_internal;

ptrdiff_t read_input(void*, char* buffer, size_t capacity)
{
    return web_pose_read(buffer, static_cast<int>(capacity));
}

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
    std::vector<float> bone_worlds;  // 12 floats a bone: its rotation and position as skin_matrices lays them out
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
    std::vector<given_pair_t> given;
    const smd_options_t& options = web_options_set();
    for (size_t k = 0; k < options.pair_count; ++k)
        given.push_back({options.pairs[k].first, options.pairs[k].second});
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

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            out += ' ';
        else
            out += c;
    }
    return out + '"';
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
    if (read_bone_frames({read_input, nullptr}, 1, &s.model, &reason, &line) != 0) {
        json = reason.empty() ? "the file could not be read" : line ? "line " + std::to_string(line) + ": " + reason : reason;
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
    if (read_skin_corners({read_input, nullptr}, web_options_set(), s.model, static_cast<size_t>(most), &s.corners,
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
    if (read_bone_frames({read_input, nullptr}, SIZE_MAX, &s.animation, &reason, &line) != 0) {
        json = reason.empty() ? "the file could not be read" : line ? "line " + std::to_string(line) + ": " + reason : reason;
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
        std::vector<transform_t> none(s.model.bones(), identity_transform);
        skin_matrices(s.worlds.data(), none.data(), s.model.bones(), s.bone_worlds.data());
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
