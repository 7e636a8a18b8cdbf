// A model's summary from its lines: the triangles as the pass counts them
// (the third vertex line of a run writes one; a longer run writes no more),
// the skeleton frames, and the nodes by their words.
#include "files/summary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/file_system.h"
#include "smd_reflect.h"

namespace smd_internal {

namespace {

enum class block_t : uint8_t { none, nodes, skeleton, other };

struct summariser_t {
    model_summary_t* summary;
    block_t block = block_t::none;
    int run = 0;  // vertex lines in a row
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The line's first word is `word`.
bool starts_with_word(const char* line, size_t size, const char* word)
{
    size_t at = 0;
    while (at < size && is_blank(line[at]))
        ++at;
    size_t length = std::strlen(word);
    return size - at >= length && std::memcmp(line + at, word, length) == 0 &&
           (size - at == length || is_blank(line[at + length]));
}

void hash_words(summariser_t& s, const char* line, size_t size)
{
    bool blank = true;
    for (size_t i = 0; i < size; ++i) {
        bool now_blank = is_blank(line[i]);
        if (now_blank && blank)
            continue;
        s.hash = (s.hash ^ static_cast<unsigned char>(now_blank ? ' ' : line[i])) * 0x100000001b3u;
        blank = now_blank;
    }
    s.hash = (s.hash ^ '\n') * 0x100000001b3u;
}

// One line without its '\n'; `line[size]` is readable (scan_vertex_line's need).
void take(summariser_t& s, const char* line, size_t size)
{
    smd_vertex_t vertex;
    size_t consumed;
    if (size <= smd_max_vertex_line && scan_vertex_line(line, size, &vertex, &consumed)) {
        if (++s.run == 3)
            ++s.summary->triangles;
        return;
    }
    s.run = 0;
    if (s.block == block_t::none) {
        if (starts_with_word(line, size, "nodes"))
            s.block = block_t::nodes;
        else if (starts_with_word(line, size, "skeleton"))
            s.block = block_t::skeleton;
        else if (starts_with_word(line, size, "triangles") || starts_with_word(line, size, "vertexanimation"))
            s.block = block_t::other;
        return;
    }
    if (starts_with_word(line, size, "end")) {
        s.block = block_t::none;
        return;
    }
    if (s.block == block_t::nodes)
        hash_words(s, line, size);
    else if (s.block == block_t::skeleton && starts_with_word(line, size, "time"))
        ++s.summary->frames;
}

}  // namespace

int summarise_model(const char* path, model_summary_t* summary)
{
    *summary = {};
    sys_file_t file;
    if (int error_number = sys_open_input(path, &file))
        return error_number;
    summariser_t s{summary};
    // A line longer than a vertex line is cut: no keyword or vertex line is
    // that long, and its words are none the summary needs.
    std::string line;
    bool cut = false;
    char buffer[65536];
    ptrdiff_t got;
    while ((got = sys_read(&file, buffer, sizeof buffer)) > 0) {
        for (const char* at = buffer; at < buffer + got;) {
            const char* end = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(buffer + got - at)));
            const char* stop = end ? end : buffer + got;
            size_t room = smd_max_vertex_line + 1 - std::min(line.size(), smd_max_vertex_line + 1);
            size_t piece = std::min(room, static_cast<size_t>(stop - at));
            line.append(at, piece);
            cut |= piece < static_cast<size_t>(stop - at);
            if (end) {
                if (!cut)
                    take(s, line.c_str(), line.size());
                else
                    s.run = 0;
                line.clear();
                cut = false;
            }
            at = end ? end + 1 : stop;
        }
    }
    if (got == 0 && !line.empty() && !cut)
        take(s, line.c_str(), line.size());
    summary->nodes = s.hash;
    int error_number = got < 0 ? file.error_number : 0;
    sys_close(&file);
    return error_number;
}

}  // namespace smd_internal
