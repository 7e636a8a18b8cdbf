// A script's new text: only the words replaced change, every other byte
// stays; a new number's text keeps the old one's precision and style.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "lines/fields.h"
#include "model/rewrite.h"
#include "qc_folder.h"

using namespace smd_internal;

namespace {

// Checks how a number's new text is made from its old text and new value, and how replaced words
// are put back into a script's bytes. The number tests go from tables of single cases to random
// round trips. The rewrite tests read a script, turn words of its commands into replacements with
// replace_number and append_words, and hand the list to rewrite_file, which fills the text and
// returns 0 or gives a reason and returns -1. A replacement carries its file's index, so one list
// can serve several files.
double value_of(const std::string& text)
{
    double value = 0;
    // EXPECT, because GoogleTest's ASSERT macros need a function that returns void; after a
    // failure the test goes on with the value as it stands.
    EXPECT_TRUE(read_decimal(text.data(), text.size(), &value)) << text;
    return value;
}

struct number_case {
    const char* old;
    double value;
    const char* text;
};

TEST(NumberText, KeepsThePrecisionAndTheSignStyle)
{
    // The decimals are the larger of six and the old text's, and trailing zeros are dropped down
    // to the old count. So 12.3456789 over "10" rounds to 12.345679, and -0.0000001 over "0.5"
    // rounds to zero, keeps one decimal and loses its sign: "0.0". "1.5e-3" counts as four
    // decimals, one written and three from the exponent.
    const number_case cases[] = {
        {"1.500000", 1.5, "1.500000"},         // unchanged: the old text
        {"1.500000", -1.5, "-1.500000"},       // a sign change on the text
        {"-2.25", 2.25, "2.25"},
        {"+3", -3, "-3"},
        {"-0.636491", 0.636491, "0.636491"},
        {"0.000000", -0.0, "0.000000"},        // a zero takes no '-'
        {"0.5", -0.0000001, "0.0"},
        {"90", 45.5, "45.5"},                  // six decimals at least, trailing zeros dropped
        {"90", 270.0000000001, "270"},
        {"10", 12.3456789, "12.345679"},
        {"1.23456789", 2.5, "2.50000000"},     // the old text's decimals kept
        {"61.761412", 61.7614124, "61.761412"},
        {"1.5e-3", 0.0025, "0.0025"},          // an exponent counts in the decimals
        {"+1", 2, "+2"},
        {"+1", -2, "-2"},
        {"1.", 2.5, "2.5"},
        {"3", 1e-9, "0"},
        {"word", 1.25, "1.25"},
    };
    for (const number_case& c : cases)
        EXPECT_EQ(number_text(c.old, c.value), c.text) << c.old << " -> " << c.value;
}

TEST(NumberText, NegatedOnTheText)
{
    // A '-' is taken off, a '+' gives way to '-', and an unsigned number gets a '-' in front. A
    // zero gets no '-', however it is written: "0e5" and "+0" stay, while "-0.000" still loses its
    // own.
    const std::pair<const char*, const char*> cases[] = {
        {"1.5", "-1.5"}, {"-1.5", "1.5"},       {"+1.5", "-1.5"}, {"0", "0"},
        {"-0.000", "0.000"}, {"+0", "+0"},      {"1e-3", "-1e-3"}, {"0e5", "0e5"}, {".25", "-.25"}};
    for (auto [old, negated] : cases)
        EXPECT_EQ(negated_text(old), negated) << old;
}

// Text written, read back and mirrored again gives the numbers back:
// within a millionth through new values, exactly through sign changes.
TEST(NumberText, MirroredTwiceGivesTheNumbersBack)
{
    // The fixed seed repeats the same numbers on each run of a build, so a failure can be
    // reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> any(-2000, 2000);
    std::uniform_int_distribution<int> decimals(0, 8);
    for (int k = 0; k < 20000; ++k) {
        char buffer[64];
        // The longest text has 14 characters: a sign, four digits, the dot and eight decimals. It
        // fits the buffer easily, so the error code is not looked at. to_chars writes no closing
        // zero, hence the string made from two pointers.
        auto end = std::to_chars(buffer, buffer + sizeof buffer, any(random), std::chars_format::fixed, decimals(random));
        std::string original(buffer, end.ptr);
        double w = any(random);
        // With w = 10, 3 turns into 17 and 17 back into 3.
        auto turned = [w](double v) { return 2 * w - v; };  // its own inverse
        std::string once = number_text(original, turned(value_of(original)));
        // At least six decimals are written, so rounding is off by at most half a millionth; the
        // small excess leaves room for double arithmetic.
        EXPECT_NEAR(value_of(once), turned(value_of(original)), 5.0000001e-7) << original << " " << once;
        std::string twice = number_text(once, turned(value_of(once)));
        // Twice the bound above, because the rounding of the first text is carried into the second
        // and each may add half a millionth.
        EXPECT_NEAR(value_of(twice), value_of(original), 1e-6) << original << " " << twice;
        std::string negated = number_text(original, -value_of(original));
        // Compared exactly, since a pure sign change edits the text and rounds nothing.
        EXPECT_EQ(value_of(negated), -value_of(original));
        // Zeros are left out because their sign does not survive: a small negative number printed
        // without decimals is "-0", and once its '-' is gone it is not put back.
        if (value_of(original) != 0) {
            EXPECT_EQ(number_text(negated, -value_of(negated)), original);
        }
    }
}

// The test model and its commands by name.
struct fixture_t {
    // Must stay declared ahead of script, which is read from it; members are initialized in the
    // order of their declaration.
    memory_folder_t folder{files_under(SMD_TEST_DATA "/qc/model")};
    script_t script = read_script_of(folder);

    // Gives the first command of that name and, when first_word is given, with that word first.
    // The reference points into script.commands, so it is good only while the fixture lives.
    // Finding nothing throws, which GoogleTest reports as a failed test.
    const qc_command_t& command(const std::string& name, const std::string& first_word = "") const
    {
        for (const qc_command_t& each : script.commands)
            if (each.name.text == name && (first_word.empty() || each.words.at(0).text == first_word))
                return each;
        throw std::runtime_error("no " + name);
    }
};

TEST(Rewrite, NothingReplacedGivesEveryByteBack)
{
    fixture_t model;
    // Each file is tried by its index, so files after the first are covered as well as the main
    // script.
    for (uint32_t file = 0; file < model.script.files.size(); ++file) {
        std::string text, reason;
        ASSERT_EQ(rewrite_file(model.script, file, {}, &text, &reason), 0) << reason;
        EXPECT_EQ(text, model.script.files[file].bytes) << model.script.files[file].path;
    }
}

TEST(Rewrite, OnlyTheWordsReplacedChange)
{
    fixture_t model;
    const qc_command_t& origin = model.command("$origin");
    const qc_command_t& eyes = model.command("$attachment", "eyes");
    const qc_command_t& grip = model.command("$attachment", "grip");
    const qc_command_t& bodygroup = model.command("$bodygroup");
    std::vector<replacement_t> replacements(4);
    // words leaves out the command's name: in "$origin 1 2 3 -90", words[0] is the 1 and words[3]
    // the -90.
    ASSERT_TRUE(replace_number(origin.words[0], -1, &replacements[0]));
    ASSERT_TRUE(replace_number(origin.words[3], 90.5, &replacements[1]));
    ASSERT_TRUE(append_words(eyes, " rotate 0 180 0", &replacements[2]));
    ASSERT_TRUE(replace_number(bodygroup.words[7], 4, &replacements[3]));  // scale 3, in the CRLF script
    replacements.push_back(replacements[2]);                              // the same twice counts once
    EXPECT_FALSE(replace_number(grip.words[2], 2, &replacements[0]));      // a macro's
    EXPECT_FALSE(append_words(grip, " rotate 0 0 0", &replacements[0]));
    // A refused call must leave its output alone, so the first replacement still holds its text
    // after both refusals.
    EXPECT_EQ(replacements[0].text, "-1");

    std::string main = model.script.files[0].bytes;
    // 17 is the length of the text searched for; the 11 below is that of "60 absolute", which puts
    // the insertion right behind the command's last word.
    main.replace(main.find("$origin 1 2 3 -90"), 17, "$origin -1 2 3 90.5");
    size_t eyes_at = main.find("60 absolute") + 11;
    main.insert(eyes_at, " rotate 0 180 0");
    std::string setup = model.script.files[1].bytes;
    // The line end is part of the search but not of the 7 bytes replaced, so the CRLF must come
    // through unchanged.
    setup.replace(setup.find("scale 3\r\n"), 7, "scale 4");
    std::string text, reason;
    // The whole list goes to both calls, and each must apply just the replacements of its own
    // file.
    ASSERT_EQ(rewrite_file(model.script, 0, replacements, &text, &reason), 0) << reason;
    EXPECT_EQ(text, main);
    ASSERT_EQ(rewrite_file(model.script, 1, replacements, &text, &reason), 0) << reason;
    EXPECT_EQ(text, setup);
}

TEST(Rewrite, AQuotedNumberKeepsItsQuotes)
{
    memory_folder_t folder({{"model.qc", "$scale \"0.0625\" // a quoted scale\n"}});
    script_t script = read_script_of(folder);
    replacement_t replacement;
    // Four decimals in the old text make 0.125 into 0.1250.
    ASSERT_TRUE(replace_number(script.commands[0].words[0], 0.125, &replacement));
    std::string text, reason;
    ASSERT_EQ(rewrite_file(script, 0, {replacement}, &text, &reason), 0);
    EXPECT_EQ(text, "$scale \"0.1250\" // a quoted scale\n");
}

TEST(Rewrite, ReplacementsThatOverlapAreRefused)
{
    fixture_t model;
    size_t size = model.script.files[0].bytes.size();
    // The fields are the file's index, the first byte, the byte after the last, and the new text;
    // equal positions make an insertion.
    const std::vector<std::vector<replacement_t>> refused = {
        {{0, 10, 20, "a"}, {0, 15, 25, "b"}},  // overlapping
        {{0, 10, 20, "a"}, {0, 10, 20, "b"}},  // the same words, two texts
        {{0, 10, 10, "a"}, {0, 10, 10, "b"}},  // two insertions in one place
        {{0, 10, 20, "a"}, {0, 12, 12, "b"}},  // an insertion inside a replacement
        {{0, size, size + 1, "a"}},            // past the end
    };
    for (const std::vector<replacement_t>& replacements : refused) {
        // Declared inside the loop so that each reason found must come from its own call.
        std::string text, reason;
        EXPECT_EQ(rewrite_file(model.script, 0, replacements, &text, &reason), -1) << replacements.size();
        EXPECT_FALSE(reason.empty());
    }
    std::string text, reason;
    // Insertions that only touch a replacement's ends are allowed: "a" goes in ahead of byte 10,
    // "b" takes the place of bytes 10 to 19, and "c" follows, so "abc" stands where ten bytes
    // were.
    EXPECT_EQ(rewrite_file(model.script, 0, {{0, 10, 10, "a"}, {0, 10, 20, "b"}, {0, 20, 20, "c"}}, &text, &reason), 0);
    EXPECT_EQ(text, model.script.files[0].bytes.substr(0, 10) + "abc" + model.script.files[0].bytes.substr(20));
}

}  // namespace
