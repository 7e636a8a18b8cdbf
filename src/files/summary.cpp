// A model's summary from its lines: the triangles as the pass counts them
// (the third vertex line of a run writes one; a longer run writes no more),
// the skeleton frames, and the nodes by their words.
#include "files/summary.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "files/file_system.h"
#include "lines/blocks.h"
#include "lines/line_reader.h"
#include "lines/text.h"
#include "smd_reflect.h"

namespace smd_internal {

namespace {

// FNV-1a over the line's words, one blank between, and a line end after.
uint64_t hash_words(uint64_t hash, const char* line, size_t size)
{
    auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3u; };
    bool first = true;
    for (size_t at = skip_blanks(line, size, 0); at < size; at = skip_blanks(line, size, at)) {
        if (!first)
            add(' ');
        first = false;
        for (size_t end = word_end(line, size, at); at < end; ++at)
            add(static_cast<unsigned char>(line[at]));
    }
    add('\n');
    return hash;
}

// A sink that reads `derived` as the mirror is written and compares: a
// difference stops the pass.
struct compared_t {
    sys_file_t derived;
    char buffer[16384];
};

int compare_write(void* context, const char* data, size_t size)
{
    auto* compared = static_cast<compared_t*>(context);
    while (size > 0) {
        size_t want = size < sizeof compared->buffer ? size : sizeof compared->buffer;
        ptrdiff_t got = sys_read(&compared->derived, compared->buffer, want);
        if (got <= 0 || std::memcmp(compared->buffer, data, static_cast<size_t>(got)) != 0)
            return -1;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return 0;
}

// Whether `write` (the file `original`, open, to a sink) writes exactly the
// bytes of the file `derived`.
template <typename write_t>
bool writes_bytes_of(const char* original, const char* derived, write_t write)
{
    sys_file_t in;
    if (sys_open_input(original, &in) != 0)
        return false;
    auto compared = std::make_unique<compared_t>();
    if (sys_open_input(derived, &compared->derived) != 0) {
        sys_close(&in);
        return false;
    }
    bool same = write(in, smd_sink_t{compare_write, nullptr, compared.get()}) &&
                sys_read(&compared->derived, compared->buffer, 1) == 0;
    sys_close(&in);
    sys_close(&compared->derived);
    return same;
}

}  // namespace

bool mirrors_into(const char* original, const char* derived, const smd_options_t& options)
{
    smd_options_t one_thread = options;
    one_thread.workers = 1;
    return writes_bytes_of(original, derived, [&one_thread](sys_file_t& in, smd_sink_t sink) {
        return reflect_stream({sys_read, &in}, sink, one_thread) == 0;
    });
}

bool same_bytes(const char* path, const char* other)
{
    return writes_bytes_of(path, other, [](sys_file_t& in, smd_sink_t sink) {
        auto block = std::make_unique<char[]>(65536);
        for (;;) {
            ptrdiff_t got = sys_read(&in, block.get(), 65536);
            if (got <= 0)
                return got == 0;
            if (sink.write(sink.context, block.get(), static_cast<size_t>(got)) != 0)
                return false;
        }
    });
}

int summarise_model(const char* path, model_summary_t* summary)
{
    *summary = {};
    sys_file_t file;
    if (int error_number = sys_open_input(path, &file))
        return error_number;
    line_reader_t in;
    if (!start_line_reader(in, {sys_read, &file})) {
        sys_close(&file);
        return ENOMEM;
    }
    block_t block = block_t::none;
    int run = 0;  // vertex lines in a row
    uint64_t nodes = 0xcbf29ce484222325u;
    const char* line;
    size_t size, text;
    got_t got;
    while ((got = next_line(in, &line, &size, &text)) == got_t::line || got == got_t::long_part) {
        // A part of a line too long to be held is no keyword, node or vertex line.
        smd_vertex_t vertex;
        size_t consumed;
        if (got == got_t::line && text <= smd_max_vertex_line && scan_vertex_line(line, text, &vertex, &consumed)) {
            if (run < 3 && ++run == 3)
                ++summary->triangles;
            continue;
        }
        run = 0;
        if (got == got_t::long_part)
            continue;
        block_t next = block_after(block, line, text);
        if (next != block)
            block = next;
        else if (block == block_t::nodes)
            nodes = hash_words(nodes, line, text);
        else if (block == block_t::skeleton && is_time_line(line, text))
            ++summary->frames;
    }
    summary->nodes = nodes;
    int error_number = got == got_t::read_error ? (file.error_number != 0 ? file.error_number : EIO) : 0;
    sys_close(&file);
    return error_number;
}

}  // namespace smd_internal
