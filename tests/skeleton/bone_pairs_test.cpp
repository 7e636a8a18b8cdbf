// Bones paired by side from their names, the rotation convention of bone
// lines, and the tool's own numbers for bone values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "every_kernel.h"
#include "lines/fields.h"
#include "skeleton/bone_map.h"
#include "skeleton/bone_math.h"
#include "skeleton/pairing.h"
#include "skeleton/transform.h"

namespace {

using namespace smd_internal;

struct swap_case {
    const char* name;
    std::vector<std::string> swapped;  // by each side token, in the order the partner is looked for
};

std::vector<std::string> every_swap(std::string_view name)
{
    std::vector<std::string> swapped;
    for (const side_token_t& token : side_tokens(name))
        for (const char* other : token.other)
            if (other)
                swapped.push_back(swap_side(name, token, other));
    return swapped;
}

TEST(BonePairs, SideTokensSwappedInOrderWithTheirCasePattern)
{
    const swap_case cases[] = {
        // The earlier conventions.
        {"ValveBiped.Bip01_L_Hand", {"ValveBiped.Bip01_R_Hand"}},
        {"bip_hand_L", {"bip_hand_R"}},
        {"hand.l", {"hand.r"}},
        {"Bip01 L Thigh", {"Bip01 R Thigh"}},
        {"r_foot", {"l_foot"}},
        {"Left_Arm", {"Right_Arm"}},
        {"arm.RIGHT", {"arm.LEFT"}},
        {"mixamorig:LeftHand", {"mixamorig:RightHand"}},
        {"leftHand", {"rightHand"}},
        {"HandRight", {"HandLeft"}},
        // Whole runs: le/ri, lf/lt/rt, lft/rgt, lh/rh, in any case.
        {"j_shoulder_le", {"j_shoulder_ri"}},
        {"j_index_ri_0", {"j_index_le_0"}},
        {"j_le_bipod", {"j_ri_bipod"}},
        {"arm_LE", {"arm_RI"}},
        {"x_lf", {"x_rt"}},
        {"x_Lt", {"x_Rt"}},
        {"x_rt", {"x_lf", "x_lt"}},
        {"x_RT", {"x_LF", "x_LT"}},
        {"x_lft", {"x_rgt"}},
        {"x_Rgt", {"x_Lft"}},
        {"ValveBiped.Anim_Attachment_LH", {"ValveBiped.Anim_Attachment_RH"}},
        // Camel-case parts: a capital L or R before a capitalised word or
        // ending a run after a lower-case letter, Left or Right inside.
        {"Bip01 LThighTwist", {"Bip01 RThighTwist"}},
        {"HandL", {"HandR"}},
        {"ArmLeftTwist", {"ArmRightTwist"}},
        {"xLeftHand", {"xRightHand"}},
        {"xLeftHandR", {"xLeftHandL", "xRightHandR"}},
        // Several tokens: nearest the end first, the earlier conventions
        // before the others.
        {"L_arm_R", {"L_arm_L", "R_arm_R"}},
        {"ValveBiped.Bip01_L_Finger0R", {"ValveBiped.Bip01_L_Finger0L", "ValveBiped.Bip01_R_Finger0R"}},
        {"R_LeftHand", {"R_RightHand", "L_LeftHand"}},
        {"L_arm_le", {"R_arm_le", "L_arm_ri"}},
        {"j_chain_le_fr_1", {"j_chain_ri_fr_1"}},
        {"L2", {"R2"}},
        {"tag_r700_scope", {"tag_l700_scope"}},
        // Near-misses: no side token.
        {"Bright", {}},       {"Upright", {}},   {"BRIGHTNESS", {}}, {"leftover", {}},  {"Leftover", {}},
        {"HandRightish", {}}, {"rivet", {}},     {"lever", {}},      {"ledge", {}},     {"ShirtRt", {}},
        {"HeadLt", {}},       {"bolt", {}},      {"Calf", {}},       {"panelhinge", {}}, {"LegIK", {}},
        {"ORG", {}},          {"RPGRocket", {}}, {"ArmRest", {}},    {"+ChestbagRA", {}}, {"tag_rotor_fl", {}},
        {"Lamp", {}},         {"spine", {}},
    };
    for (const swap_case& c : cases)
        EXPECT_EQ(every_swap(c.name), c.swapped) << c.name;
}

struct pairing_case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, std::string>> given;
    std::vector<int32_t> pairs;
    const char* alone;     // no bone of the other side
    const char* unpaired;  // the other side's bone taken or not one bone
};

TEST(BonePairs, PairedBothWaysOrNotAtAll)
{
    const pairing_case cases[] = {
        {"exact names", {"root", "L_Hand", "R_Hand"}, {}, {0, 2, 1}, "", ""},
        {"case-only match of one bone", {"L butt", "R Butt"}, {}, {1, 0}, "", ""},
        {"no partner", {"root", "L_Prop"}, {}, {0, 1}, "L_Prop", ""},
        // l_x finds L_X (case only, unique), but L_X's own swap r_x... R_X is
        // exact for L_X, so l_x's match is not symmetric and stays alone.
        {"case-only match not symmetric", {"l_x", "L_X", "R_X"}, {}, {0, 2, 1}, "", "l_x"},
        {"case-only lookup with two candidates", {"L_a", "r_A", "R_A"}, {}, {0, 1, 2}, "", "L_a, r_A, R_A"},
        {"given pair over the rule", {"L_Hand", "R_Hand", "gun"}, {{"L_Hand", "gun"}}, {2, 1, 0}, "", "R_Hand"},
        {"displaced bone paired by its own given pair",
         {"L_Hand", "R_Hand", "gun", "holster"},
         {{"L_Hand", "gun"}, {"R_Hand", "holster"}},
         {2, 3, 0, 1},
         "",
         ""},
        {"given pair with a name the file lacks", {"L_Hand", "R_Hand"}, {{"L_Hand", "sword"}}, {1, 0}, "", ""},
        {"later given pair over an earlier", {"a", "b", "c"}, {{"a", "b"}, {"a", "c"}}, {2, 1, 0}, "", ""},
        {"camel case", {"mixamorig:LeftHand", "mixamorig:RightHand", "HandLeft", "HandRight"}, {}, {1, 0, 3, 2}, "", ""},
        {"every convention",
         {"j_shoulder_le", "j_shoulder_ri", "j_le_bipod", "j_ri_bipod", "arm_LF", "arm_RT", "leg_lft", "leg_rgt",
          "Anim_Attachment_LH", "Anim_Attachment_RH", "Bip01 LThighTwist", "Bip01 RThighTwist", "HandL", "HandR",
          "ArmLeftTwist", "ArmRightTwist", "foot_lt", "foot_rt"},
         {},
         {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 17, 16},
         "",
         ""},
        {"rt with both lf and lt", {"arm_rt", "arm_lf", "arm_lt"}, {}, {0, 1, 2}, "", "arm_rt, arm_lf, arm_lt"},
        {"the next token when the nearest names no bone", {"Bip_L_Finger0R", "Bip_R_Finger0R"}, {}, {1, 0}, "", ""},
        {"a pair of the earlier conventions stays", {"L_arm_le", "R_arm_le", "L_arm_ri"}, {}, {1, 0, 2}, "", "L_arm_ri"},
        // Near-misses beside the names they would pair with: no pairs, no
        // warnings.
        {"near-misses",
         {"Bright", "Bleft", "leftover", "rightover", "rivet", "levet", "lever", "river", "ShirtRt", "ShirtLf", "bolt",
          "bort", "Calf", "Cart", "panelhinge", "panerhinge", "LegIK", "RegIK", "ORG", "OLG", "RPGRocket", "LPGRocket",
          "ArmRest", "ArmLest", "+ChestbagRA", "+ChestbagLA", "tag_rotor_fl", "tag_rotor_fr"},
         {},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27},
         "",
         ""},
        {"le inside a word is no side", {"ledge_ri_x", "ridge_ri_x"}, {}, {0, 1}, "ledge_ri_x, ridge_ri_x", ""},
        {"le as a whole run is", {"ledge_ri_x", "ledge_le_x"}, {}, {1, 0}, "", ""},
        {"front and back are no sides", {"j_chain_le_fr_1", "j_chain_le_ba_1"}, {}, {0, 1},
         "j_chain_le_fr_1, j_chain_le_ba_1", ""},
        {"a letter beside a digit is no side to warn of", {"tag_r700_scope", "l85", "bone_L1"}, {}, {0, 1, 2}, "", ""},
        {"but pairs", {"bone_L1", "bone_R1"}, {}, {1, 0}, "", ""},
    };
    for (const pairing_case& c : cases) {
        std::vector<std::string_view> names(c.names.begin(), c.names.end());
        std::vector<given_pair_t> given;
        for (const auto& [first, second] : c.given)
            given.push_back({first, second});
        std::vector<int32_t> pair(names.size());
        pairing_notes_t notes;
        pair_bones(names.data(), names.size(), given.data(), given.size(), pair.data(), &notes);
        EXPECT_EQ(pair, c.pairs) << c.what;
        EXPECT_EQ(notes.alone, c.alone) << c.what;
        EXPECT_EQ(notes.unpaired, c.unpaired) << c.what;
        for (size_t b = 0; b < pair.size(); ++b)
            EXPECT_EQ(pair[static_cast<size_t>(pair[b])], static_cast<int32_t>(b)) << c.what;
    }
}

TEST(BonePairs, MissingGivenNamesAreNoted)
{
    std::vector<std::string_view> names = {"L_Hand", "R_Hand"};
    given_pair_t given[] = {{"L_Hand", "sword"}};
    int32_t pair[2];
    pairing_notes_t notes;
    pair_bones(names.data(), names.size(), given, 1, pair, &notes);
    EXPECT_EQ(notes.missing, "sword");
}

// The rotation of a bone line, R = Rz(rz)·Ry(ry)·Rx(rx), with the axis
// matrices written out as the format's tools read them.
TEST(BoneRotation, IsRzRyRxOfTheColumnVectorMatrices)
{
    struct rotation_case {
        double rx, ry, rz;
        double matrix[9];
    };
    const double c = std::cos(0.5), s = std::sin(0.5);
    const rotation_case cases[] = {
        {0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {0.5, 0, 0, {1, 0, 0, 0, c, -s, 0, s, c}},
        {0, 0.5, 0, {c, 0, s, 0, 1, 0, -s, 0, c}},
        {0, 0, 0.5, {c, -s, 0, s, c, 0, 0, 0, 1}},
        // Rz(pi/2)·Rx(pi/2): x -> y, y -> z, z -> x.
        {pi / 2, 0, pi / 2, {0, 0, 1, 1, 0, 0, 0, 1, 0}},
        // Ry(pi/2)·Rx(pi/2): x -> -z, y -> x, z -> -y.
        {pi / 2, pi / 2, 0, {0, 1, 0, 0, 0, -1, -1, 0, 0}},
    };
    for (const rotation_case& r : cases) {
        double values[6] = {0, 0, 0, r.rx, r.ry, r.rz};
        double matrix[9];
        bone_rotation(values + 3, matrix);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(matrix[k], r.matrix[k], 1e-15) << r.rx << " " << r.ry << " " << r.rz << " at " << k;
    }
}

TEST(BoneRotation, AnglesGiveTheRotationBackOnTheNearestBranch)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    for (int trial = 0; trial < 2000; ++trial) {
        double values[6] = {0, 0, 0, angle(random), angle(random) / 2, angle(random)};
        if (trial % 10 == 0)
            values[4] = (trial % 20 == 0 ? 1 : -1) * pi / 2;  // gimbal lock
        double matrix[9];
        bone_rotation(values + 3, matrix);
        // The reference near the input's triple, shifted by turns: the
        // angles come back near it (at lock, with the same rx).
        double reference[3] = {values[3] + 2 * pi, values[4] - 2 * pi, values[5] + 0.01};
        double angles[3];
        bone_angles(matrix, reference, angles);
        double again[9], back[6] = {0, 0, 0, angles[0], angles[1], angles[2]};
        bone_rotation(back + 3, again);
        for (int k = 0; k < 9; ++k)
            ASSERT_NEAR(again[k], matrix[k], 1e-9) << trial;
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(std::fabs(angles[k] - reference[k]), 0.02 + 1e-9) << trial << " angle " << k;
    }
}

void multiply(const double a[9], const double b[9], double out[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
}

TEST(BoneRotation, GimbalLockKeepsTheFrameBeforesRx)
{
    // ry = pi/2 made of two quarter turns: the entries that would give rx
    // are rounding noise, so rx stays as it was and rz takes the rest.
    for (double sign : {1.0, -1.0}) {
        double quarter[6] = {0, 0, 0, 0, sign * pi / 4, 0}, twist[6] = {0, 0, 0, 0.7, 0, 0}, turn[6] = {0, 0, 0, 0, 0, 0.2};
        double ry[9], rx[9], rz[9], half[9], lock[9], matrix[9];
        bone_rotation(quarter + 3, ry);
        bone_rotation(twist + 3, rx);
        bone_rotation(turn + 3, rz);
        multiply(ry, ry, half);
        multiply(half, rx, lock);
        multiply(rz, lock, matrix);
        double reference[3] = {5.0, 1.5, -1.0};
        double angles[3];
        bone_angles(matrix, reference, angles);
        EXPECT_EQ(angles[0], 5.0);
        double back[6] = {0, 0, 0, angles[0], angles[1], angles[2]}, again[9];
        bone_rotation(back + 3, again);
        for (int k = 0; k < 9; ++k)
            EXPECT_NEAR(again[k], matrix[k], 1e-12) << sign << " at " << k;
    }
}

TEST(BoneRotation, BranchNearestTheFrameBeforeIsChosen)
{
    // (a, b, c) and (a + pi, pi - b, c + pi) are one rotation: from a
    // reference near the second, the second comes back.
    double values[6] = {0, 0, 0, 0.3, 0.4, 0.5};
    double matrix[9];
    bone_rotation(values + 3, matrix);
    double reference[3] = {0.3 + pi, pi - 0.4, 0.5 + pi};
    double angles[3];
    bone_angles(matrix, reference, angles);
    EXPECT_NEAR(angles[0], 0.3 + pi, 1e-12);
    EXPECT_NEAR(angles[1], pi - 0.4, 1e-12);
    EXPECT_NEAR(angles[2], 0.5 + pi, 1e-12);
    double zero[3] = {0, 0, 0};
    bone_angles(matrix, zero, angles);
    EXPECT_NEAR(angles[0], 0.3, 1e-12);
}

TEST(BoneMath, TrigAgreesWithTheSystemsToTheLastBits)
{
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> wide(-1000.0, 1000.0), narrow(-4.0, 4.0);
    for (int k = 0; k < 100000; ++k) {
        double x = k % 2 ? wide(random) : narrow(random);
        double sine, cosine;
        bone_sincos(x, &sine, &cosine);
        ASSERT_NEAR(sine, std::sin(x), 4e-16) << x;
        ASSERT_NEAR(cosine, std::cos(x), 4e-16) << x;
        double y = narrow(random);
        ASSERT_NEAR(bone_atan2(y, x), std::atan2(y, x), 8e-16) << y << " " << x;
    }
    EXPECT_EQ(bone_atan2(0.0, -1.0), pi);
    EXPECT_EQ(bone_atan2(1.0, 0.0), pi / 2);
    EXPECT_EQ(bone_atan2(-1.0, 0.0), -pi / 2);
    EXPECT_EQ(bone_atan2(0.0, 0.0), 0.0);
}

std::string six_decimals(double value)
{
    char text[64];
    char* end = put_millionths(text, millionths(value));
    return std::string(text, end);
}

TEST(BoneMath, SixDecimalsAsPrintfWithoutNegativeZero)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < 200000; ++k) {
        double value = unit(random) * std::pow(10.0, static_cast<double>(k % 12) - 4);
        if (k % 7 == 0)
            value = std::ldexp(std::round(std::ldexp(value, 20)), -20);  // exact ties at the sixth decimal
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.6f", value);
        std::string want = expected;
        if (want.rfind("-0.000000", 0) == 0 && want == "-0.000000")
            want = "0.000000";
        ASSERT_EQ(six_decimals(value), want) << value;
    }
    EXPECT_EQ(six_decimals(-0.0), "0.000000");
    EXPECT_EQ(six_decimals(-4e-7), "0.000000");
    EXPECT_EQ(six_decimals(0.0000005), "0.000000");  // just below the tie as a double
    EXPECT_EQ(six_decimals(0.0078125), "0.007812");  // an exact tie: to even
    EXPECT_EQ(six_decimals(7.9e12), "7900000000000.000000");
}

TEST(BoneMath, DecimalsReadCorrectlyRoundedWhereShort)
{
    const char* texts[] = {"0.1", "-1.570796", "3.141593", "+2", ".5", "5.", "1e3", "1.25E-2", "123456.789012"};
    for (const char* text : texts) {
        double value;
        ASSERT_TRUE(read_decimal(text, std::strlen(text), &value)) << text;
        EXPECT_EQ(value, std::strtod(text, nullptr)) << text;
    }
    const char* not_numbers[] = {"", "-", ".", "e5", "1e", "1.5.2", "0x10", "inf", "nan", "1,5"};
    for (const char* text : not_numbers) {
        double value;
        EXPECT_FALSE(read_decimal(text, std::strlen(text), &value)) << text;
    }
}

// The quick readers take what read_decimal takes, and give its values:
// is_decimal any text, read_plain_decimal its plain fields (with or
// without a blank after them).
TEST(BoneMath, QuickDecimalReadersAgreeWithTheGeneralOne)
{
    std::mt19937_64 random(11);
    // Six decimals and near misses: bytes just past the digits, too few or
    // too many decimals, a longer whole part.
    const char alphabet[] = "0123456789.-+eE x/:?";
    for (int k = 0; k < 300000; ++k) {
        std::string text;
        if (k % 2) {
            char six[40];
            std::snprintf(six, sizeof six, "%.6f", std::ldexp(static_cast<double>(random() % (1u << 26)), -(k % 24)) *
                                                       (k % 4 == 1 ? -1 : 1));
            text = six;
        } else {
            if (k % 4 == 0)
                text = "-12.";  // then six or so bytes, mostly digits
            for (auto n = random() % (k % 4 == 0 ? 9 : 8); n > 0; --n)
                text += k % 4 == 0 && random() % 8 ? static_cast<char>('0' + random() % 10)
                                                   : alphabet[random() % (sizeof alphabet - 1)];
        }
        double value = 0, quick = 0;
        ASSERT_EQ(is_decimal(text.data(), text.size()), read_decimal(text.data(), text.size(), &value)) << text;
        for (const char* after : {"", " 1", "\t"}) {
            std::string field = text + after;
            const char* end = read_plain_decimal(field.data(), field.data() + field.size(), &quick);
            if (!end)
                continue;
            size_t size = static_cast<size_t>(end - field.data());
            ASSERT_TRUE(size == field.size() || field[size] == ' ' || field[size] == '\t') << field;
            ASSERT_TRUE(read_decimal(field.data(), size, &value)) << field;
            ASSERT_EQ(std::memcmp(&quick, &value, sizeof value), 0) << field;
        }
        if (k % 2) {
            ASSERT_TRUE(read_plain_decimal(text.data(), text.data() + text.size(), &quick)) << text;
        }
    }
}

struct link_form_case {
    std::string links;
    std::string paired;  // the links as written
    uint64_t unknown;
    uint64_t odd;
};

// The links in the common form (single spaces, small ids, plain decimals)
// and in every other form they may take: both readings pair and count alike.
TEST(BoneIds, LinksPairedAndCountedAlikeInEveryForm)
{
    // 1 and 2 a pair, 4 no bone, 5 past the nodes.
    const int32_t pairs[] = {0, 2, 1, 3, -1};
    const link_form_case cases[] = {
        {"2 1 0.5 2 0.5", "2 2 0.5 1 0.5", 0, 0},
        {"2  1  0.5\t2 0.5", "2  2  0.5\t1 0.5", 0, 0},
        {"2 1 5e-1 2 +0.5", "2 2 5e-1 1 +0.5", 0, 0},
        {"2 01 .5 +2 5.", "2 2 .5 1 5.", 0, 0},
        {"3 0 -0 3 0.25 1 1.000000  \t", "3 0 -0 3 0.25 2 1.000000  \t", 0, 0},
        {"+1 1 1", "+1 2 1", 0, 0},
        {"01 1 1", "01 2 1", 0, 0},
        {"1 4 1.0", "1 4 1.0", 1, 0},
        {"2 5 0.5 1 0.5", "2 5 0.5 2 0.5", 1, 0},
        {"2  4 0.5 -1 0.5", "2  4 0.5 -1 0.5", 2, 0},
        {"2 4 0.5\t1 0.5", "2 4 0.5\t2 0.5", 1, 0},
        {"1 000000002 1", "1 1 1", 0, 0},
        {"1 1234567890 1", "1 1234567890 1", 1, 0},  // too long to name a bone
        {"0", "0", 0, 0},
        {"", "", 0, 0},
        {"   ", "   ", 0, 0},
        // Another form: kept as it is, its ids uncounted.
        {"1 1 1.0 x", "1 1 1.0 x", 0, 1},
        {"1 4 1.0 2", "1 4 1.0 2", 0, 1},
        {"2 1 0.5", "2 1 0.5", 0, 1},
        {"1 1", "1 1", 0, 1},
        {"1 1 -", "1 1 -", 0, 1},
        {"1 1 .", "1 1 .", 0, 1},
        {"1 1 1.2.3", "1 1 1.2.3", 0, 1},
        {"1 1 0.5x", "1 1 0.5x", 0, 1},
        {"1 1x 1", "1 1x 1", 0, 1},
        {"-1 1 1", "-1 1 1", 0, 1},
        {"1.0 1 1", "1.0 1 1", 0, 1},
        {"x", "x", 0, 1},
        {"65 1 1", "65 1 1", 0, 1},
    };
    std::vector<link_form_case> forms(std::begin(cases), std::end(cases));
    // The most links a line may have, and one more.
    std::string most = "64", most_paired = "64", too_many = "65";
    for (int k = 0; k < 64; ++k) {
        most += " 1 0.015625";
        most_paired += " 2 0.015625";
    }
    too_many += most.substr(2) + " 4 0";
    forms.push_back({most, most_paired, 0, 0});
    forms.push_back({too_many, too_many, 0, 1});
    bone_map_t map;
    map.pair = pairs;
    map.count = std::size(pairs);
    note_kept_bones(map);
    for (const link_form_case& c : forms) {
        // In a line written with its own digits, the bone paired too.
        std::string line = "1 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 " + c.links;
        std::string expected = "2 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 " + c.paired;
        line.resize(line.size() + bone_ids_growth);
        bone_id_counts_t counts{};
        char* end = pair_bone_ids(map, line.data(), line.data() + line.size() - bone_ids_growth, c.links.size(), counts);
        EXPECT_EQ(std::string(line.data(), end), expected) << c.links;
        EXPECT_EQ(counts.unknown, c.unknown) << c.links;
        EXPECT_EQ(counts.odd_links, c.odd) << c.links;
        // The links alone, as the default writer puts them after a line.
        std::string links = " " + c.links;
        std::string written(links.size() + bone_ids_growth, '\0');
        counts = {};
        end = put_paired_links(map, links.data(), links.size(), written.data(), counts);
        EXPECT_EQ(std::string(written.data(), end), " " + c.paired) << c.links;
        EXPECT_EQ(counts.unknown, c.unknown) << c.links;
        EXPECT_EQ(counts.odd_links, c.odd) << c.links;
    }
}

// Links near the form exporters write, and every way of leaving it: the
// default writer's reading (at once where it can) and the kept digits'
// reading (word by word) pair and count alike.
TEST(BoneIds, LinksReadAtOnceAsWordByWord)
{
    // Most bones paired with others, and most their own pairs (the ids past
    // 90 no bone).
    std::vector<int32_t> swapped(1200), own(90);
    for (int32_t k = 0; k < 1200; ++k)
        swapped[static_cast<size_t>(k)] = k % 7 == 3 ? -1 : k % 2 ? k + 1 : k - 1 + 2 * (k == 0);
    swapped[1199] = 9;
    swapped[9] = 1199;
    for (int32_t k = 0; k < 90; ++k)
        own[static_cast<size_t>(k)] = k % 7 == 3 ? -1 : k;
    own[1] = 2;
    own[2] = 1;
    std::mt19937_64 random(11);
    // On every kernel: the links read at once in lanes where it has them.
    for_each_kernel([&](smd_internal::kernel_t) {
        for (const std::vector<int32_t>* pairs : {&swapped, &own}) {
            bone_map_t map;
            map.pair = pairs->data();
            map.count = pairs->size();
            note_kept_bones(map);
            auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
            const char* const weights[] = {"0.5", "1", "0.000001", "12.25", ".5", "5.", "-0.5", "1.2.3", "1e5", "+1", "-", ".",
                                           "0..5", "5-", "1.5x"};
            const char* const separators[] = {" ", " ", " ", " ", " ", "  ", "\t"};
            const char* const ids[] = {"1", "9", "12", "1199", "3", "0", "007", "123456789", "1234567890", "99999999", "-1", "x"};
            for (int round = 0; round < 20000; ++round) {
                size_t count = pick(5);
                std::string links = " " + std::to_string(pick(8) ? count : pick(70));
                for (size_t k = 0; k < count; ++k) {
                    links += separators[pick(std::size(separators))];
                    links += pick(3) ? std::to_string(pick(2) ? pick(100) : pick(1201)) : ids[pick(std::size(ids))];
                    links += separators[pick(std::size(separators))];
                    links += pick(3) ? std::to_string(pick(1000)) + "." + std::to_string(pick(1000000))
                                     : weights[pick(std::size(weights))];
                }
                if (pick(10) == 0)
                    links += pick(2) ? "  " : " 1";
                if (pick(20) == 0)
                    links[pick(links.size())] = "x-. 9"[pick(5)];
                std::string line = "0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0" + links;
                line.resize(line.size() + bone_ids_growth);
                bone_id_counts_t by_words_counts{};
                char* end = pair_bone_ids(map, line.data(), line.data() + line.size() - bone_ids_growth, links.size(),
                                          by_words_counts);
                std::string by_words(line.data() + 33, end);
                std::string written(links.size() + bone_ids_growth, '\0');
                bone_id_counts_t once{};
                end = put_paired_links(map, links.data(), links.size(), written.data(), once);
                ASSERT_EQ(std::string(written.data(), end), by_words) << links;
                ASSERT_EQ(once.unknown, by_words_counts.unknown) << links;
                ASSERT_EQ(once.odd_links, by_words_counts.odd_links) << links;
            }
        }
    });
}

struct parent_case {
    int32_t bone;  // the vertex's bone as the classifier read it
    int32_t paired;
    uint64_t unknown;
};

// The default writer's bone: its pair, or kept and counted when it names no
// bone; ten digits are no id in the written text, kept uncounted.
TEST(BoneIds, WrittenParentPairedAndCountedInEveryWidth)
{
    std::vector<int32_t> pairs(1001, -1);
    pairs[1] = 2;
    pairs[2] = 1;
    pairs[3] = 3;
    pairs[10] = 999;
    pairs[999] = 10;
    pairs[1000] = 7;
    const parent_case cases[] = {
        {1, 2, 0},      {3, 3, 0},       {10, 999, 0},         {999, 10, 0},         {1000, 7, 0},
        {0, 0, 1},      {11, 11, 1},     {1001, 1001, 1},      {-1, -1, 1},          {-12, -12, 1},
        {999999999, 999999999, 1},       {-999999999, -999999999, 1},                {1234567890, 1234567890, 1},
        {-1000000000, -1000000000, 1},   {INT32_MIN, INT32_MIN, 1},                  {INT32_MAX, INT32_MAX, 1},
    };
    bone_map_t map;
    map.pair = pairs.data();
    map.count = pairs.size();
    for (const parent_case& c : cases) {
        bone_id_counts_t counts{};
        EXPECT_EQ(paired_bone(map, c.bone, counts), c.paired) << c.bone;
        EXPECT_EQ(counts.unknown, c.unknown) << c.bone;
    }
}

// The writer's "%3d" bone replaced by its pair's in every width: the rest
// of the line moves with it.
TEST(BoneIds, WrittenBoneRewrittenInEveryWidth)
{
    struct width_case {
        int32_t bone;
        int32_t pair;
        const char* written;
    };
    const width_case cases[] = {
        {1, 2, "  2"},     {9, 10, " 10"},       {10, 9, "  9"},      {99, 100, "100"},
        {100, 99, " 99"},  {999, 1000, "1000"},  {1000, 999, "999"},  {5, 1199, "1199"},
        {1199, 5, "  5"},  {-5, 7, "  7"},       {7, -12, "-12"},     {2047, 123456, "123456"},
    };
    for (const width_case& c : cases) {
        char bone[16];
        std::snprintf(bone, sizeof bone, "%3d", c.bone);
        std::string line = std::string(bone) + " 1.0000 -2.0000 3.0000 0.0000 0.0000 1.0000 0.5000 0.5000";
        std::string expected = c.written + line.substr(std::strlen(bone));
        line.resize(line.size() + 16);
        char* end = rewrite_written_bone(line.data(), line.data() + line.size() - 16, c.bone, c.pair);
        EXPECT_EQ(std::string(line.data(), end), expected) << c.bone;
    }
}

}  // namespace
