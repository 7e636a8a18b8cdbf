// libFuzzer target: the pass on arbitrary bytes. For every input it checks
// that the output is the sscanf/printf reference's, that the lines that are
// not vertex lines reach the output unchanged and in order, and that the
// pass gives the same bytes however its input arrives; and that the
// whole-model mirror runs clean and is as deterministic.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "reference.h"

namespace {

// The lines (line ends included) that do not scan as vertex lines.
std::vector<std::string_view> other_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        size_t size = newline == std::string_view::npos ? text.size() : newline + 1;
        std::string_view line = text.substr(0, size);
        text.remove_prefix(size);
        std::string_view body = line;
        if (!body.empty() && body.back() == '\n')
            body.remove_suffix(1);
        if (!body.empty() && body.back() == '\r')
            body.remove_suffix(1);
        smd_vertex_t vertex;
        size_t consumed;
        if (body.size() > smd_max_vertex_line || !reference_scan(std::string(body), &vertex, &consumed))
            lines.push_back(line);
    }
    return lines;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string output;
    check(reflect_buffer(input.data(), input.size(), &output) == 0);
    check(output == reference_reflect(input));

    // Every copied line as it was, in order; written vertex lines scan again
    // (short of the length where a written line could grow past a vertex
    // line's limit).
    if (size < smd_max_vertex_line - smd_max_formatted_vertex)
        check(other_lines(input) == other_lines(output));

    std::string again;
    check(reflect_in_chunks(input, size > 0 ? size_t{1} + data[0] % 13 : 1, &again) == 0);
    check(again == output);

    // The whole-model mirror: it too succeeds, whatever the bytes, and
    // gives the same bytes however its input arrives.
    smd_options_t skeleton;
    skeleton.skeleton = true;
    std::string whole;
    check(reflect_buffer(input.data(), input.size(), &whole, skeleton) == 0);
    std::string whole_again;
    check(reflect_in_chunks(input, size > 1 ? size_t{1} + data[1] % 7 : 1, &whole_again, skeleton) == 0);
    check(whole_again == whole);
    return 0;
}
