// libFuzzer target: the pass on arbitrary bytes. For every input it checks
// that the output is the sscanf/printf reference's, that the lines that are
// not vertex lines reach the output unchanged and in order, and that the
// pass gives the same bytes however its input arrives; and, with every
// plane, with and without kept digits and the whole-model mirror, that the
// output is the reference's and that kept digits scan back to the mirrored
// values; and that every number kernel and every tier of the writer give
// the exact path's bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "numbers/numbers.h"
#include "pass/pass_tuning.h"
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

std::string_view take_line(std::string_view& text)
{
    size_t newline = text.find('\n');
    size_t size = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(0, size);
    text.remove_prefix(size);
    return line;
}

std::string text_of(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(line.size() > 1 && line[line.size() - 2] == '\r' ? 2 : 1);
    return std::string(line);
}

bool vertex_of(const std::string& text, smd_vertex_t* vertex)
{
    size_t consumed;
    return text.size() <= smd_max_vertex_line && reference_scan(text, vertex, &consumed);
}

// Each triangle the kept digits wrote, line by line, scans to the mirrored
// values of the input line it came from, bit for bit; everything else is
// the input's own line.
void check_kept_digits(std::string_view input, std::string_view output, smd_axis_t axis)
{
    std::vector<std::string> run;
    while (!input.empty()) {
        std::string_view line = take_line(input);
        smd_vertex_t vertex;
        if (!vertex_of(text_of(line), &vertex)) {
            check(take_line(output) == line);
            run.clear();
            continue;
        }
        run.push_back(text_of(line));
        if (run.size() != 3)
            continue;
        for (size_t corner : {size_t{0}, size_t{2}, size_t{1}}) {
            smd_vertex_t want, got;
            check(vertex_of(run[corner], &want));
            size_t consumed;
            check(reference_scan(text_of(take_line(output)), &got, &consumed));
            float* reals = &want.x;
            for (int field : reference_plane(axis).vertex)
                reals[field - 1] = -reals[field - 1];
            check(got.boneindex == want.boneindex && std::memcmp(&got.x, reals, 8 * sizeof(float)) == 0);
        }
    }
    check(output.empty());
}

// One plain field by one tier, with the 32 readable bytes after it that the
// writer gives it.
std::string tier_text(size_t (*tier)(const char*, const char*, bool, char*), std::string_view field, bool negate)
{
    std::string padded = std::string(field) + std::string(32, '\0');
    char out[128];
    return std::string(out, tier(padded.data(), padded.data() + field.size(), negate, out));
}

// Every vertex line the same through every kernel, from its values and
// from its text; each plain field the same by the certificate and the
// binary tier, where they decide, as by the exact path.
void check_kernels_and_tiers(std::string_view input)
{
    smd_internal::kernels_t kernels = smd_internal::available_kernels();
    while (!input.empty()) {
        std::string text = text_of(take_line(input));
        if (text.size() > smd_max_vertex_line)
            continue;
        int vertex = -1;
        std::string first;
        for (size_t k = 0; k < kernels.count; ++k) {
            for (bool values : {true, false}) {
                smd_internal::vertex_fields_t fields;
                bool found = smd_internal::classify_vertex_line_with(kernels.kernel[k], text.c_str(), text.size(),
                                                                     &fields, values);
                check(vertex == -1 || vertex == found);
                vertex = found;
                if (!found)
                    continue;
                char out[smd_max_formatted_vertex + 8];
                std::string written(out, smd_internal::write_vertex_line_with(kernels.kernel[k], text.c_str(),
                                                                              text.size(), fields, 0x12, out));
                check(first.empty() || written == first);
                first = written;
                if (k != 0 || values)
                    continue;
                for (unsigned f = 1; f < 9; ++f) {
                    if (!((fields.plain >> f) & 1))
                        continue;
                    std::string_view field(text.data() + fields.begin[f], fields.end[f] - fields.begin[f]);
                    for (bool negate : {false, true}) {
                        std::string exact = tier_text(smd_internal::write_general, field, negate);
                        std::string certified = tier_text(smd_internal::write_certified, field, negate);
                        std::string through_float = tier_text(smd_internal::write_through_float, field, negate);
                        check(certified.empty() || certified == exact);
                        check(through_float.empty() || through_float == exact);
                    }
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string output;
    check(reflect_buffer(input.data(), input.size(), &output) == 0);
    check(output == reference_reflect(input));
    check_kernels_and_tiers(input);

    // Every copied line as it was, in order; written vertex lines scan again
    // (short of the length where a written line could grow past a vertex
    // line's limit).
    if (size < smd_max_vertex_line - smd_max_formatted_vertex)
        check(other_lines(input) == other_lines(output));

    std::string again;
    check(reflect_in_chunks(input, size > 0 ? size_t{1} + data[0] % 13 : 1, &again) == 0);
    check(again == output);

    // The threaded path, with chunks small enough that these short inputs
    // cross many of them: the same bytes.
    if (size > 4) {
        std::string threaded;
        smd_internal::pass_tuning_t tuning{size_t{8} + data[3] % 120, 2 + data[4] % 3, 0};
        check(reflect_tuned(input, tuning, &threaded) == 0);
        check(threaded == output);
    }

    // Every other option, each against the reference; kept digits give
    // back the mirrored values of each vertex line.
    for (int index = 1; index < option_count; ++index) {
        smd_options_t options = options_number(index);
        std::string mirrored;
        check(reflect_buffer(input.data(), input.size(), &mirrored, options) == 0);
        check(mirrored == reference_reflect(input, options));
        if (options.keep_digits && !options.skeleton)
            check_kept_digits(input, mirrored, options.axis);
        if (index == 1 + (size > 2 ? data[2] % (option_count - 1) : 0)) {
            std::string again_with_options;
            check(reflect_in_chunks(input, size > 1 ? size_t{1} + data[1] % 7 : 1, &again_with_options, options) == 0);
            check(again_with_options == mirrored);
        }
    }

    // Onto the same skeleton: any input is mirrored or refused, never
    // crashes, and the chunks it is read in change nothing.
    smd_options_t same;
    same.same_skeleton = true;
    same.axis = static_cast<smd_axis_t>(size % 3);
    std::string on_skeleton, on_skeleton_in_chunks;
    int result = reflect_buffer(input.data(), input.size(), &on_skeleton, same);
    check(reflect_in_chunks(input, size > 1 ? size_t{1} + data[1] % 7 : 1, &on_skeleton_in_chunks, same) == result);
    if (result == 0)
        check(on_skeleton_in_chunks == on_skeleton);
    // Pieces too small to hold a frame take the written frames through the
    // triangle rule, which the default ones pass unread: the same bytes.
    if (result == 0 && size > 4) {
        std::string in_small_pieces;
        smd_internal::pass_tuning_t tuning{size_t{8} + data[3] % 120, 1 + data[4] % 3, 0};
        check(reflect_tuned(input, tuning, &in_small_pieces, same) == 0);
        check(in_small_pieces == on_skeleton);
    }
    return 0;
}
