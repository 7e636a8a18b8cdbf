// Kept digits: what the README promises. Each written vertex line scans back
// bit for bit to the mirrored values of its input line, with that line's
// line end; every other line is the default run's; and mirroring twice in
// the same plane gives the file back, but for the exceptions listed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "read_file.h"
#include "random_smd.h"
#include "reference.h"
#include "same_bytes.h"

namespace {

std::string mirrored(std::string_view input, smd_options_t options)
{
    std::string output;
    EXPECT_EQ(reflect_buffer(input.data(), input.size(), &output, options), 0);
    return output;
}

// The lines of `text`, each with its line end.
std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        size_t size = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.emplace_back(text.substr(0, size));
        text.remove_prefix(size);
    }
    return lines;
}

std::string end_of(const std::string& line)
{
    if (line.ends_with("\r\n"))
        return "\r\n";
    return line.ends_with('\n') ? "\n" : "";
}
std::string text_of(const std::string& line) { return line.substr(0, line.size() - end_of(line).size()); }

bool vertex_of(const std::string& line, smd_vertex_t* vertex)
{
    std::string text = text_of(line);
    size_t consumed;
    return text.size() <= smd_max_vertex_line && reference_scan(text, vertex, &consumed);
}

// Where each output line comes from: the input line it copies or writes
// mirrored, by the triangle rule.
struct source_t {
    size_t line;
    bool vertex;
    size_t position;  // of a vertex: its place in the triangle as written
    size_t run_start;
};

std::vector<source_t> sources(const std::vector<std::string>& input)
{
    std::vector<source_t> out;
    size_t run = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        smd_vertex_t vertex;
        if (!vertex_of(input[i], &vertex)) {
            out.push_back({i, false, 0, 0});
            run = 0;
        } else if (++run == 3) {
            for (size_t position = 0; position < 3; ++position)
                out.push_back({i - 2 + written_corner[position], true, position, i - 2});
        }
    }
    return out;
}

// The contract on one input and plane.
void check_contract(const std::string& input, smd_axis_t axis)
{
    smd_options_t plain;
    plain.axis = axis;
    smd_options_t kept = plain;
    kept.keep_digits = true;
    std::vector<std::string> in = lines_of(input);
    std::vector<std::string> out = lines_of(mirrored(input, kept));
    std::vector<std::string> formatted = lines_of(mirrored(input, plain));
    std::vector<source_t> from = sources(in);
    ASSERT_EQ(out.size(), from.size());
    ASSERT_EQ(formatted.size(), from.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const source_t& source = from[i];
        if (!source.vertex) {
            ASSERT_EQ(out[i], in[source.line]) << "output line " << i;
            ASSERT_EQ(out[i], formatted[i]) << "output line " << i;
            continue;
        }
        smd_vertex_t want, got;
        size_t consumed;
        ASSERT_TRUE(vertex_of(in[source.line], &want));
        ASSERT_TRUE(reference_scan(text_of(out[i]), &got, &consumed)) << out[i];
        float* reals = &want.x;
        for (int field : reference_plane(axis).vertex)
            reals[field - 1] = -reals[field - 1];
        ASSERT_EQ(got.boneindex, want.boneindex) << in[source.line] << " -> " << out[i];
        for (int k = 0; k < 8; ++k)
            ASSERT_TRUE(same_bits((&got.x)[k], reals[k])) << in[source.line] << " -> " << out[i] << " field " << k + 1;
        // the line end of the input line in the same position
        ASSERT_EQ(end_of(out[i]), end_of(in[source.run_start + source.position])) << "output line " << i;
    }
}

TEST(KeepDigits, WrittenLinesScanBackToTheMirroredValues)
{
    std::mt19937_64 rng(4242);
    for (int i = 0; i < 2000; ++i) {
        std::string model = random_smd_model(rng, 1 + rng() % 10);
        for (smd_axis_t axis : {smd_axis_t::x, smd_axis_t::y, smd_axis_t::z}) {
            SCOPED_TRACE("model " + std::to_string(i) + ", axis " + std::to_string(static_cast<int>(axis)));
            check_contract(model, axis);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// The real models beside the project (read at test time, never copied into
// it) and the project's own examples and fixtures.
std::vector<std::filesystem::path> models()
{
    std::vector<std::filesystem::path> paths;
    for (const char* folder : {SMD_SHARED_MODELS, SMD_EXAMPLES, SMD_TEST_DATA}) {
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            // odd_forms.smd is made of the round trip's exceptions ('+' on
            // changed fields, touching fields) on purpose.
            if (name.ends_with(".smd") && !name.ends_with(".expected.smd") && name != "odd_forms.smd")
                paths.push_back(entry.path());
        }
    }
    return paths;
}

// `model` without the lines a mirror drops (short runs, the fourth and
// later lines of a run): all of it for a model of whole triangles.
std::string without_dropped_lines(const std::string& model)
{
    std::vector<std::string> lines = lines_of(model);
    std::vector<bool> kept(lines.size(), false);
    for (const source_t& source : sources(lines))
        kept[source.line] = true;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i)
        if (kept[i])
            out += lines[i];
    return out;
}

TEST(KeepDigits, MirrorTwiceGivesTheModelBack)
{
    int real = 0;
    for (const auto& path : models()) {
        std::string model = read_file(path);
        ASSERT_FALSE(model.empty()) << path;
        real += path.parent_path() == std::filesystem::path(SMD_SHARED_MODELS);
        for (int index = 0; index < option_count; ++index) {  // kept digits, every plane, with and without --skeleton
            smd_options_t options = options_number(index);
            if (!options.keep_digits)
                continue;
            std::string once = mirrored(model, options);
            EXPECT_NE(once, model) << path << ", " << options_name(index);
            EXPECT_SAME_BYTES(mirrored(once, options), without_dropped_lines(model)) << path << ", " << options_name(index);
        }
        check_contract(model, smd_axis_t::y);
    }
    if (real == 0)
        GTEST_SKIP() << "only the project's own models were mirrored twice: to mirror real models too, put .smd "
                     << "files in " << SMD_SHARED_MODELS << " (the folder shared/models beside this checkout) "
                     << "and run again";
}

// The exceptions the README lists: a '+' on a changed field is not given
// back, a blank put in stays, a line a sign pushes past the vertex line
// limit is copied the second time, and lines dropped stay dropped.
TEST(KeepDigits, RoundTripExceptions)
{
    smd_options_t options;
    options.keep_digits = true;
    const std::string b = "0 2 0 0 0 0 1 0 0\n", c = "0 3 0 0 0 0 1 0 0\n";
    struct {
        std::string input, twice;
    } cases[] = {
        {"0 +1 0 0 +0 0 1 0 0\n" + b + c, "0 1 0 0 0 0 1 0 0\n" + b + c},
        {"0-1 0 0 0 0 1 0 0\n" + b + c, "0 -1 0 0 0 0 1 0 0\n" + b + c},
        {"m\n" + b + b + "m\n", "m\nm\n"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(mirrored(mirrored(test.input, options), options), test.twice) << test.input;

    // x and nx both gain a '-': a line of the limit's length less one
    // grows past it and is no vertex line the second time.
    std::string longest = std::string(smd_max_vertex_line - 1 - 17, ' ') + "0 1 0 0 0 0 1 0 0\n";
    ASSERT_EQ(longest.size(), smd_max_vertex_line);
    std::string once = mirrored(longest + b + c, options);
    EXPECT_EQ(once.find('\n'), smd_max_vertex_line + 1);
    EXPECT_EQ(mirrored(once, options), once.substr(0, smd_max_vertex_line + 2))
        << "the long line is copied, and the two after it are a short run";
}

}  // namespace
