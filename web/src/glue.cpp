// The library as the page's worker calls it: one pass at a time, on the
// worker's own thread, from the file the worker is reading to the Blob parts
// it collects. The worker supplies the bytes and takes the output through
// two functions it puts on the module; everything between is the library.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "smd_reflect.h"

// Fill `buffer` with up to `capacity` bytes of the current input (0 at its
// end, -1 on a read error) / take `size` bytes of output (0, or -1).
EM_JS(int, web_read_input, (char* buffer, int capacity), { return Module.readInput(buffer, capacity); });
EM_JS(int, web_write_output, (const char* data, int size), { return Module.writeOutput(data, size); });

namespace {

// Output goes to JavaScript in large pieces: each becomes one Blob part.
constexpr size_t output_piece = 4 << 20;

struct run_t {
    char pending[output_piece];
    size_t used = 0;
};

run_t run;
// The rest pose for --same-skeleton, read once for a batch.
smd_rest_bone_t rest_bones[smd_max_bones];
size_t rest_count = 0;
smd_report_t last_report;
int last_result = 0;
std::string last_message;

ptrdiff_t read_input(void*, char* buffer, size_t capacity)
{
    return web_read_input(buffer, static_cast<int>(capacity));
}

int flush()
{
    if (run.used > 0 && web_write_output(run.pending, static_cast<int>(run.used)) != 0)
        return -1;
    run.used = 0;
    return 0;
}

int write_output(void*, const char* data, size_t size)
{
    while (size > 0) {
        if (run.used == output_piece && flush() != 0)
            return -1;
        size_t take = std::min(size, output_piece - run.used);
        std::memcpy(run.pending + run.used, data, take);
        run.used += take;
        data += take;
        size -= take;
    }
    return 0;
}

int finish_output(void*) { return flush(); }

struct preview_t {
    std::vector<float> kept;
    uint64_t total = 0;
    uint64_t stride = 1;
};

preview_t preview;

void keep_triangle(const smd_vertex_t (&corners)[3], size_t cap)
{
    uint64_t index = preview.total++;
    if (index % preview.stride != 0)
        return;
    if (preview.kept.size() / 18 >= cap) {
        // Keep the triangles whose index is a multiple of the doubled stride:
        // every other one kept.
        size_t to = 0;
        for (size_t from = 0; from < preview.kept.size(); from += 36, to += 18)
            std::memmove(&preview.kept[to], &preview.kept[from], 18 * sizeof(float));
        preview.kept.resize(to);
        preview.stride *= 2;
        if (index % preview.stride != 0)
            return;
    }
    for (const smd_vertex_t& v : corners)
        preview.kept.insert(preview.kept.end(), {v.x, v.y, v.z});
    for (const smd_vertex_t& v : corners)
        preview.kept.insert(preview.kept.end(), {v.nx, v.ny, v.nz});
}

}  // namespace

extern "C" {

// Reads the worker's current input, called `name` in the messages, as the
// rest pose of the next mirrors onto the same skeleton. Returns 0, or -1
// with the reason in the message.
EMSCRIPTEN_KEEPALIVE int web_read_rest(const char* name)
{
    last_report = {};
    last_message.clear();
    if (read_rest_pose({read_input, nullptr}, rest_bones, smd_max_bones, &rest_count, &last_report) == 0)
        return 0;
    rest_count = 0;
    if (describe_rest_pose_failure(name, last_report, &last_message) != 0)
        last_message = "smd-reflect: out of memory\n";
    return -1;
}

// Mirrors the worker's current input, called `name` in the messages. `axis`
// 0, 1, 2 for x, y, z; `skeleton` 0 (the mesh alone), 1 (--skeleton) or 2
// (--same-skeleton, with the rest pose read last when `use_rest` is set,
// and `pairs` of bones as lines "NAME=NAME"); `measure_extent` to say the
// model's extent. Returns 0 or -1, as reflect_stream does; the messages
// (the tool's own, with its counts) stay until the next call.
EMSCRIPTEN_KEEPALIVE int web_reflect(const char* name, int axis, int keep_digits, int skeleton, int use_rest,
                                     const char* pairs, int measure_extent)
{
    smd_options_t options;
    options.axis = static_cast<smd_axis_t>(axis);
    options.keep_digits = keep_digits != 0;
    options.skeleton = skeleton == 1;
    options.same_skeleton = skeleton == 2;
    options.workers = 1;
    // The extent on each axis, said with the counts, shows which plane a
    // model is symmetric in; it costs the pass about half its speed.
    options.measure_extent = measure_extent != 0;
    if (options.same_skeleton && use_rest) {
        options.rest = rest_bones;
        options.rest_count = rest_count;
    }
    std::vector<std::string> names;
    for (const char* line = pairs; *line;) {
        const char* end = std::strchr(line, '\n');
        names.emplace_back(line, end ? end : line + std::strlen(line));
        line = end ? end + 1 : line + names.back().size();
    }
    std::vector<smd_bone_pair_t> bone_pairs;
    for (std::string& pair : names) {
        size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        pair[equals] = '\0';
        bone_pairs.push_back({pair.c_str(), pair.c_str() + equals + 1});
    }
    if (options.same_skeleton) {
        options.pairs = bone_pairs.data();
        options.pair_count = bone_pairs.size();
    }
    run.used = 0;
    last_report = {};
    last_result = reflect_stream({read_input, nullptr}, {write_output, finish_output, nullptr}, options,
                                 &last_report);
    last_message.clear();
    smd_message_options_t how;
    how.verbose = true;
    if (describe_file(name, name, last_result, last_report, options, how, &last_message) != 0)
        last_message = "smd-reflect: out of memory";
    return last_result;
}

EMSCRIPTEN_KEEPALIVE const char* web_message() { return last_message.c_str(); }

// The preview's triangles from the current input: three vertex lines in a
// row make one, as in the pass, each kept as 18 floats (three positions,
// then three normals). At most `cap` are kept: past it every other one kept
// is dropped and only every `stride`-th triangle is taken on, so that two
// models with the same triangles in the same order keep the same ones.
// Returns the number of triangles read, or -1 on a read error.
EMSCRIPTEN_KEEPALIVE double web_preview(int cap)
{
    preview = {};
    std::vector<char> line;
    line.reserve(smd_max_vertex_line + 1);
    bool too_long = false;
    smd_vertex_t corners[3];
    int held = 0;
    auto end_line = [&] {
        smd_vertex_t vertex;
        size_t consumed;
        line.push_back('\0');
        if (too_long || !scan_vertex_line(line.data(), line.size() - 1, &vertex, &consumed)) {
            held = 0;
        } else {
            corners[held++] = vertex;
            if (held == 3) {
                keep_triangle(corners, static_cast<size_t>(cap));
                held = 0;
            }
        }
        line.clear();
        too_long = false;
    };
    static char chunk[128 * 1024];
    for (;;) {
        int size = web_read_input(chunk, sizeof chunk);
        if (size < 0)
            return -1;
        if (size == 0)
            break;
        for (int i = 0; i < size; ++i) {
            char c = chunk[i];
            if (c == '\n') {
                end_line();
            } else if (line.size() < smd_max_vertex_line) {
                line.push_back(c);
            } else {
                too_long = true;
            }
        }
    }
    if (!line.empty())
        end_line();
    return static_cast<double>(preview.total);
}

EMSCRIPTEN_KEEPALIVE const float* web_preview_triangles() { return preview.kept.data(); }
EMSCRIPTEN_KEEPALIVE int web_preview_count() { return static_cast<int>(preview.kept.size() / 18); }
EMSCRIPTEN_KEEPALIVE double web_preview_stride() { return static_cast<double>(preview.stride); }

}  // extern "C"
