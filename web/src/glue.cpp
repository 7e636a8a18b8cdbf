// The library as the page's worker calls it: one pass at a time, on the
// worker's own thread, from the file the worker is reading to the Blob parts
// it collects. The worker supplies the bytes (of the models, of the files
// the options name, and of a model's folder, folder.h) and takes the output
// through functions it puts on the module; everything between is the
// library, the options read by the tool's own table, a whole model from its
// .qc mirrored by the tool's own call.
#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/model_files.h"
#include "files/options.h"
#include "files/pairs.h"
#include "folder.h"
#include "json.h"
#include "model/model.h"
#include "pass/written_triangles.h"
#include "smd_reflect.h"

// Take `size` bytes of output (0, or -1) / make the file an option names,
// by its name, the current input (0, or -1 when the page has none of that
// name) / keep the output taken since the last call as the mirror of the
// model's file at `path` (a path of the page's list), or drop it (null).
EM_JS(int, web_write_output, (const char* data, int size), { return Module.writeOutput(data, size); });
EM_JS(int, web_open_file, (const char* name), { return Module.openFile(UTF8ToString(name)); });
EM_JS(void, web_keep_output, (const char* path), { Module.keepOutput(path ? UTF8ToString(path) : null); });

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

// ---- a whole model from its .qc, over the page's files ----------------------

// The models mirrored since the options were set (one batch of the page),
// and which of their jobs writes each output, by its path in the page's
// list: a later model's job for the same output is written once or
// refused, as the tool's batch does.
std::vector<std::unique_ptr<smd_internal::model_plan_t>> batch_models;
std::map<std::string, const smd_internal::model_job_t*> written_by;
std::string model_json;

// The model being mirrored: its folder in the page ("" or ending in '/').
struct page_model_t {
    std::string folder;
};

std::string page_path_of(const page_model_t& model, const std::string& path)
{
    std::string at;
    return smd_internal::page_path(model.folder, path, &at) ? at : path;
}

int open_model_file(void* context, const std::string& path, smd_source_t* source)
{
    return smd_internal::open_page_file(static_cast<page_model_t*>(context)->folder, path, source);
}

void close_model_file(void*, smd_source_t) {}

// The output collected since run.used was reset, kept as the mirror at
// `path`, or dropped on failure.
int keep_output(void* context, const std::string& path, int result)
{
    const page_model_t& model = *static_cast<page_model_t*>(context);
    web_keep_output(result == 0 ? page_path_of(model, path).c_str() : nullptr);
    return result;
}

int mirror_model_file(void* context, const std::string& path, const smd_options_t& options, smd_report_t* report)
{
    smd_source_t source{};
    if (int error = open_model_file(context, path, &source)) {
        report->error = smd_error_t::input_open;
        report->error_number = error;
        return -1;
    }
    run.used = 0;
    return keep_output(context, path, reflect_stream(source, {write_output, finish_output, nullptr}, options, report));
}

int write_model_file(void* context, const std::string& path, const std::string& bytes, smd_report_t* report)
{
    run.used = 0;
    int result = write_output(nullptr, bytes.data(), bytes.size()) == 0 && finish_output(nullptr) == 0 ? 0 : -1;
    if (result != 0)
        report->error = smd_error_t::output_write;
    return keep_output(context, path, result);
}

// Before anything of the model is written: every output placed at its path
// in the page's list, and one that an earlier model of the batch writes is
// written once, when alike, or else refused, as the tool's batch decides.
void place_outputs(void* context, smd_internal::model_plan_t* plan)
{
    using namespace smd_internal;
    const page_model_t& model = *static_cast<page_model_t*>(context);
    for (model_job_t& job : plan->jobs) {
        std::string at;
        if (job.kind == job_kind_t::refused)
            continue;
        if (!page_path(model.folder, job.path, &at)) {
            refuse_job(job, smd_error_t::input_path);
            continue;
        }
        auto earlier = written_by.find(at);
        if (earlier == written_by.end())
            written_by.emplace(at, &job);
        else if (same_output(*earlier->second, job))
            share_job(job);
        else {
            refuse_job(job, smd_error_t::duplicate_name);
            job.report.earlier_input = earlier->first.c_str();
        }
    }
}

// The model's files as the page lists them: each one's path in the page's
// list, role and mode, result, and what the preview needs of it.
std::string files_json(const smd_model_report_t& report)
{
    std::string files = "[";
    for (const smd_model_file_t& file : report.files) {
        const smd_report_t& r = file.report;
        std::string object = "{";
        add(object, quoted(file.input.c_str()), "path");
        add(object, quoted(file.role), "role");
        add(object, quoted(file.mode), "mode");
        add(object, std::to_string(file.result), "result");
        add(object, std::to_string(r.triangles), "triangles");
        add(object, std::to_string(r.frames), "frames");
        add(object, flag(r.triangles > 0 || r.bone_lines > 0 || r.vertex_animation_lines > 0), "changed");
        add(files, object + '}');
    }
    return files + ']';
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
    written_by.clear();
    batch_models.clear();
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
        smd_source_t source = smd_internal::worker_input();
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
    } else if (read_rest_pose(smd_internal::worker_input(), rest_bones, smd_max_bones, &rest_count, &report) == 0) {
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
        smd_internal::take_model_bones(run_bones, settings.options, smd_internal::worker_input());
}

// After web_read_bones of each of the models, the first called `first`
// (`single`: the only one, a file mirrored alone; else a batch, as the
// tool's with a .qc is): 0, or -1 with the tool's reason in the message
// when a name of the pairs names no bone of any of them (nothing is to be
// mirrored then).
EMSCRIPTEN_KEEPALIVE int web_check_bones(int single, const char* first)
{
    smd_report_t report;
    bool refused = settings.options.same_skeleton &&
                   smd_internal::refuse_unfound_names(run_bones, settings.options, single != 0, &report);
    run_bones = {};
    if (!refused)
        return 0;
    last_message.clear();
    smd_message_options_t how = smd_internal::message_options(settings);
    int described = single ? describe_file(first, first, -1, report, settings.options, how, &last_message)
                               : describe_batch_end({}, "", -1, report, how, &last_message);
    if (described != 0)
        last_message = "smd-reflect: out of memory\n";
    return -1;
}

// Mirrors the worker's current input, called `name` in the messages, with
// the options set last. Returns 0 or -1, as reflect_stream does; the
// messages (the tool's own, with its counts) stay until the next call. A
// .qci is refused as the tool refuses one given alone: its model is the .qc
// that includes it.
EMSCRIPTEN_KEEPALIVE int web_reflect(const char* name)
{
    run.used = 0;
    last_report = {};
    if (smd_internal::is_included_script(name)) {
        last_report.error = smd_error_t::included_script;
        last_result = -1;
    } else {
        last_result = reflect_stream(smd_internal::worker_input(), {write_output, finish_output, nullptr},
                                     settings.options, &last_report);
    }
    last_message.clear();
    if (describe_file(name, name, last_result, last_report, settings.options, smd_internal::message_options(settings),
                      &last_message) != 0)
        last_message = "smd-reflect: out of memory";
    return last_result;
}

// Mirrors the model whose main script is `script` (its path in the page's
// list) with the options set last, as the tool's `--output-dir DIR
// MODEL.qc` does, by the tool's own call over the page's files: every
// output handed to the worker (keepOutput) by its path in the page's list,
// each file named by that path in the messages. Returns 0 when every file
// was written, else -1; web_message has the tool's words and web_model the
// model's files as JSON ({"files": [{"path", "role", "mode", "result",
// "triangles", "frames", "changed"}]}), both until the next call.
EMSCRIPTEN_KEEPALIVE int web_mirror_model(const char* script)
{
    using namespace smd_internal;
    std::string path = script;
    page_model_t model{path.substr(0, path.rfind('/') + 1)};
    int result = -1;
    last_message.clear();
    try {
        model_io_t io;
        io.folder = page_folder(&model.folder);
        io.open = open_model_file;
        io.close = close_model_file;
        io.mirror = mirror_model_file;
        io.write = write_model_file;
        io.context = &model;
        batch_models.push_back(std::make_unique<model_plan_t>());
        model_plan_t& plan = *batch_models.back();
        result = mirror_model(io, path.substr(model.folder.size()), settings.options, place_outputs, &model, &plan);
        for (smd_model_file_t& file : plan.report.files)
            file.input = file.output = page_path_of(model, file.path);
        model_json = "{\"files\":" + files_json(plan.report) + "}";
        // Said as the tool's batch of one .qc says it, its closing line too.
        smd_message_options_t how = message_options(settings);
        smd_batch_messages_t gathered;
        if (describe_model(script, result, plan.report, settings.options, how, &last_message, &gathered) != 0 ||
            describe_batch_end(gathered, "", result, smd_report_t{}, how, &last_message) != 0)
            last_message = "smd-reflect: out of memory\n";
    } catch (const std::bad_alloc&) {
        last_message = "smd-reflect: out of memory\n";
        model_json = "{\"files\":[]}";
    }
    return result;
}

EMSCRIPTEN_KEEPALIVE const char* web_model() { return model_json.c_str(); }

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
    if (smd_internal::read_written_triangles(smd_internal::worker_input(), settings.options, keep_triangle, nullptr) != 0)
        return -1;
    return static_cast<double>(preview.total);
}

EMSCRIPTEN_KEEPALIVE const float* web_preview_triangles() { return preview.kept.data(); }
EMSCRIPTEN_KEEPALIVE int web_preview_count() { return static_cast<int>(preview.kept.size() / (preview.light ? 9 : 18)); }
EMSCRIPTEN_KEEPALIVE int web_preview_light() { return preview.light; }

}  // extern "C"
