// The pass on memory: which lines change, which are copied, line ends, long
// lines, and that the way input arrives never changes the output.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pass/written_triangles.h"
#include "random_smd.h"
#include "reference.h"
#include "tables.h"

namespace {

// Three vertex lines told apart by their first coordinate, 1, 2 and 3, so a swapped, lost or
// repeated corner shows in the output. The table built from them serves twice: PassTable compares
// the pass with the outputs spelled out there, and WrittenTriangles reuses the inputs to compare
// two routes through the library.
const std::string a = "0 1 0 0 0 0 1 0 0";
const std::string b = "0 2 0 0 0 0 1 0 0";
const std::string c = "0 3 0 0 0 0 1 0 0";
// The mirrored forms: the second and the sixth number change sign... the bone index stays, and a
// zero that is negated prints as -0.0000, so the sign of zero is part of the expected bytes.
const std::string A = "  0 -1.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000";
const std::string B = "  0 -2.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000";
const std::string C = "  0 -3.0000 0.0000 0.0000 -0.0000 0.0000 1.0000 0.0000 0.0000";

struct pass_case {
    const char* name;
    // Both texts may hold NUL bytes. Such cases pass an explicit length to std::string, since a
    // plain literal would end at the first NUL.
    std::string input;
    std::string output;
};

// GoogleTest finds this by argument type and prints just the name, which keeps inputs of up to 3
// MiB out of the failure messages.
void PrintTo(const pass_case& c, std::ostream* os) { *os << c.name; }

class PassTable : public testing::TestWithParam<pass_case> {};

TEST_P(PassTable, WritesTheMirror)
{
    expect_mirror(GetParam().input, GetParam().output);
}

// GoogleTest puts this into the test's name, so case names must be unique and hold only letters,
// digits and underscores.
std::string name_of(const testing::TestParamInfo<pass_case>& info) { return info.param.name; }

// The strings above and this one must stay ahead of the table: globals of one file are initialized
// from top to bottom, and the table reads them while it is built.
const std::string header = "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend\n";

// A run of vertex lines yields one triangle, written first, third, second; later lines of the run
// write nothing, and a run of one or two is dropped. Any other line is copied and ends the run: in
// a, seven numbers, b, c, a, the first a vanishes and b, c, a come out as B, A, C. Kept text after
// the ninth value moves with its vertex, while line ends stay with their position. In
// EightNumbersWithAFractionAreAVertex, 0.5 reads as bone 0 and coordinate .5; in PartExample,
// 123456.789 prints as 123456.7891 because the nearest float is 123456.7890625.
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

INSTANTIATE_TEST_SUITE_P(Models, PassTable, testing::ValuesIn(pass_cases), name_of);

// The triangles read_written_triangles gives, reflected and put in the
// written order, as the vertex lines they are written as.
std::vector<std::string> tapped_lines(const std::string& input, const smd_options_t& options)
{
    struct taken_t {
        std::vector<std::string> lines;
    } taken;
    // The input and how far it has been read, kept outside the callback because a lambda used as a
    // plain function pointer cannot capture.
    struct memory_t {
        const std::string* text;
        size_t at;
    } memory{&input, 0};
    auto read = [](void* context, char* buffer, size_t capacity) -> ptrdiff_t {
        auto* m = static_cast<memory_t*>(context);
        // At the end of the text this is 0, which tells the reader that the input is over; copying
        // from a position equal to the size is allowed.
        size_t size = std::min(capacity, m->text->size() - m->at);
        m->text->copy(buffer, size, m->at);
        m->at += size;
        return static_cast<ptrdiff_t>(size);
    };
    // Corners arrive in input order and unreflected, so both steps of the pass are repeated here:
    // written_corner picks the corner for each output position, and reflect_vertex mirrors it.
    auto take = [](void* context, const smd_vertex_t (&corners)[3]) {
        for (size_t position = 0; position < 3; ++position) {
            char line[smd_max_formatted_vertex];
            size_t size = format_vertex_line(reflect_vertex(corners[written_corner[position]]), line);
            // The length is passed along because the line is taken by size, without relying on a
            // terminator.
            static_cast<taken_t*>(context)->lines.emplace_back(line, size);
        }
    };
    EXPECT_EQ(smd_internal::read_written_triangles({read, &memory}, options, take, &taken), 0);
    return taken.lines;
}

// The vertex lines of the pass's output, their values written again (kept
// text after a line's ninth value may continue it).
std::vector<std::string> written_vertex_lines(const std::string& input, const smd_options_t& options)
{
    std::string output;
    EXPECT_EQ(reflect_buffer(input.data(), input.size(), &output, options), 0);
    std::vector<std::string> lines;
    for (size_t at = 0; at < output.size();) {
        // For a last line without a newline, find gives npos and min turns it into the end of the
        // output; the at = end + 1 below then passes the size and ends the loop.
        size_t end = std::min(output.find('\n', at), output.size());
        std::string line = output.substr(at, end - at);
        smd_vertex_t vertex;
        size_t consumed;
        // The length check must come first: a copied line beyond the limit may still scan as a
        // vertex, as in VertexLineBeyondTheLengthLimitCopied, yet it belongs to no triangle.
        if (line.size() <= smd_max_vertex_line && scan_vertex_line(line.c_str(), line.size(), &vertex, &consumed)) {
            char text[smd_max_formatted_vertex];
            // Formatting the scanned values again drops kept text and any carriage return, such as
            // " 1 0 1.000000" after a ninth value, leaving what tapped_lines produces.
            lines.emplace_back(text, format_vertex_line(vertex, text));
        }
        at = end + 1;
    }
    return lines;
}

TEST(WrittenTriangles, AreTheTrianglesThePassWrites)
{
    std::vector<std::string> inputs;
    for (const pass_case& c : pass_cases)
        inputs.push_back(c.input);
    // A fixed seed gives the same models on each run, so a failure can be repeated.
    std::mt19937_64 rng(26);
    std::string large;  // across many chunks
    while (large.size() < (3u << 20))
        large += random_smd_model(rng, 8) + "\n";
    inputs.push_back(large);
    // Both routes get the same options, so the triangles must agree whether or not skeleton
    // handling is on.
    for (bool skeleton : {false, true}) {
        smd_options_t options;
        options.skeleton = skeleton;
        // Comparing whole vectors checks number, order and values of the lines at once; the
        // message shows only the first 200 bytes, as one input exceeds 3 MiB.
        for (const std::string& input : inputs)
            EXPECT_EQ(tapped_lines(input, options), written_vertex_lines(input, options))
                << input.substr(0, 200) << (skeleton ? " (skeleton)" : "");
    }
}

}  // namespace
