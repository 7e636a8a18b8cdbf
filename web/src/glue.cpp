// The library as the page's worker calls it: one pass at a time, on the
// worker's own thread, from the file the worker is reading to the Blob parts
// it collects. The worker supplies the bytes (of the models, and of the
// files the options name) and takes the output through three functions it
// puts on the module; everything between is the library, the options read
// by the tool's own table.
#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/options.h"
#include "files/pairs.h"
#include "pass/written_triangles.h"
#include "smd_reflect.h"

// Fill `buffer` with up to `capacity` bytes of the current input (0 at its
// end, -1 on a read error) / take `size` bytes of output (0, or -1) / make
// the file an option names, by its name, the current input (0, or -1 when
// the page has none of that name).
EM_JS(int, web_read_input, (char* buffer, int capacity), { return Module.readInput(buffer, capacity); });
EM_JS(int, web_write_output, (const char* data, int size), { return Module.writeOutput(data, size); });
EM_JS(int, web_open_file, (const char* name), { return Module.openFile(UTF8ToString(name)); });

namespace {

// Output goes to JavaScript in large pieces: each becomes one Blob part.
constexpr size_t output_piece = 4 << 20;

struct run_t {
    char pending[output_piece];
    size_t used = 0;
};

run_t run;
// The options of the next mirrors, read from the arguments the page gave
// (which they point into), and the rest pose --rest names, read once for a
// batch.
smd_internal::settings_t settings;
std::vector<std::string> arguments;
smd_rest_bone_t rest_bones[smd_max_bones];
// The bones of the models about to be mirrored, for the pairs' names.
smd_internal::run_bones_t run_bones;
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
    size_t cap = 0;  // triangles kept whole, positions and normals
    size_t light_cap = 0;  // triangles kept in all, past `cap` as positions alone
    uint64_t total = 0;
    bool light = false;  // more than `cap`: positions alone
};

preview_t preview;

// One triangle the pass writes, kept for the preview or not: whole while
// there are at most `cap`, then, from the first, every one as positions
// alone, to `light_cap`: a large model is drawn without holes, in half the
// memory a triangle, up to its first `light_cap` triangles.
void keep_triangle(void*, const smd_vertex_t (&corners)[3])
{
    uint64_t index = preview.total++;
    if (!preview.light && index == preview.cap) {
        size_t to = 0;
        for (size_t from = 0; from < preview.kept.size(); from += 18, to += 9)
            std::memmove(&preview.kept[to], &preview.kept[from], 9 * sizeof(float));
        preview.kept.resize(to);
        preview.light = true;
    }
    if (index >= preview.light_cap)
        return;
    for (const smd_vertex_t& v : corners)
        preview.kept.insert(preview.kept.end(), {v.x, v.y, v.z});
    if (!preview.light)
        for (const smd_vertex_t& v : corners)
            preview.kept.insert(preview.kept.end(), {v.nx, v.ny, v.nz});
}

// The table as JSON: strings (or null), booleans, lists and objects.
std::string quoted(const char* text)
{
    if (!text)
        return "null";
    std::string json = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') {
            json += '\\';
            json += *c;
        } else if (static_cast<unsigned char>(*c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
            json += escaped;
        } else {
            json += *c;
        }
    }
    return json + '"';
}

std::string flag(bool value) { return value ? "true" : "false"; }

// Appends `value` to a list or an object ("key":value) begun as "[" or "{".
void add(std::string& json, const std::string& value, const char* key = nullptr)
{
    if (json.size() > 1)
        json += ',';
    if (key)
        json += quoted(key) + ':';
    json += value;
}

std::string options_json()
{
    static constexpr const char* controls[] = {"none", "choice", "checkbox", "alternative", "file", "lines"};
    std::string groups = "[";
    for (const smd_internal::page_group_t& group : smd_internal::page_groups()) {
        std::string object = "{";
        add(object, quoted(group.id), "id");
        add(object, quoted(group.legend), "legend");
        add(object, quoted(group.none), "none");
        add(groups, object + '}');
    }
    std::string options = "[";
    for (const smd_internal::option_t& option : smd_internal::option_table()) {
        std::string choices = "[";
        for (const smd_internal::option_choice_t* choice = option.choices; choice && choice->value; ++choice) {
            std::string object = "{";
            add(object, quoted(choice->value), "value");
            add(object, quoted(choice->label), "label");
            add(choices, object + '}');
        }
        std::string object = "{";
        add(object, quoted(option.name), "name");
        add(object, quoted(option.alias), "alias");
        add(object, quoted(option.value), "value");
        add(object, flag(option.repeats), "repeats");
        add(object, flag(option.front_ends & smd_internal::tool_front_end), "tool");
        add(object, flag(option.front_ends & smd_internal::page_front_end), "page");
        add(object, option.choices ? choices + ']' : "null", "choices");
        add(object, quoted(option.needs), "needs");
        add(object, quoted(option.excludes), "excludes");
        add(object, quoted(option.help), "help");
        add(object, quoted(controls[static_cast<int>(option.control)]), "control");
        add(object, quoted(option.group), "group");
        add(object, quoted(option.label), "label");
        add(object, flag(option.checked), "checked");
        add(object, quoted(option.said), "said");
        add(object, quoted(option.accept), "accept");
        add(options, object + '}');
    }
    return "{\"groups\":" + groups + "],\"options\":" + options + "]}";
}

}  // namespace

// The options set last, for the preview's poses (pose.cpp).
const smd_options_t& web_options_set() { return settings.options; }

extern "C" {

// The table of options as JSON, for the page's form: every option of both
// front ends, with the groups of the page's form.
EMSCRIPTEN_KEEPALIVE const char* web_options()
{
    static std::string json;
    if (json.empty())
        json = options_json();
    return json.c_str();
}

// Sets the options of the next mirrors from `given[0, count)`, options as
// the tool takes them (`--axis=y`, `--pair NAME=NAME`), read and checked by
// the tool's own code, and reads the pairs --pairs names and the rest pose
// --rest names (from the files the page has of those names). Returns 0, or
// -1 with the tool's reason in the message: nothing is to be mirrored then.
EMSCRIPTEN_KEEPALIVE int web_set_options(int count, const char* const* given)
{
    last_message.clear();
    settings = {};
    run_bones = {};
    // The page says what was mirrored in each file, on the worker's thread.
    settings.verbose = true;
    settings.options.workers = 1;
    arguments.assign(given, given + count);
    std::vector<const char*> texts;
    for (const std::string& argument : arguments)
        texts.push_back(argument.c_str());
    std::string reason;
    bool read = true;
    for (int i = 0; i < count && read; ++i)
        read = smd_internal::read_option(settings, smd_internal::page_front_end, count, texts.data(), &i, &reason);
    if (read)
        read = smd_internal::finish_options(settings, smd_internal::page_front_end, &reason);
    if (read && settings.pairs_path) {
        smd_source_t source{read_input, nullptr};
        bool opened = web_open_file(settings.pairs_path) == 0;
        read = smd_internal::read_pairs(settings, opened ? &source : nullptr, ENOENT, &reason);
    }
    if (!read) {
        last_message = "smd-reflect: " + reason + "\n";
        return -1;
    }
    if (!settings.rest_path)
        return 0;
    smd_report_t report;
    size_t rest_count = 0;
    if (web_open_file(settings.rest_path) != 0) {
        report.error = smd_error_t::input_open;
        report.error_number = ENOENT;
    } else if (read_rest_pose({read_input, nullptr}, rest_bones, smd_max_bones, &rest_count, &report) == 0) {
        settings.options.rest = rest_bones;
        settings.options.rest_count = rest_count;
        return 0;
    }
    if (describe_rest_pose_failure(settings.rest_path, report, &last_message) != 0)
        last_message = "smd-reflect: out of memory\n";
    return -1;
}

// Reads the bones of the worker's current input, one of the models about to
// be mirrored, where the options pair bones: their names are checked
// against all of them first, as the tool checks them against its inputs.
EMSCRIPTEN_KEEPALIVE void web_read_bones()
{
    if (settings.options.same_skeleton && settings.options.pair_count > 0)
        smd_internal::take_model_bones(run_bones, settings.options, {read_input, nullptr});
}

// After web_read_bones of each of the `count` models (the first called
// `first`): 0, or -1 with the tool's reason in the message when a name of
// the pairs names no bone of any of them (nothing is to be mirrored then).
EMSCRIPTEN_KEEPALIVE int web_check_bones(int count, const char* first)
{
    smd_report_t report;
    bool refused = settings.options.same_skeleton &&
                   smd_internal::refuse_unfound_names(run_bones, settings.options, count == 1, &report);
    run_bones = {};
    if (!refused)
        return 0;
    last_message.clear();
    smd_message_options_t how = smd_internal::message_options(settings);
    int described = count == 1 ? describe_file(first, first, -1, report, settings.options, how, &last_message)
                               : describe_batch_end({}, "", -1, report, how, &last_message);
    if (described != 0)
        last_message = "smd-reflect: out of memory\n";
    return -1;
}

// Mirrors the worker's current input, called `name` in the messages, with
// the options set last. Returns 0 or -1, as reflect_stream does; the
// messages (the tool's own, with its counts) stay until the next call.
EMSCRIPTEN_KEEPALIVE int web_reflect(const char* name)
{
    run.used = 0;
    last_report = {};
    last_result = reflect_stream({read_input, nullptr}, {write_output, finish_output, nullptr}, settings.options,
                                 &last_report);
    last_message.clear();
    if (describe_file(name, name, last_result, last_report, settings.options, smd_internal::message_options(settings),
                      &last_message) != 0)
        last_message = "smd-reflect: out of memory";
    return last_result;
}

// The plane of the options set last, "x", "y" or "z", for the preview.
EMSCRIPTEN_KEEPALIVE const char* web_plane()
{
    static const char* const planes[] = {"x", "y", "z"};
    return planes[static_cast<int>(settings.options.axis)];
}

EMSCRIPTEN_KEEPALIVE const char* web_message() { return last_message.c_str(); }

// Of the last mirror: the triangles written, and whether any line was
// changed (1) or the file was copied unchanged (0).
EMSCRIPTEN_KEEPALIVE double web_triangles() { return static_cast<double>(last_report.triangles); }
// Of the last mirror: its skeleton frames (`time` lines), for the
// animations the preview offers.
EMSCRIPTEN_KEEPALIVE double web_frames() { return static_cast<double>(last_report.frames); }
EMSCRIPTEN_KEEPALIVE int web_changed()
{
    return last_report.triangles > 0 || last_report.bone_lines > 0 || last_report.vertex_animation_lines > 0;
}

// The preview's triangles from the current input: those the pass writes,
// by its own triangle rule with the options set last, in the file's order.
// Up to `cap` of them, each is kept as 18 floats (three positions, then
// three normals); past it, the first `light_cap` as 9 (three positions),
// the same ones for two models with the same triangles in the same order.
// Returns the number of triangles, or -1 on a read error or when the pass
// fails.
EMSCRIPTEN_KEEPALIVE double web_preview(int cap, int light_cap)
{
    preview = {};
    preview.cap = static_cast<size_t>(cap);
    preview.light_cap = static_cast<size_t>(light_cap);
    if (smd_internal::read_written_triangles({read_input, nullptr}, settings.options, keep_triangle, nullptr) != 0)
        return -1;
    return static_cast<double>(preview.total);
}

EMSCRIPTEN_KEEPALIVE const float* web_preview_triangles() { return preview.kept.data(); }
EMSCRIPTEN_KEEPALIVE int web_preview_count() { return static_cast<int>(preview.kept.size() / (preview.light ? 9 : 18)); }
EMSCRIPTEN_KEEPALIVE int web_preview_light() { return preview.light; }

}  // extern "C"
