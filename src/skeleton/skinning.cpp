// Skinning as the game does it. See skinning.h.
#include "skeleton/skinning.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "lines/fields.h"
#include "lines/text.h"
#include "skeleton/nodes.h"
#include "skeleton/pairing.h"

namespace smd_internal {

// Moves vertices with their bones and measures how closely a mirrored result matches the original.
// skin_corner turns a vertex's link text into a few balanced links by model bone index, with
// balance_links merging, sorting and scaling them. animation_bones matches the two skeletons by
// name, pose_bones works out a frame's world transforms, skin_matrices sets those against the rest
// pose, and skin_corners applies the matrices; each step needs the one before. mirror_distances
// then compares corners, and pair_deviations compares bone positions.
int balance_links(int count, int32_t* bones, float* weights)
{
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (bones[j] == bones[i]) {
                // Bones 3, 5, 3 with weights 0.4, 0.3, 0.3 become 0.7, 0.3, 0. The emptied link
                // then sorts behind the others and falls to the cut below.
                weights[i] += weights[j];
                weights[j] = 0;
            }
    // Stable, so that equal weights keep the file's order.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && weights[j] > weights[j - 1]; --j) {
            std::swap(weights[j], weights[j - 1]);
            std::swap(bones[j], bones[j - 1]);
        }
    // Tested on the weights as given, before scaling. 0.6, 0.37, 0.03 loses its third link, and
    // the rest, divided by 0.97, become about 0.619 and 0.381. The strongest link stays however
    // small it is.
    while (count > 1 && weights[count - 1] < 0.05f)
        --count;
    count = std::min(count, most_skin_links);
    float sum = 0;
    for (int i = 0; i < count; ++i)
        sum += weights[i];
    // When the sum is not above zero the links share equally, so nothing is divided by zero. With
    // no links the loop does not run.
    for (int i = 0; i < count; ++i)
        weights[i] = sum > 0 ? weights[i] / sum : 1.0f / static_cast<float>(count);
    return count;
}

namespace {

// Reads COUNT, then COUNT times BONE WEIGHT, then only blanks. False for
// any other text.
bool read_links(const char* text, size_t size, int* count, int32_t* bones, float* weights, int room)
{
    size_t at = skip_blanks(text, size, 0);
    // Hands out the word at `at` and moves on to the next, so that `at` reaches `size` once just
    // blanks are left.
    auto word = [&](span_t* span) {
        if (at >= size)
            return false;
        *span = {at, word_end(text, size, at)};
        at = skip_blanks(text, size, span->end);
        return true;
    };
    span_t w;
    int64_t links;
    // The bound by `room` keeps the writes below inside the caller's arrays.
    if (!word(&w) || !read_whole_number(text + w.begin, w.end - w.begin, &links) || links < 0 || links > room)
        return false;
    for (int64_t k = 0; k < links; ++k) {
        int64_t id;
        double weight;
        if (!word(&w) || !read_whole_number(text + w.begin, w.end - w.begin, &id) || id < INT32_MIN || id > INT32_MAX)
            return false;
        bones[k] = static_cast<int32_t>(id);
        if (!word(&w) || !read_decimal(text + w.begin, w.end - w.begin, &weight))
            return false;
        weights[k] = static_cast<float>(weight);
    }
    *count = static_cast<int>(links);
    // Leftover text gives false even though the outputs are already filled, so they count only
    // when the result is true.
    return at >= size;
}

}  // namespace

skin_corner_t skin_corner(const smd_vertex_t& vertex, const char* links, size_t size, const bone_frames_t& model)
{
    skin_corner_t corner{};
    const float values[6] = {vertex.x, vertex.y, vertex.z, vertex.nx, vertex.ny, vertex.nz};
    std::copy(values, values + 3, corner.position);
    std::copy(values + 3, values + 6, corner.normal);
    // The links the format allows, as many as the pairing reads.
    constexpr int room = 64;
    int32_t ids[room];
    float weights[room];
    int count = 0;
    // Link text that cannot be read, or that lists no links, falls back to the vertex's own bone
    // at full weight.
    if (!read_links(links, size, &count, ids, weights, room) || count == 0) {
        ids[0] = vertex.boneindex;
        weights[0] = 1;
        count = 1;
    }
    // Ids of no bone are dropped before the compiler's rule, as if absent.
    int known = 0;
    // Packs the known links to the front in place, as `known` never passes k. balance_links then
    // scales what is left, so a dropped link's share goes to the others. If none is known, the
    // corner has zero links and skin_corners leaves it unmoved.
    for (int k = 0; k < count; ++k) {
        int32_t index = index_of_id(model.index_of_id, ids[k]);
        if (index >= 0) {
            ids[known] = index;
            weights[known++] = weights[k];
        }
    }
    known = balance_links(known, ids, weights);
    for (int k = 0; k < known; ++k) {
        corner.bone[k] = static_cast<uint16_t>(ids[k]);
        corner.weight[k] = weights[k];
    }
    corner.links = static_cast<uint8_t>(known);
    return corner;
}

std::vector<int32_t> animation_bones(const bone_frames_t& model, const bone_frames_t& animation)
{
    std::vector<std::string_view> names(animation.names.begin(), animation.names.end());
    std::vector<int32_t> moved_by(model.bones());
    // -1 where the animation has no such bone, or several that differ from the name by case alone;
    // pose_bones then uses the rest pose.
    for (size_t b = 0; b < model.bones(); ++b)
        moved_by[b] = find_bone(names.data(), names.size(), model.names[b]);
    return moved_by;
}

void pose_bones(const bone_frames_t& model, const bone_frames_t* animation, const int32_t* moved_by, size_t frame,
                transform_t* worlds)
{
    const float* rest = model.frames > 0 ? model.frame(0) : nullptr;
    // A frame past the animation's end counts as no animation, so the bones take their rest pose.
    const float* posed = animation && frame < animation->frames ? animation->frame(frame) : nullptr;
    // compose reads worlds[parent], so model.order must put each parent before its children.
    for (int32_t b : model.order) {
        const float* values = nullptr;
        if (posed && moved_by && moved_by[b] >= 0)
            values = posed + static_cast<size_t>(moved_by[b]) * bone_values;
        // NaN in the first value stands for a bone without a pose. The animation's values are
        // tried first, then the model's first frame, then the identity.
        if ((!values || std::isnan(values[0])) && rest)
            values = rest + static_cast<size_t>(b) * bone_values;
        transform_t local = identity_transform;
        if (values && !std::isnan(values[0])) {
            double v[bone_values];
            for (size_t k = 0; k < bone_values; ++k)
                v[k] = values[k];
            local = bone_transform(v);
        }
        int32_t parent = model.parent[static_cast<size_t>(b)];
        worlds[b] = parent < 0 ? local : compose(worlds[parent], local);
    }
}

void skin_matrices(const transform_t* worlds, const transform_t* rest_worlds, size_t count, float* matrices)
{
    // The inverse takes a point from the model's rest pose into the bone's own space, and the
    // world transform takes it out to the posed place. A bone still at rest gives the identity, up
    // to rounding. Each bone fills 12 floats, three rows of four.
    for (size_t b = 0; b < count; ++b)
        put_matrix_rows(compose(worlds[b], inverse(rest_worlds[b])), matrices + 12 * b);
}

void skin_corners(const skin_corner_t* corners, size_t count, const float* matrices, float* positions, float* normals)
{
    for (size_t c = 0; c < count; ++c) {
        const skin_corner_t& corner = corners[c];
        const float* p = corner.position;
        float* out = positions + 3 * c;
        if (corner.links == 0) {
            std::copy(p, p + 3, out);
            if (normals)
                std::copy(corner.normal, corner.normal + 3, normals + 3 * c);
            continue;
        }
        // The links' matrices blended first, then applied once.
        float m[12];
        const float* first = matrices + 12 * corner.bone[0];
        // A single link is used at full strength, without reading its weight.
        if (corner.links == 1) {
            std::copy(first, first + 12, m);
        } else {
            // If two bones move by 10 and 0 along x without turning, weights 0.7 and 0.3 move the
            // corner by 7.
            for (int k = 0; k < 12; ++k)
                m[k] = corner.weight[0] * first[k];
            for (int link = 1; link < corner.links; ++link) {
                const float* other = matrices + 12 * corner.bone[link];
                for (int k = 0; k < 12; ++k)
                    m[k] += corner.weight[link] * other[k];
            }
        }
        for (int row = 0; row < 3; ++row)
            out[row] = m[4 * row] * p[0] + m[4 * row + 1] * p[1] + m[4 * row + 2] * p[2] + m[4 * row + 3];
        if (normals) {
            const float* n = corner.normal;
            float* turned = normals + 3 * c;
            // The fourth column, the shift, is left out because a normal is a direction. Its
            // length stays as the blend makes it.
            for (int row = 0; row < 3; ++row)
                turned[row] = m[4 * row] * n[0] + m[4 * row + 1] * n[1] + m[4 * row + 2] * n[2];
        }
    }
}

// Corner p of a mirrored triangle is set against corner order[p] of the original, reflected across
// `axis`. With order {0, 2, 1}, mirrored corner 1 is compared with original corner 2, which allows
// for the turned winding.
float mirror_distances(const float* original, const float* mirrored, size_t triangles, int axis,
                       const uint8_t order[3], float* distances, float* reflected)
{
    float largest = 0;
    bool finite = true;
    for (size_t t = 0; t < triangles; ++t)
        for (int p = 0; p < 3; ++p) {
            const float* from = original + 9 * t + 3 * order[p];
            const float* to = mirrored + 9 * t + 3 * p;
            float image[3] = {from[0], from[1], from[2]};
            image[axis] = -image[axis];
            float dx = image[0] - to[0], dy = image[1] - to[1], dz = image[2] - to[2];
            float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            distances[3 * t + static_cast<size_t>(p)] = distance;
            if (reflected)
                std::copy(image, image + 3, reflected + 9 * t + 3 * static_cast<size_t>(p));
            // std::max keeps `largest` when the distance is NaN, so the flag has to remember it.
            finite = finite && !std::isnan(distance);
            largest = std::max(largest, distance);
        }
    // A corner not finite is not hidden by the others.
    return finite ? largest : NAN;
}

// Measures how far each mirrored bone lies from the reflection of its partner in the original;
// rotation is not compared. With axis 0, a partner at (3, 1, 2) reflects to (-3, 1, 2), and a
// mirrored bone at (-3, 1, 2.5) deviates by 0.5. A bone that is its own pair is held against its
// own reflection.
void pair_deviations(const transform_t* original, const transform_t* mirrored, const int32_t* pair, size_t count,
                     int axis, float* deviations)
{
    for (size_t b = 0; b < count; ++b) {
        const double* partner = original[pair[b]].t;
        double image[3] = {partner[0], partner[1], partner[2]};
        image[axis] = -image[axis];
        double sum = 0;
        for (int k = 0; k < 3; ++k)
            sum += (mirrored[b].t[k] - image[k]) * (mirrored[b].t[k] - image[k]);
        deviations[b] = static_cast<float>(std::sqrt(sum));
    }
}

}  // namespace smd_internal
