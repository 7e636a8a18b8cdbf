// The far ends of what the pass reads, against bytes written out by hand:
// exponents of three and more digits (often offset by long runs of zeros) in
// every field of a vertex line, and block keywords padded to the longest
// line that can still be one. The pass runs whole, in small reads, and on
// forced chunks with workers, and each run must give those bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pass/pass_tuning.h"
#include "reference.h"
#include "same_bytes.h"
#include "smd_reflect.h"

namespace {

// Every run of the pass must write `want`.
void expect_every_run(const std::string& input, const std::string& want, const smd_options_t& options)
{
    std::string whole;
    ASSERT_EQ(reflect_buffer(input.data(), input.size(), &whole, options), 0);
    EXPECT_SAME_BYTES(whole, want);
    for (size_t read : {size_t{1} << 12 | 3, size_t{65536} + 1}) {
        std::string chunked;
        ASSERT_EQ(reflect_in_chunks(input, read, &chunked, options), 0);
        EXPECT_SAME_BYTES(chunked, want) << "reads of " << read << " bytes";
    }
    using smd_internal::pass_tuning_t;
    for (pass_tuning_t tuning : {pass_tuning_t{4096, 4, 0}, pass_tuning_t{70000, 3, 2}}) {
        std::string tuned;
        ASSERT_EQ(reflect_tuned(input, tuning, &tuned, options), 0);
        EXPECT_SAME_BYTES(tuned, want) << "chunks of " << tuning.chunk << " bytes, " << tuning.threads << " threads";
    }
}

// `before`, `count` zeros, `after`.
std::string with_zeros(const char* before, size_t count, const char* after)
{
    std::string text = before;
    text.append(count, '0');
    return text.append(after);
}

// A number and what the four-decimal writer prints for it.
struct long_number_t {
    std::string text;
    std::string printed;
};

const std::vector<long_number_t>& long_numbers()
{
    static const std::vector<long_number_t> numbers = {
        {with_zeros("0.", 99, "1e1000"), "inf"},  // 1e900
        {with_zeros("0.", 99, "1e102"), "100.0000"},  // the zeros and the exponent cancel
        {with_zeros("1", 100, "e-100"), "1.0000"},
        {with_zeros("0.", 9999, "1e10003"), "1000.0000"},  // a five-digit exponent, cancelled
        {"25e-0000000000000000000000000001", "2.5000"},  // leading zeros in the exponent
        {"3E+00000000000000000003", "3000.0000"},
        {"1e-1000", "0.0000"},
        {"-1e-1000", "-0.0000"},
        {"1e999999999999999999999", "inf"},
        {"-1e999999999999999999999", "-inf"},
        {"7e-999999999999999999999", "0.0000"},
        {"1.5e038", "150000000274887787888901997140572635136.0000"},  // the float nearest 1.5e38
    };
    return numbers;
}

// A sign put in front or taken off.
std::string negated(const std::string& text)
{
    if (text[0] == '-')
        return text.substr(1);
    std::string minus = "-";
    return minus.append(text);
}

TEST(LongExponents, ReadInEveryFieldOfAVertexLine)
{
    // One triangle per number and field: the number in field k (x y z nx ny
    // nz u v) of its first vertex, 0.5 in every other field.
    std::string input = "version 1\ntriangles\n";
    std::string want = input;
    const std::string plain = "0 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5\n";
    const std::string plain_mirrored = "  0 -0.5000 0.5000 0.5000 -0.5000 0.5000 0.5000 0.5000 0.5000\n";
    for (const long_number_t& number : long_numbers()) {
        for (int k = 0; k < 8; ++k) {
            std::string line = "7", printed = "  7";
            for (int field = 0; field < 8; ++field) {
                bool mirrored = field == 0 || field == 3;  // x and nx
                std::string text = field == k ? number.text : "0.5";
                std::string shown = field == k ? number.printed : "0.5000";
                line += ' ';
                line += text;
                printed += ' ';
                printed += mirrored ? negated(shown) : shown;
            }
            input += "mat\n" + line + "\n" + plain + plain;
            want += "mat\n" + printed + "\n" + plain_mirrored + plain_mirrored;
        }
    }
    input += "end\n";
    want += "end\n";
    expect_every_run(input, want, {});
}

TEST(LongExponents, KeptOnTheirTextInBoneLines)
{
    // Bone lines change signs on the text: a long exponent stays as written.
    const std::string e = "1.5e-0100", big = "2E+1000";
    std::string input = "skeleton\ntime 0\n";
    std::string want = input;
    for (int k = 1; k < 7; ++k) {
        std::string line = "3", mirrored = "3";
        for (int field = 1; field < 7; ++field) {
            std::string text = field == k ? (k % 2 ? e : big) : "1";
            bool changes = field == 1 || field == 5 || field == 6;  // px, ry, rz
            line += ' ';
            line += text;
            mirrored += ' ';
            mirrored += changes ? negated(text) : text;
        }
        input += line + "\n";
        want += mirrored + "\n";
    }
    input += "end\n";
    want += "end\n";
    smd_options_t options;
    options.skeleton = true;
    expect_every_run(input, want, options);
}

// A block keyword is a line of the word and blanks around it, up to the
// longest text a vertex line can have: a longer line is no keyword.
struct padded_keyword_case {
    const char* name;
    size_t text_size;  // of the padded keyword line, without its line end
    const char* line_end;
    bool keyword;
};

void PrintTo(const padded_keyword_case& c, std::ostream* os) { *os << c.name; }

class PaddedKeyword : public testing::TestWithParam<padded_keyword_case> {};

std::string padded(const std::string& word, size_t size, bool before)
{
    std::string blanks(size - word.size(), ' ');
    blanks[blanks.size() / 2] = '\t';
    return before ? blanks + word : word + blanks;
}

TEST_P(PaddedKeyword, EndClosesTheSkeletonBlock)
{
    const padded_keyword_case& c = GetParam();
    const std::string bone = "0 1 2 3 4 5 6", bone_mirrored = "0 -1 2 3 4 -5 -6";
    for (bool before : {false, true}) {
        std::string end = padded("end", c.text_size, before) + c.line_end;
        std::string input = "nodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n" + bone + "\n" + end + bone + "\n";
        std::string want = "nodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n" + bone_mirrored + "\n" + end +
                           (c.keyword ? bone : bone_mirrored) + "\n";
        smd_options_t options;
        options.skeleton = true;
        SCOPED_TRACE(before ? "blanks before" : "blanks after");
        expect_every_run(input, want, options);
    }
}

TEST_P(PaddedKeyword, SkeletonOpensTheBlock)
{
    const padded_keyword_case& c = GetParam();
    const std::string bone = "0 1 2 3 4 5 6", bone_mirrored = "0 -1 2 3 4 -5 -6";
    std::string open = padded("skeleton", c.text_size, true) + c.line_end;
    std::string input = "nodes\n0 \"root\" -1\nend\n" + open + "time 0\n" + bone + "\nend\n";
    std::string want = "nodes\n0 \"root\" -1\nend\n" + open + "time 0\n" + (c.keyword ? bone_mirrored : bone) + "\nend\n";
    smd_options_t options;
    options.skeleton = true;
    expect_every_run(input, want, options);
}

static_assert(smd_max_vertex_line == 65536);

const padded_keyword_case padded_keyword_cases[] = {
    {"OneBelowTheLongest", 65535, "\n", true},
    {"TheLongest", 65536, "\n", true},
    {"TheLongestWithCrLf", 65536, "\r\n", true},
    {"OneOverTheLongest", 65537, "\n", false},
    {"OneOverTheLongestWithCrLf", 65537, "\r\n", false},
};

INSTANTIATE_TEST_SUITE_P(Lengths, PaddedKeyword, testing::ValuesIn(padded_keyword_cases),
                         [](const testing::TestParamInfo<padded_keyword_case>& info) { return info.param.name; });

}  // namespace
