/*
 * Mirrors a model held in memory one line at a time, for the default run only: x and nx are
 * negated, four decimals written and the skeleton left alone. reference_reflect offers each line
 * to reference_scan, formats the vertices with reference_format and holds them until a triangle is
 * complete; other lines are copied and end the run. reflect_in_chunks uses none of this: it feeds
 * the real reflect_stream from a view through two callbacks.
 */
#include "reference.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

bool reference_scan(const std::string& text, smd_vertex_t* vertex, size_t* consumed)
{
    long bone = 0;
    int end = 0;
    smd_vertex_t v{};
    // %ld scans exactly as %d does, but keeps the value whole (saturated)
    // so that a bone index beyond 32 bits can be told.
    int count = std::sscanf(text.c_str(), "%ld %f %f %f %f %f %f %f %f%n", &bone, &v.x, &v.y, &v.z, &v.nx, &v.ny,
                            &v.nz, &v.u, &v.v, &end);
    // %n is not counted, so nine means every value was read. A bone of 99999999999 is refused
    // here, and *vertex and *consumed stay untouched.
    if (count != 9 || bone < INT32_MIN || bone > INT32_MAX)
        return false;
    v.boneindex = static_cast<int32_t>(bone);
    *vertex = v;
    *consumed = static_cast<size_t>(end);
    return true;
}

std::string reference_format(const smd_vertex_t& v)
{
    // The longest float takes 45 characters with four decimals, so eight of them, the blanks and
    // the bone need under 400.
    char text[1024];
    int size = std::snprintf(text, sizeof text, "%3d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", v.boneindex,
                             static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z),
                             static_cast<double>(v.nx), static_cast<double>(v.ny), static_cast<double>(v.nz),
                             static_cast<double>(v.u), static_cast<double>(v.v));
    return std::string(text, static_cast<size_t>(size));
}

namespace {

bool only_space(std::string_view text)
{
    for (char c : text)
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    return true;
}

}  // namespace

std::string reference_reflect(std::string_view input)
{
    std::string output;
    int vindex = 0;
    std::string written[3];
    bool crlf[3] = {};
    size_t begin = 0;
    while (begin < input.size()) {
        size_t newline = input.find('\n', begin);
        size_t next = newline == std::string_view::npos ? input.size() : newline + 1;
        std::string_view line = input.substr(begin, next - begin);
        begin = next;

        std::string_view text = line;
        bool line_crlf = false;
        if (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
            // Only one carriage return belongs to the line end; an earlier one stays in the text
            // and counts as a blank.
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                line_crlf = true;
            }
        }
        smd_vertex_t vertex;
        size_t consumed;
        if (text.size() <= smd_max_vertex_line && reference_scan(std::string(text), &vertex, &consumed)) {
            // vindex stays at 3 until a copied line resets it, so further vertex lines of the run
            // are swallowed.
            if (vindex >= 3)
                continue;
            vertex.x = -vertex.x;
            vertex.nx = -vertex.nx;
            std::string_view trailing = text.substr(consumed);
            written[vindex] = reference_format(vertex) + std::string(only_space(trailing) ? "" : trailing);
            crlf[vindex] = line_crlf;
            if (++vindex == 3) {
                // The corners change places but the line ends do not, hence two different indices
                // below.
                const int order[3] = {0, 2, 1};
                for (int position = 0; position < 3; ++position)
                    output += written[order[position]] + (crlf[position] ? "\r\n" : "\n");
            }
        } else {
            output += line;
            // Forgets one or two held corners without writing them.
            vindex = 0;
        }
    }
    return output;
}

namespace {

struct chunked_source_t {
    std::string_view data;
    size_t chunk;
};

ptrdiff_t read_chunk(void* context, char* buffer, size_t capacity)
{
    auto* source = static_cast<chunked_source_t*>(context);
    // Returns 0 once the data is used up, so chunk must be at least 1.
    size_t size = std::min({source->chunk, capacity, source->data.size()});
    source->data.copy(buffer, size);
    source->data.remove_prefix(size);
    return static_cast<ptrdiff_t>(size);
}

int append(void* context, const char* data, size_t size)
{
    static_cast<std::string*>(context)->append(data, size);
    return 0;
}

}  // namespace

int reflect_in_chunks(std::string_view input, size_t chunk, std::string* output, const smd_options_t& options)
{
    // Output is appended, so the caller passes an empty string to get this run alone.
    chunked_source_t source{input, chunk};
    return reflect_stream({read_chunk, &source}, {append, nullptr, output}, options);
}
