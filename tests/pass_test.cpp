// The pass on memory: which lines change, which are copied, line ends, long
// lines, and that the way input arrives never changes the output.
#include <gtest/gtest.h>

#include <string>

#include "reference.h"
#include "tables.h"

namespace {

// Three vertex lines told apart by x alone, 1, 2 and 3, so that the expected texts show which
// corner went where. Each has a bone, a position, a normal and two texture coordinates, the nine
// numbers that make a vertex line.
const std::string a = "0 1 0 0 0 0 1 0 0";
const std::string b = "0 2 0 0 0 0 1 0 0";
const std::string c = "0 3 0 0 0 0 1 0 0";
// The same three lines as the pass writes them: the bone padded to three characters, x negated and
// four decimals everywhere. The normal's x was 0 and reads -0.0000, because negating a zero keeps
// the sign and the format prints it. These strings must stay above the table that uses them, since
// objects in one file are initialised in order.
const std::string A = "  0 -1.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000";
const std::string B = "  0 -2.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000";
const std::string C = "  0 -3.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000";

// The texts are std::string and not char pointers because some cases contain NUL bytes; those are
// built with an explicit length, as a plain literal would end at the first NUL.
struct pass_case {
    const char* name;
    std::string input;
    std::string output;
};

// Some inputs are megabytes long, so a failure prints the case's name only.
void PrintTo(const pass_case& c, std::ostream* os) { *os << c.name; }

class PassTable : public testing::TestWithParam<pass_case> {};

TEST_P(PassTable, WritesTheMirror)
{
    expect_mirror(GetParam().input, GetParam().output);
}

// The name ends the test's full name, so it must be unique in the table and hold no blanks or
// punctuation other than underscores.
std::string name_of(const testing::TestParamInfo<pass_case>& info) { return info.param.name; }

// The bone line here has seven numbers, fewer than a vertex line's nine, so the default run copies
// the whole header.
const std::string header = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\n";

// Consecutive vertex lines form a run, and a copied line ends it. Only the first three of a run
// are written, and a run of one or two vanishes. So a, a line of seven numbers, then b, c, a gives
// that line and B, A, C: the first a is dropped and the rest start afresh. Line ends stay with the
// position, not the corner: with CRLF, LF, CRLF the third corner, written second, gets LF. One
// character beyond smd_max_vertex_line makes a line copied text, which is why that case needs a
// fourth vertex line. 123456.789 prints as 123456.7891 because a float holds 123456.7890625.
const pass_case pass_cases[] = {
    {"Empty", "", ""},
    {"NoVertexLinesCopiedUnchanged", header + "triangles\nend\n", header + "triangles\nend\n"},
    {"TriangleAtStartWrittenFirstThirdSecond", a + "\n" + b + "\n" + c + "\n", A + "\n" + C + "\n" + B + "\n"},
    {"TriangleAfterMaterial", "triangles\nwood\n" + a + "\n" + b + "\n" + c + "\nend\n",
     "triangles\nwood\n" + A + "\n" + C + "\n" + B + "\nend\n"},
    {"PartExample", "m\n0 1.5 2 3 0 0 1 0.5 0.25\n0 -1 0 0 0 0 1 0 0\n0 123456.789 0 0 0 0 1 0 0\n",
     "m\n  0 -1.5000 2.0000 3.0000 -0.0000 0.0000 1.0000 0.5000 0.2500\n"
     "  0 -123456.7891 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\n"
     "  0 1.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000\n"},
    {"EightNumbersWithAFractionAreAVertex", "m\n0.5 1 2 3 4 5 6 7\n" + b + "\n" + c + "\n",
     "m\n  0 -0.5000 1.0000 2.0000 -3.0000 4.0000 5.0000 6.0000 7.0000\n" + C + "\n" + B + "\n"},
    {"LeadingBlanksNotReproduced", "   \t" + a + "\n  " + b + "\n " + c + "\n", A + "\n" + C + "\n" + B + "\n"},
    {"ShortRunsDropped", "m\n" + a + "\nm\n" + a + "\n" + b + "\nm\n", "m\nm\nm\n"},
    {"ShortRunAtEndDropped", "m\n" + a + "\n" + b + "\n", "m\n"},
    {"FourthAndLaterVertexLinesWriteNothing",
     "m\n" + a + "\n" + b + "\n" + c + "\n" + a + "\n" + b + "\n" + c + "\n" + a + "\nm\n",
     "m\n" + A + "\n" + C + "\n" + B + "\nm\n"},
    {"SevenNumbersCopiedAndEndTheRun", "m\n" + a + "\n0 1 2 3 4 5 6\n" + b + "\n" + c + "\n" + a + "\n",
     "m\n0 1 2 3 4 5 6\n" + B + "\n" + A + "\n" + C + "\n"},
    {"BoneOutOfRangeCopied", "m\n99999999999 1 2 3 4 5 6 7 8\n" + a + "\n" + b + "\n" + c + "\n",
     "m\n99999999999 1 2 3 4 5 6 7 8\n" + A + "\n" + C + "\n" + B + "\n"},
    {"BoneLinksAfterTheNinthValueKept", "m\n" + a + " 1 0 1.000000\n" + b + " 2 0 0.5 1 0.5\n" + c + "\t1 3 1\t\n",
     "m\n" + A + " 1 0 1.000000\n" + C + "\t1 3 1\t\n" + B + " 2 0 0.5 1 0.5\n"},
    {"OnlyBlanksAfterTheNinthValueDropped", a + "   \n" + b + "\t\r\n" + c + " \v\f\n",
     A + "\n" + C + "\r\n" + B + "\n"},
    {"BlankBetweenAnInfiniteVAndKeptTextFromAnI", "m\n0 1 0 0 0 0 1 0 1e39im\n" + b + "\n" + c + "\n",
     "m\n  0 -1.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 inf im\n" + C + "\n" + B + "\n"},
    {"TextStuckToTheNinthValueKept", a + "y\n" + b + "e5e\n" + c + "\n", A + "y\n" + C + "\n" + B + "e\n"},
    {"HexPrefixWithoutDigitsIsNoNumber", a + "x\n" + a + "\n" + b + "\n" + c + "\n", a + "x\n" + A + "\n" + C + "\n" + B + "\n"},
    {"CrlfModelStaysCrlf", "m\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\nend\r\n",
     "m\r\n" + A + "\r\n" + C + "\r\n" + B + "\r\nend\r\n"},
    {"LineEndsFollowTheirPositionInTheRun", a + "\r\n" + b + "\n" + c + "\r\n", A + "\r\n" + C + "\n" + B + "\r\n"},
    {"MissingFinalNewlineOnAVertexGivesNewline", "m\r\n" + a + "\r\n" + b + "\r\n" + c,
     "m\r\n" + A + "\r\n" + C + "\r\n" + B + "\n"},
    {"MissingFinalNewlineOnACopiedLineKept", "version 1\nend", "version 1\nend"},
    {"LoneCarriageReturnsAreBlanks", "m\r\r\n" + a + "\r\r\n\r" + b + "\n" + c + "\r\n",
     "m\r\r\n" + A + "\r\n" + C + "\n" + B + "\r\n"},
    {"CarriageReturnInsideAVertexLineIsBlank", a + "\r5 5\n" + b + "\n" + c + "\n",
     A + "\r5 5\n" + C + "\n" + B + "\n"},
    {"NulAndHighBytesCopied", std::string("m\0x\xff\xfe\n\0\n", 8) + a + "\n" + b + "\n" + c + "\n",
     std::string("m\0x\xff\xfe\n\0\n", 8) + A + "\n" + C + "\n" + B + "\n"},
    {"NulEndsTheScanButTheRestIsKept", std::string("0 1 0 0 0 0 1 0 0\0!\n", 20) + b + "\n" + c + "\n",
     A + std::string("\0!\n", 3) + C + "\n" + B + "\n"},
    {"EmptyLinesCopied", "\n\n" + a + "\n" + b + "\n" + c + "\n\n", "\n\n" + A + "\n" + C + "\n" + B + "\n\n"},
    {"LongCommentLineCopiedWhole", "// " + std::string(1000, 'x') + "\n" + a + "\n" + b + "\n" + c + "\n",
     "// " + std::string(1000, 'x') + "\n" + A + "\n" + C + "\n" + B + "\n"},
    {"LongVertexLineIsOneLine", std::string(300, ' ') + a + "\n" + b + "\n" + std::string(238, ' ') + c + "\n",
     A + "\n" + C + "\n" + B + "\n"},
    {"VertexLineAtTheLengthLimit",
     std::string(smd_max_vertex_line - a.size(), ' ') + a + "\n" + b + "\n" + c + "\n", A + "\n" + C + "\n" + B + "\n"},
    {"VertexLineBeyondTheLengthLimitCopied",
     std::string(smd_max_vertex_line + 1 - a.size(), ' ') + a + "\n" + b + "\n" + c + "\n" + a + "\n",
     std::string(smd_max_vertex_line + 1 - a.size(), ' ') + a + "\n" + B + "\n" + A + "\n" + C + "\n"},
    {"HugeLineWithoutNewlineCopied", "m\n" + std::string(3 << 20, '7'), "m\n" + std::string(3 << 20, '7')},
    {"HugeLineThenATriangleAtTheEnd", std::string(700000, 'x') + "\n" + a + "\n" + b + "\n" + c,
     std::string(700000, 'x') + "\n" + A + "\n" + C + "\n" + B + "\n"},
    {"TriangleOfOtherFormsEndsWithoutNewlineAfterManyChunks",
     std::string(300 * 1024, 'x') + "\n" + a + "\n" + b + "\n0 7e0 8 9 0 0 1 0.5 0",
     std::string(300 * 1024, 'x') + "\n" + A + "\n  0 -7.0000 8.0000 9.0000 -0.0000 0.0000 1.0000 0.5000 0.0000\n" + B +
         "\n"},
    {"HugeLineEndsTheRun", a + "\n" + b + "\n" + std::string(200000, ' ') + "\r\n" + c + "\n",
     std::string(200000, ' ') + "\r\n"},
};

// Each row becomes a test of its own, so one failing case does not hide those after it.
INSTANTIATE_TEST_SUITE_P(Models, PassTable, testing::ValuesIn(pass_cases), name_of);

}  // namespace
