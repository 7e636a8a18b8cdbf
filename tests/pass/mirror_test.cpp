// The reflection rule: its table against the README's, the plane of each
// axis, and the mirror of every option on a table of models. (Its random
// comparisons with the reference are in differential_test.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "read_file.h"
#include "pass/mirror.h"
#include "random_smd.h"
#include "reference.h"
#include "same_bytes.h"
#include "tables.h"

using namespace smd_internal;

namespace {

TEST(MirrorRule, FieldsAreTheReadmeTable)
{
    for (smd_axis_t axis : {smd_axis_t::x, smd_axis_t::y, smd_axis_t::z}) {
        smd_options_t options;
        options.axis = axis;
        mirror_rule_t rule = make_mirror_rule(options);
        const reference_plane_t& plane = reference_plane(axis);
        SCOPED_TRACE(static_cast<int>(axis));
        EXPECT_EQ(rule.vertex_fields[0], plane.vertex[0]);
        EXPECT_EQ(rule.vertex_fields[1], plane.vertex[1]);
        smd_vertex_t vertex{1, 1, 2, 3, 4, 5, 6, 7, 8}, mirrored = mirror_vertex(rule, vertex);
        for (int k = 1; k <= 8; ++k) {
            bool changes = k == plane.vertex[0] || k == plane.vertex[1];
            EXPECT_EQ((&mirrored.x)[k - 1], changes ? -(&vertex.x)[k - 1] : (&vertex.x)[k - 1]) << "vertex field " << k;
        }
        EXPECT_EQ(mirrored.boneindex, 1);
        for (int k = 0; k < 7; ++k) {
            bool bone = k == plane.bone[0] || k == plane.bone[1] || k == plane.bone[2];
            bool animation = k == plane.animation[0] || k == plane.animation[1];
            EXPECT_EQ(rule.frames.bone_negate[k], bone) << "bone field " << k;
            EXPECT_EQ(rule.frames.corner_negate[k], animation) << "animation field " << k;
        }
        for (size_t p = 0; p < 3; ++p) {
            EXPECT_EQ(rule.corner_order[p], written_corner[p]) << "position " << p;
            EXPECT_EQ(rule.frames.corner_position[written_corner[p]], p) << "corner " << written_corner[p];
        }
    }
}

#ifdef __GLIBC__
// Against the C library's own sscanf, which reads the odd forms (hexadecimal,
// nan(...), infinity) as the tool does only where it is glibc; elsewhere the
// recorded tables and the golden models check the same rules.

// Field spans by the rule's own reading of scanf, against sscanf's %n and
// against the classifier's verdict and end, on vertex lines of every form
// with bytes changed at random.
TEST(MirrorRule, FieldSpansAgreeWithSscanfAndTheClassifier)
{
    std::mt19937_64 rng(8);
    const char bytes[] = " -+.eExXpP0123456789naifNIty\t";
    for (int i = 0; i < 300000; ++i) {
        std::string line = random_vertex_line(rng);
        for (size_t changes = rng() % 3; changes > 0 && !line.empty(); --changes)
            line[rng() % line.size()] = bytes[rng() % (sizeof bytes - 1)];
        smd_internal::vertex_fields_t fields;
        size_t begin[9], end[9];
        smd_vertex_t vertex;
        size_t consumed;
        bool found = smd_internal::classify_vertex_line(line.c_str(), line.size(), &fields);
        bool want = reference_fields(line, begin, end) && reference_scan(line, &vertex, &consumed);
        ASSERT_EQ(found, want) << '"' << line << '"';
        if (!found)
            continue;
        for (int k = 0; k < 9; ++k) {
            ASSERT_EQ(fields.begin[k], begin[k]) << '"' << line << "\" field " << k;
            ASSERT_EQ(fields.end[k], end[k]) << '"' << line << "\" field " << k;
        }
    }
}

#endif

struct mirror_case {
    const char* name;
    int options;  // options_number
    std::string input;
    std::string output;
};

void PrintTo(const mirror_case& c, std::ostream* os) { *os << c.name; }

class MirrorTable : public testing::TestWithParam<mirror_case> {};

TEST_P(MirrorTable, WritesTheMirror)
{
    expect_mirror(GetParam().input, GetParam().output, options_number(GetParam().options));
}

std::string name_of(const testing::TestParamInfo<mirror_case>& info) { return info.param.name; }

constexpr smd_axis_t plane_x = smd_axis_t::x, plane_y = smd_axis_t::y, plane_z = smd_axis_t::z;
constexpr int x = option_index(plane_x), y = option_index(plane_y), z = option_index(plane_z);
constexpr int x_keep = option_index(plane_x, true), y_keep = option_index(plane_y, true),
              z_keep = option_index(plane_z, true);
constexpr int x_skeleton = option_index(plane_x, false, true), y_skeleton = option_index(plane_y, false, true),
              z_skeleton = option_index(plane_z, false, true);
constexpr int x_keep_skeleton = option_index(plane_x, true, true), z_keep_skeleton = option_index(plane_z, true, true);

const std::string triangle = "m\n0 1 2 3 0.5 0.25 1 0 0\n1 -4 +5 6 0 1 0 1 0\n2 7 8 -9 1 0 0 1 1\n";

const mirror_case mirror_cases[] = {
    {"PlaneX", x, triangle,
     "m\n  0 -1.0000 2.0000 3.0000 -0.5000 0.2500 1.0000 0.0000 0.0000\n"
     "  2 -7.0000 8.0000 -9.0000 -1.0000 0.0000 0.0000 1.0000 1.0000\n"
     "  1 4.0000 5.0000 6.0000 -0.0000 1.0000 0.0000 1.0000 0.0000\n"},
    {"PlaneY", y, triangle,
     "m\n  0 1.0000 -2.0000 3.0000 0.5000 -0.2500 1.0000 0.0000 0.0000\n"
     "  2 7.0000 -8.0000 -9.0000 1.0000 -0.0000 0.0000 1.0000 1.0000\n"
     "  1 -4.0000 -5.0000 6.0000 0.0000 -1.0000 0.0000 1.0000 0.0000\n"},
    {"PlaneZ", z, triangle,
     "m\n  0 1.0000 2.0000 -3.0000 0.5000 0.2500 -1.0000 0.0000 0.0000\n"
     "  2 7.0000 8.0000 9.0000 1.0000 0.0000 -0.0000 1.0000 1.0000\n"
     "  1 -4.0000 5.0000 -6.0000 0.0000 1.0000 -0.0000 1.0000 0.0000\n"},
    {"PlusXBecomesMinusX", x, "0 +1.5 2 3 +0 0 1 0 0\n0 +2 0 0 0 0 1 0 0\n0 +3 0 0 0 0 1 0 0\n",
     "  0 -1.5000 2.0000 3.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\n"
     "  0 -3.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\n"
     "  0 -2.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\n"},
    // kept digits: signs change on the text, every other byte stays
    {"KeptDigitsX", x_keep, triangle,
     "m\n0 -1 2 3 -0.5 0.25 1 0 0\n2 -7 8 -9 -1 0 0 1 1\n1 4 +5 6 -0 1 0 1 0\n"},
    {"KeptDigitsY", y_keep, triangle,
     "m\n0 1 -2 3 0.5 -0.25 1 0 0\n2 7 -8 -9 1 -0 0 1 1\n1 -4 -5 6 0 -1 0 1 0\n"},
    {"KeptDigitsZ", z_keep, triangle,
     "m\n0 1 2 -3 0.5 0.25 -1 0 0\n2 7 8 9 1 0 -0 1 1\n1 -4 +5 -6 0 1 -0 1 0\n"},
    {"KeptDigitsKeepSpacingLinksAndOddForms", x_keep,
     "  3\t1.234567890123 2 3  -0.000000 0 1 0 0 1 0 1.000000\n0 nan 1 1 -nan 1 1 1 1  \t\n0 0x1p3 1 1 +1e-2 1 1 1 1x\n",
     "  3\t-1.234567890123 2 3  0.000000 0 1 0 0 1 0 1.000000\n0 -0x1p3 1 1 -1e-2 1 1 1 1x\n0 -nan 1 1 nan 1 1 1 1  \t\n"},
    // fields that touch: a blank where the sign change alone would let the
    // number before run on, nothing where it would not
    {"KeptDigitsBlankWhereTheBoneWouldRunOn", x_keep, "0-1.5 2 3 4 5 6 7 8\n0-1 0 0 0 0 0 0 0\n0+1 0 0 0 0 0 0 0\n",
     "0 1.5 2 3 -4 5 6 7 8\n0-1 0 0 -0 0 0 0 0\n0 1 0 0 -0 0 0 0 0\n"},
    {"KeptDigitsBlankAfterAnExponentMark", y_keep, "0 8e.5 -0 +1 0 1 0 0\n0 1.5-.0 3e-.5 1 2 3 4 5\n0 inf-inf 3 4 5 6 7 8\n",
     "0 8e -.5 -0 +1 -0 1 0 0\n0 inf inf 3 4 -5 6 7 8\n0 1.5.0 3e-.5 -1 2 3 4 5\n"},
    // line ends stay with their position; a missing one stays missing
    {"KeptDigitsLineEndsByPosition", x_keep, "m\r\n0 1 0 0 0 0 1 0 0\r\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0",
     "m\r\n0 -1 0 0 -0 0 1 0 0\r\n0 -3 0 0 -0 0 1 0 0\n0 -2 0 0 -0 0 1 0 0"},
    {"KeptDigitsRunsAsInTheDefaultRun", x_keep,
     "m\n0 1 0 0 0 0 1 0 0\nm\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\n0 4 0 0 0 0 1 0 0\nend\n",
     "m\nm\n0 -1 0 0 -0 0 1 0 0\n0 -3 0 0 -0 0 1 0 0\n0 -2 0 0 -0 0 1 0 0\nend\n"},
    // skeleton frames: the plane's position and the two other rotations
    {"BoneLineX", x_skeleton, "skeleton\ntime 0\n0 1 2 3 4 5 6\nend\n0 1 2 3 4 5 6\n",
     "skeleton\ntime 0\n0 -1 2 3 4 -5 -6\nend\n0 1 2 3 4 5 6\n"},
    {"BoneLineY", y_skeleton, "skeleton\ntime 0\n0 1 2 3 4 5 6\n  end\t\n0 1 2 3 4 5 6\n",
     "skeleton\ntime 0\n0 1 -2 3 -4 5 -6\n  end\t\n0 1 2 3 4 5 6\n"},
    {"BoneLineZ", z_skeleton, "skeleton\ntime 0\n0 +1 -2 +3 -4 +5 -6\nend\r\nskeleton\n0 1 2 3 4 5 6",
     "skeleton\ntime 0\n0 +1 -2 -3 4 -5 -6\nend\r\nskeleton\n0 1 2 -3 -4 -5 6"},
    // vertex animation: the plane's position and normal; corners 3t+1 and
    // 3t+2 swap, on numbers of any size
    {"CornerSwapY", y_skeleton,
     "vertexanimation\ntime 0\n0 1 2 3 4 5 6\n1 1 2 3 4 5 6\n2 1 2 3 4 5 6\n3 0 0 0 0 0 0\n4 0 0 0 0 0 0\n5 0 0 0 0 0 0\n"
     "+07 0 0 0 0 0 0\n0010 0 0 0 0 0 0\n99999999999999999999998 0 0 0 0 0 0\n-1 0 0 0 0 0 0\nend\n1 0 0 0 0 0 0\n",
     "vertexanimation\ntime 0\n0 1 -2 3 4 -5 6\n2 1 -2 3 4 -5 6\n1 1 -2 3 4 -5 6\n3 0 -0 0 0 -0 0\n5 0 -0 0 0 -0 0\n"
     "4 0 -0 0 0 -0 0\n8 0 -0 0 0 -0 0\n11 0 -0 0 0 -0 0\n99999999999999999999997 0 -0 0 0 -0 0\n-1 0 0 0 0 0 0\nend\n"
     "1 0 0 0 0 0 0\n"},
    {"CornerSwapKeepsItsDigitsZ", z_keep_skeleton,
     "vertexanimation\ntime 0\n+07 1 2 3 4 5 6\n0010 1 2 3 4 5 6\n+03 1 2 3 4 5 6\n0029 1 2 3 4 5 6\n",
     "vertexanimation\ntime 0\n+08 1 2 -3 4 5 -6\n0011 1 2 -3 4 5 -6\n+03 1 2 -3 4 5 -6\n0028 1 2 -3 4 5 -6\n"},
    {"TrianglesInTheWholeModelMirrorKeepDigits", x_keep_skeleton, "skeleton\n0 1 2 3 4 5 6\nend\n" + triangle,
     "skeleton\n0 -1 2 3 4 -5 -6\nend\nm\n0 -1 2 3 -0.5 0.25 1 0 0\n2 -7 8 -9 -1 0 0 1 1\n1 4 +5 6 -0 1 0 1 0\n"},
};

INSTANTIATE_TEST_SUITE_P(Models, MirrorTable, testing::ValuesIn(mirror_cases), name_of);

}  // namespace
