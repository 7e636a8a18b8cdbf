// The whole-model mirror (--skeleton): the sign rule on the numbers' text,
// block tracking, the corner-number swap, and the property that matters:
// the mirrored mesh on the mirrored skeleton is the mirror of the original
// at every frame.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "read_file.h"
#include "reference.h"
#include "same_bytes.h"
#include "tables.h"
#include "smd_reflect.h"

namespace {

// The plane comes as an int, 0 to 2 for x, y and z, so that a test can loop over the planes and
// index a vec3 with the same number. A failed run is recorded by EXPECT without stopping the test,
// and whatever was written is still returned.
std::string mirrored(const std::string& input, bool skeleton = true, int axis = 0, bool keep_digits = false)
{
    smd_options_t options;
    options.skeleton = skeleton;
    options.axis = static_cast<smd_axis_t>(axis);
    options.keep_digits = keep_digits;
    std::string output;
    EXPECT_EQ(reflect_buffer(input.data(), input.size(), &output, options), 0);
    return output;
}

struct skeleton_case {
    const char* name;
    std::string input;
    std::string output;
};

// gtest finds this by the argument's type, so a failing case prints as its name and not as a dump
// of both texts.
void PrintTo(const skeleton_case& c, std::ostream* os) { *os << c.name; }

class SkeletonTable : public testing::TestWithParam<skeleton_case> {};

TEST_P(SkeletonTable, MirrorsTheWholeModel)
{
    expect_mirror(GetParam().input, GetParam().output, options_number(option_index(smd_axis_t::x, false, true)));
}

// gtest takes only letters, digits and underscores here, and each name once in the suite, so a new
// case needs a name of its own.
std::string name_of(const testing::TestParamInfo<skeleton_case>& info) { return info.param.name; }

// Signs are edited as text: "-0.2" loses its minus, "+0.3" turns into "-0.3", and a bare "0"
// becomes "-0". A line that is not a whole bone index and six decimal numbers stays as it is, so
// six or eight numbers, a bone of "0.5" or a value of "0x6" are copied. In the vertex animation,
// lines keep their places and only the leading number is rewritten: +07 is 3*2+1 and becomes 8,
// while 9999999998 is 3t+2 and becomes 9999999997, although neither fits 32 bits. A negative
// number there leaves its line alone.
const skeleton_case skeleton_cases[] = {
    // px, ry, rz change sign on their own text; bone, py, pz, rx stay
    {"SignRule", "skeleton\ntime 0\n0 1.5 -2 +3 0.1 -0.2 +0.3\nend\n",
     "skeleton\ntime 0\n0 -1.5 -2 +3 0.1 0.2 -0.3\nend\n"},
    {"SpacingDigitsAndLineEndsKept", "skeleton\r\ntime 0\r\n  12\t-0.000000  2.123456789 3   4 5e-3 6E+2  \r\n",
     "skeleton\r\ntime 0\r\n  12\t0.000000  2.123456789 3   4 -5e-3 -6E+2  \r\n"},
    {"EveryFrame", "skeleton\ntime 0\n0 1 0 0 0 1 1\ntime 1\n0 2 0 0 0 2 2\ntime 2\n0 3 0 0 0 3 3\nend\n",
     "skeleton\ntime 0\n0 -1 0 0 0 -1 -1\ntime 1\n0 -2 0 0 0 -2 -2\ntime 2\n0 -3 0 0 0 -3 -3\nend\n"},
    {"OtherLinesOfTheBlockCopied",
     "skeleton\ntime 0\n0 1 2 3 4 5\n0 1 2 3 4 5 6 7\nx 1 2 3 4 5 6\n0.5 1 2 3 4 5 6\n0 1 2 3 4 5 six\n0 1 2 3 4 5 0x6\n",
     "skeleton\ntime 0\n0 1 2 3 4 5\n0 1 2 3 4 5 6 7\nx 1 2 3 4 5 6\n0.5 1 2 3 4 5 6\n0 1 2 3 4 5 six\n0 1 2 3 4 5 0x6\n"},
    {"OutsideTheBlocksNothingChanges", "version 1\n0 1 2 3 4 5 6\nnodes\n0 1 2 3 4 5 6\nend\ntriangles\n0 1 2 3 4 5 6\nend\n",
     "version 1\n0 1 2 3 4 5 6\nnodes\n0 1 2 3 4 5 6\nend\ntriangles\n0 1 2 3 4 5 6\nend\n"},
    {"EndClosesTheBlock", "skeleton\ntime 0\n0 1 2 3 4 5 6\n  end \r\n0 1 2 3 4 5 6\n",
     "skeleton\ntime 0\n0 -1 2 3 4 -5 -6\n  end \r\n0 1 2 3 4 5 6\n"},
    {"KeywordsOnlyWhole", "skeleton2\n0 1 2 3 4 5 6\nmy skeleton\n0 1 2 3 4 5 6\n\tskeleton\t\r\n0 1 2 3 4 5 6\n",
     "skeleton2\n0 1 2 3 4 5 6\nmy skeleton\n0 1 2 3 4 5 6\n\tskeleton\t\r\n0 -1 2 3 4 -5 -6\n"},
    {"BlockWithoutEndRunsToTheEnd", "skeleton\ntime 0\n0 1 2 3 4 5 6", "skeleton\ntime 0\n0 -1 2 3 4 -5 -6"},
    {"TrianglesAsInTheDefaultRun",
     "skeleton\ntime 0\n0 1 2 3 4 5 6\nend\ntriangles\nm\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\nend\n",
     "skeleton\ntime 0\n0 -1 2 3 4 -5 -6\nend\ntriangles\nm\n"
     "  0 -1.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\n"
     "  0 -3.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\n"
     "  0 -2.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\nend\n"},
    // vertex animation: px and nx change sign, corners 3t+1 and 3t+2 swap
    {"VertexAnimation",
     "vertexanimation\ntime 0\n0 1 2 3 0.5 0 1\n1 -1 2 3 -0.5 0 1\n2 +1 2 3 0 0 1\ntime 1\n4 1 2 3 1 0 0\n5 1 2 3 1 0 0\n"
     "3 1 2 3 1 0 0\n+07 1 2 3 1 0 0\n9999999998 0 0 0 0 0 0\n-1 1 2 3 1 0 0\nend\n",
     "vertexanimation\ntime 0\n0 -1 2 3 -0.5 0 1\n2 1 2 3 0.5 0 1\n1 -1 2 3 -0 0 1\ntime 1\n5 -1 2 3 -1 0 0\n4 -1 2 3 -1 0 0\n"
     "3 -1 2 3 -1 0 0\n8 -1 2 3 -1 0 0\n9999999997 -0 0 0 -0 0 0\n-1 1 2 3 1 0 0\nend\n"},
};

INSTANTIATE_TEST_SUITE_P(Models, SkeletonTable, testing::ValuesIn(skeleton_cases), name_of);

TEST(Skeleton, DefaultRunLeavesSkeletonAndAnimationAlone)
{
    // Both blocks hold lines of seven numbers, too few for a vertex line, so with the option off
    // nothing is left to change.
    std::string input = "skeleton\ntime 0\n0 1.5 -2 +3 0.1 -0.2 +0.3\nend\nvertexanimation\ntime 0\n1 1 2 3 0 0 1\nend\n";
    EXPECT_EQ(mirrored(input, false), input);
}

TEST(Skeleton, BlocksAreFollowedAcrossALargeFile)
{
    std::string input = "nodes\n3 \"bone\" -1\nend\nskeleton\n", want = input;
    // 200000 frames make about 7.5 MB, so a block opened by one line near the start has to be
    // remembered through all of it.
    for (int frame = 0; frame < 200000; ++frame) {
        std::string time = "time " + std::to_string(frame) + "\n";
        input += time + "3 1.5 -2 +3 0.1 -0.2 +0.3\n";
        want += time + "3 -1.5 -2 +3 0.1 0.2 -0.3\n";
    }
    // The same bone line after end must stay as it is, which shows that the block is also closed
    // correctly this far into the input.
    input += "end\n3 1.5 -2 +3 0.1 -0.2 +0.3\n";
    want += "end\n3 1.5 -2 +3 0.1 -0.2 +0.3\n";
    EXPECT_SAME_BYTES(mirrored(input), want);
}

// ---- the consistency property

using vec3 = std::array<double, 3>;
using mat4 = std::array<std::array<double, 4>, 4>;

// With column vectors the product applies b first and then a. The entries are summed in place, so
// m has to start at zero.
mat4 multiply(const mat4& a, const mat4& b)
{
    mat4 m{};
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            for (size_t k = 0; k < 4; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

// T(p)·Rz·Ry·Rx
mat4 bone_transform(const std::array<double, 6>& b)
{
    double cx = std::cos(b[3]), sx = std::sin(b[3]), cy = std::cos(b[4]), sy = std::sin(b[4]);
    double cz = std::cos(b[5]), sz = std::sin(b[5]);
    mat4 x{{{1, 0, 0, 0}, {0, cx, -sx, 0}, {0, sx, cx, 0}, {0, 0, 0, 1}}};
    mat4 y{{{cy, 0, sy, 0}, {0, 1, 0, 0}, {-sy, 0, cy, 0}, {0, 0, 0, 1}}};
    mat4 z{{{cz, -sz, 0, 0}, {sz, cz, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    mat4 m = multiply(z, multiply(y, x));
    // The product of the three rotations has no translation, so filling in the last column
    // afterwards equals multiplying by T(p) from the left.
    m[0][3] = b[0];
    m[1][3] = b[1];
    m[2][3] = b[2];
    return m;
}

// A rigid transform's inverse.
mat4 inverse(const mat4& m)
{
    mat4 r{};
    // The transpose undoes a rotation, but not a scale or a shear, so m must have neither.
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            r[i][j] = m[j][i];
    // The way back is -p seen in the turned axes, which needs the rows filled in just above.
    // Without rotation, p = (1, 2, 3) gives (-1, -2, -3).
    for (size_t i = 0; i < 3; ++i)
        r[i][3] = -(r[i][0] * m[0][3] + r[i][1] * m[1][3] + r[i][2] * m[2][3]);
    r[3][3] = 1;
    return r;
}

// The point's fourth coordinate is taken as 1, so the translation in the last column applies to
// it.
vec3 transform_point(const mat4& m, const vec3& v)
{
    vec3 r{};
    for (size_t i = 0; i < 3; ++i)
        r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2] + m[i][3];
    return r;
}

// A parent below 0 marks a root. Each time line adds one entry to frames, which maps a bone to px,
// py, pz and the angles rx, ry, rz in radians. The corners come in threes, one triangle each, and
// mirror_error relies on that grouping.
struct model_t {
    std::map<int, int> parent;
    std::vector<std::map<int, std::array<double, 6>>> frames;
    std::vector<std::pair<int, vec3>> corners;  // bone, position, in file order
};

// Reads the model with standard streams and none of the pass's own number reading, so an error
// there is not repeated here. Bone names must have no blanks, or the parent after them would not
// be read.
model_t parse(const std::string& text)
{
    model_t model;
    std::istringstream lines(text);
    std::string line, section;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "nodes" || first == "skeleton" || first == "triangles" || first == "end") {
            section = first == "end" ? "" : first;
            continue;
        }
        if (section == "nodes") {
            std::string name;
            int parent;
            fields >> name >> parent;
            model.parent[std::stoi(first)] = parent;
        } else if (section == "skeleton") {
            if (first == "time") {
                // The bone lines that follow go into frames.back(), so a time line has to come
                // before the first of them.
                model.frames.emplace_back();
                continue;
            }
            std::array<double, 6> b{};
            for (double& value : b)
                fields >> value;
            model.frames.back()[std::stoi(first)] = b;
        } else if (section == "triangles" && std::isdigit(static_cast<unsigned char>(first[0]))) {
            // The pose needs only the bone and the position; the normal, the texture coordinates
            // and any bone links stay unread.
            vec3 position{};
            for (double& value : position)
                fields >> value;
            model.corners.push_back({std::stoi(first), position});
        }
    }
    return model;
}

// Climbs the parent chain to the root, putting each parent's transform to the left of its child's.
// The chain must have no loop, and at() throws if a bone on it is missing from the nodes or from
// this frame.
mat4 world(const model_t& model, size_t frame, int bone)
{
    mat4 local = bone_transform(model.frames[frame].at(bone));
    int parent = model.parent.at(bone);
    return parent < 0 ? local : multiply(world(model, frame, parent), local);
}

// Where each corner of the mesh is at `frame`, skinned to its bone with the
// first frame as the bind pose.
std::vector<vec3> posed(const model_t& model, size_t frame)
{
    // The inverse takes a corner from the bind pose into its bone's space, and the bone's
    // transform at `frame` brings it back out. At frame 0 the two cancel, so the corners are where
    // the file puts them, whatever the skeleton.
    std::vector<vec3> out;
    for (const auto& [bone, position] : model.corners)
        out.push_back(transform_point(multiply(world(model, frame, bone), inverse(world(model, 0, bone))), position));
    return out;
}

// The largest distance between the mirror's posed corners and the mirror
// image of the original's in the plane `axis` = 0, at any frame.
double mirror_error(const std::string& original_text, const std::string& mirror_text, int axis = 0)
{
    model_t original = parse(original_text);
    model_t mirror = parse(mirror_text);
    // One frame would prove nothing about the bones, as the bind pose cancels out; the later
    // frames carry the test.
    EXPECT_GE(original.frames.size(), 3u);
    EXPECT_EQ(mirror.frames.size(), original.frames.size());
    EXPECT_EQ(mirror.corners.size(), original.corners.size());
    double error = 0;
    for (size_t frame = 0; frame < original.frames.size(); ++frame) {
        std::vector<vec3> a = posed(original, frame), b = posed(mirror, frame);
        for (size_t i = 0; i < a.size(); ++i) {
            // The mirror writes each triangle's corners first, third, second, so its corner 4 is
            // compared with the original's corner 3 + 2 = 5.
            vec3 p = a[i - i % 3 + written_corner[i % 3]];
            p[static_cast<size_t>(axis)] = -p[static_cast<size_t>(axis)];
            const vec3& q = b[i];
            error = std::max(error, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
        }
    }
    return error;
}

TEST(Skeleton, MirroredMeshFollowsTheMirroredSkeletonAtEveryFrame)
{
    std::string original = read_file(std::string(SMD_EXAMPLES) + "/arm_right.smd");
    ASSERT_FALSE(original.empty());
    for (int axis = 0; axis < 3; ++axis) {
        // The std::string matters: a literal plus a char would move a pointer instead of appending
        // the letter.
        SCOPED_TRACE(std::string("axis ") + "xyz"[axis]);
        // vertices are written with four decimals: a few 1e-4 after the bones
        EXPECT_LT(mirror_error(original, mirrored(original, true, axis), axis), 2e-3);
        // with their own digits, only the arithmetic of this test is left
        EXPECT_LT(mirror_error(original, mirrored(original, true, axis, true), axis), 1e-9);
        // the default run mirrors the mesh alone, which then falls apart
        EXPECT_GT(mirror_error(original, mirrored(original, false, axis), axis), 1.0);
        // and so does a mesh mirrored in one plane on a skeleton mirrored in
        // another: each plane's bone fields matter
        for (int other = 0; other < 3; ++other) {
            if (other == axis)
                continue;
            std::string skeleton = mirrored(original, true, other), mesh = mirrored(original, true, axis);
            // Everything before the triangles comes from one mirror and the mesh from the other.
            // The mesh alone is right in the plane measured, so the first frame still fits and the
            // error comes from the later ones.
            std::string spliced = skeleton.substr(0, skeleton.find("triangles\n")) + mesh.substr(mesh.find("triangles\n"));
            EXPECT_GT(mirror_error(original, spliced, axis), 1.0) << "skeleton in the plane of " << "xyz"[other];
        }
    }
}

// The stored mirror is compared byte for byte, so a deliberate change of the output means writing
// arm_left.smd again.
TEST(Skeleton, ExampleMirrorIsUpToDate)
{
    std::string original = read_file(std::string(SMD_EXAMPLES) + "/arm_right.smd");
    EXPECT_EQ(mirrored(original), read_file(std::string(SMD_EXAMPLES) + "/arm_left.smd"));
}

}  // namespace
