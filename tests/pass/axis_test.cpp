// The mirror in each plane on real models: every written triangle is the
// original one reflected in that plane, with its winding reversed so that
// its front still faces out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "read_file.h"
#include "reference.h"

namespace {

using triangle_t = std::array<smd_vertex_t, 3>;

// The triangles of a model as the triangle rule reads them: the first
// three lines of every run of vertex lines.
std::vector<triangle_t> triangles(std::string_view text)
{
    std::vector<triangle_t> out;
    triangle_t held{};
    int run = 0;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string line(text.substr(0, newline));
        // A last line without a newline must clear the rest of the text: npos + 1 wraps to 0,
        // which would remove nothing and loop forever.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        smd_vertex_t vertex;
        size_t consumed;
        // An overlong line ends the run just as a non-vertex line does. Its length is taken after
        // the carriage return is dropped, and the size test comes first so that such a line is not
        // scanned.
        if (line.size() > smd_max_vertex_line || !reference_scan(line, &vertex, &consumed)) {
            run = 0;
            continue;
        }
        if (run < 3)
            held[static_cast<size_t>(run)] = vertex;
        // Only the step from 2 to 3 stores a triangle, so a run of seven vertex lines gives one
        // triangle, not two.
        if (++run == 3)
            out.push_back(held);
    }
    return out;
}

using vec3 = std::array<double, 3>;

// Widening float to double is exact, so the kept-digits check can still demand equality.
vec3 position(const smd_vertex_t& v) { return {v.x, v.y, v.z}; }
vec3 normal(const smd_vertex_t& v) { return {v.nx, v.ny, v.nz}; }

// Negating one component serves positions and normals alike, because the mirror planes pass
// through the origin. The vector is taken by value, so the caller's copy stays as it was.
vec3 reflected(vec3 v, int axis)
{
    v[static_cast<size_t>(axis)] = -v[static_cast<size_t>(axis)];
    return v;
}

// The cross product of the two edges leaving corner 0, not normalised: its length is twice the
// triangle's area, and swapping two corners reverses its direction, which is how it reveals the
// winding.
vec3 face_normal(const triangle_t& t)
{
    vec3 a = position(t[0]), b = position(t[1]), c = position(t[2]);
    vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
}

double distance(const vec3& a, const vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Mirrors the model in memory, reads both texts back through triangles(), then compares corner by
// corner and face by face. A failed ASSERT leaves only this function, so the caller goes on with
// its next combination.
void check_model(const std::filesystem::path& path, int axis, bool keep_digits)
{
    SCOPED_TRACE(path.filename().string() + " axis " + "xyz"[axis] + (keep_digits ? " kept digits" : ""));
    std::string input = read_file(path);
    smd_options_t options;
    options.axis = static_cast<smd_axis_t>(axis);
    options.keep_digits = keep_digits;
    std::string output;
    ASSERT_EQ(reflect_buffer(input.data(), input.size(), &output, options), 0);
    std::vector<triangle_t> before = triangles(input), after = triangles(output);
    // A model without triangles would otherwise pass with nothing compared.
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(after.size(), before.size());
    // Four decimals, and the float each side was read into; or the very
    // digits, bit for bit.
    auto close = [&](double a, double b) {
        // Rounding to four decimals moves a value by at most 0.00005, and reading it into a float
        // by about 2^-24 of its size. For 1000 on both sides this allows 0.00005 + 0.00012, about
        // 0.00017.
        return keep_digits ? a == b : std::fabs(a - b) <= 0.5e-4 + (std::fabs(a) + std::fabs(b)) * 0x1p-24;
    };
    for (size_t t = 0; t < before.size(); ++t) {
        for (size_t corner = 0; corner < 3; ++corner) {
            // written_corner gives the input corner that each output corner came from; this
            // reordering is the reversed winding, so comparing equal indices would be wrong.
            const smd_vertex_t& was = before[t][written_corner[corner]];
            const smd_vertex_t& is = after[t][corner];
            ASSERT_EQ(is.boneindex, was.boneindex) << "triangle " << t;
            vec3 p = reflected(position(was), axis), n = reflected(normal(was), axis);
            for (size_t k = 0; k < 3; ++k) {
                ASSERT_TRUE(close(position(is)[k], p[k])) << "triangle " << t << " corner " << corner;
                ASSERT_TRUE(close(normal(is)[k], n[k])) << "triangle " << t << " corner " << corner;
            }
            ASSERT_TRUE(close(is.u, was.u) && close(is.v, was.v)) << "triangle " << t << " corner " << corner;
            // The equality above accepts 0.0 for -0.0, so the mirrored coordinate is compared
            // again as bytes. The cast back to float loses nothing, since the value began as one.
            if (keep_digits) {
                float p0 = static_cast<float>(p[static_cast<size_t>(axis)]);
                float got = (&is.x)[axis];
                ASSERT_EQ(std::memcmp(&p0, &got, sizeof got), 0) << "triangle " << t << ": the sign bit too";
            }
        }
        // The face's own normal is the reflection of the original's: the
        // winding reversed, the front is still outside.
        vec3 was = reflected(face_normal(before[t]), axis), is = face_normal(after[t]);
        // Triangles with almost no area are skipped, as rounding can turn their normals any way.
        // For the others, a winding left unreversed would put the normals 2 * size apart, beyond
        // the limit even at the smallest size: 0.002 against 0.00101 at 0.001.
        double size = std::hypot(was[0], was[1], was[2]);
        if (size > 1e-3) {
            ASSERT_LT(distance(was, is), 1e-2 * size + 1e-3) << "triangle " << t;
        }
    }
}

TEST(Axis, EveryTriangleIsReflectedInThePlaneWithItsWindingReversed)
{
    // A folder that is absent is passed over before it is opened, because directory_iterator
    // throws on one.
    std::vector<std::filesystem::path> paths;
    for (const char* folder : {SMD_SHARED_MODELS, SMD_EXAMPLES})
        if (std::filesystem::is_directory(folder))
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().extension() == ".smd")
                    paths.push_back(entry.path());
    bool real = std::filesystem::is_directory(SMD_SHARED_MODELS);
    for (const auto& path : paths)
        for (int axis = 0; axis < 3; ++axis)
            for (bool keep_digits : {false, true})
                check_model(path, axis, keep_digits);
    // Skipping comes last, after the examples have been mirrored, so the message reports reduced
    // coverage without giving up those checks.
    if (!real)
        GTEST_SKIP() << "only the examples were checked: to mirror real models too, put .smd files in "
                     << SMD_SHARED_MODELS << " (the folder shared/models beside this checkout) and run again";
}

}  // namespace
