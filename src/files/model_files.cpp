// A model mirrored from its compile script, on files. See model_files.h.
#include "files/model_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>

#include "files/file.h"
#include "files/file_system.h"
#include "files/file_threads.h"

namespace smd_internal {

// Connects the model planner and writer to real files, through a table of callbacks that list,
// open, read, mirror and write. plan_file_model splits the script's path, runs plan_model and
// records one input path and one empty output path for each job. The output paths must be filled
// in before write_file_model, which runs write_model and copies both paths into the report. Jobs
// may run on several threads and find their paths through the map in model_context_t, which is
// filled before write_model starts.
bool ends_with_ignoring_case(const char* path, const char* end)
{
    size_t size = std::strlen(path), end_size = std::strlen(end);
    // The length test comes first because a shorter path would make the pointer start before the
    // string. For "a.qc" and ".qc" the compared part starts at 4 - 3 = 1; "a.qci" does not match,
    // as its last three characters are "qci".
    return size >= end_size && same_word(std::string_view(path + size - end_size, end_size), end);
}

namespace {

// The path on disk of `path`, relative to the model's folder.
std::string model_input_path(const file_model_t& model, const std::string& path)
{
    std::string root;
    // A path that has its own root is used as it stands. Others go after the folder, which already
    // ends in a separator: "models/" and "a.smd" give "models/a.smd".
    if (!path.empty() && (sys_is_separator(path[0]) || sys_path_prefix(path, &root) > 0))
        return path;
    return model.folder + path;
}

struct model_context_t {
    file_model_t* model;
    std::unordered_map<std::string, size_t> jobs;  // by path
};

int list_folder(void* context, const std::string& folder, std::vector<model_entry_t>* entries)
{
    const file_model_t& model = *static_cast<model_context_t*>(context)->model;
    std::vector<sys_folder_entry_t> listed;
    std::string path = model_input_path(model, folder);
    // An empty path means the script was given without a folder, and the current folder is named
    // as "." for the listing. Entries found before an error are still handed over with it.
    int error = sys_list_folder(path.empty() ? "." : path, &listed);
    for (const sys_folder_entry_t& entry : listed)
        entries->push_back({entry.name, entry.folder});
    return error;
}

int open_file(void* context, const std::string& path, smd_source_t* source)
{
    const file_model_t& model = *static_cast<model_context_t*>(context)->model;
    auto* file = new (std::nothrow) sys_file_t;
    if (!file)
        return ENOMEM;
    std::string on_disk = model_input_path(model, path);
    sys_identity_t identity;
    int error = sys_identify_path(on_disk.c_str(), &identity);
    // The kind is checked before opening, so a folder gives EISDIR and other special files give
    // EINVAL.
    if (error == 0 && identity.kind != sys_kind_t::regular)
        error = identity.kind == sys_kind_t::folder ? EISDIR : EINVAL;  // a pipe would be read away
    if (error == 0)
        error = sys_open_input(on_disk.c_str(), file);
    if (error != 0) {
        // On failure the caller gets no source and will not call close_file, so the object is
        // freed here. On success it belongs to *source until close_file deletes it.
        delete file;
        return error;
    }
    *source = {sys_read, file};
    return 0;
}

void close_file(void*, smd_source_t source)
{
    auto* file = static_cast<sys_file_t*>(source.context);
    sys_close(file);
    delete file;
}

int read_whole(void* context, const std::string& path, std::string* bytes)
{
    smd_source_t source{};
    if (int error = open_file(context, path, &source))
        return error;
    char buffer[65536];
    ptrdiff_t got;
    while ((got = source.read(source.context, buffer, sizeof buffer)) > 0)
        bytes->append(buffer, static_cast<size_t>(got));
    // The error number must be taken before close_file, which deletes the object that holds it.
    int error = got < 0 ? static_cast<sys_file_t*>(source.context)->error_number : 0;
    close_file(context, source);
    // A failed read must not return 0, which means success here, so EIO stands in when no number
    // was recorded. Bytes read before the failure stay in *bytes.
    return got < 0 ? (error != 0 ? error : EIO) : 0;
}

// The folders of the output of job `k`, made once it is to be written.
int output_folders(file_model_t& model, const std::string& output)
{
    int error = make_parent_folders(output);
    if (error == 0)
        model.made_folder = true;
    return error;
}

// Where job `path` is read and written, with its folders made: 0, or -1
// with *report.
int prepare(model_context_t& context, const std::string& path, std::string* input, std::string* output,
            smd_report_t* report)
{
    file_model_t& model = *context.model;
    // at() throws for a path that is not a job, so the map must hold every path that write_model
    // may pass.
    size_t k = context.jobs.at(path);
    *input = model.inputs[k];
    *output = model.outputs[k];
    if (int error = output_folders(model, *output)) {
        report->error = smd_error_t::output_open;
        report->error_number = error;
        return -1;
    }
    return 0;
}

// `write(input, output, how)` once the output of the model's file `path`
// is prepared.
template <typename write_t>
int write_output(void* context, const std::string& path, smd_report_t* report, write_t write)
{
    auto& model_context = *static_cast<model_context_t*>(context);
    std::string input, output;
    if (prepare(model_context, path, &input, &output, report) != 0)
        return -1;
    return write(input.c_str(), output.c_str(), model_context.model->how);
}

int mirror_file(void* context, const std::string& path, const smd_options_t& options, smd_report_t* report)
{
    return write_output(context, path, report, [&](const char* input, const char* output, const auto& how) {
        return reflect_file(input, output, options, how, report);
    });
}

int write_bytes(void* context, const std::string& path, const std::string& bytes, smd_report_t* report)
{
    return write_output(context, path, report, [&](const char* input, const char* output, const auto& how) {
        return write_file(input, output, bytes, how, report);
    });
}

// Shared by the threads of one run; `next` is the first job not yet taken.
struct runner_t {
    size_t count;
    void (*job)(void*, size_t);
    void* job_context;
    std::atomic<size_t> next{0};
};

void run_jobs(runner_t* runner)
{
    // fetch_add gives each index to one thread alone, so no job runs twice. Threads go past
    // `count` once each before they stop, which does no harm, and jobs may finish in any order.
    for (size_t k; (k = runner->next.fetch_add(1)) < runner->count;)
        runner->job(runner->job_context, k);
}

// The jobs side by side, on the model's threads, the calling thread one of them.
void run_jobs_side_by_side(void* context, size_t count, void (*job)(void*, size_t), void* job_context)
{
    const file_model_t& model = *static_cast<model_context_t*>(context)->model;
    runner_t runner{count, job, job_context};
    // No more threads than jobs: 3 jobs with 8 threads ask for 3. A thread setting of 0 or less
    // counts as 1.
    size_t wanted = std::min(count, static_cast<size_t>(model.threads > 0 ? model.threads : 1));
    // `runner` lives on this stack frame, so the call must not return before every thread is done
    // with it.
    run_side_by_side(wanted, [](void* runner) { run_jobs(static_cast<runner_t*>(runner)); }, &runner);
}

// Both context pointers lead to the same object, which must outlive the table.
model_io_t file_io(model_context_t* context)
{
    return {.folder = {list_folder, read_whole, context},
            .open = open_file,
            .close = close_file,
            .mirror = mirror_file,
            .write = write_bytes,
            .run = run_jobs_side_by_side,
            .context = context};
}

}  // namespace

bool is_model_script(const char* path) { return ends_with_ignoring_case(path, ".qc"); }

bool is_included_script(const char* path) { return ends_with_ignoring_case(path, ".qci"); }

int plan_file_model(const char* script, const smd_options_t& options, file_model_t* model)
{
    model->script = script;
    size_t end = model->script.size();
    while (end > 0 && !sys_is_separator(model->script[end - 1]))
        --end;
    // "models/a.qc" is split into the folder "models/" and the name "a.qc". The planner gets just
    // the name, and the callbacks put the folder back.
    model->folder = model->script.substr(0, end);
    model_context_t context{model, {}};
    model_io_t io = file_io(&context);
    int result = plan_model(io, model->script.substr(end), options, &model->plan);
    model->inputs.clear();
    for (const model_job_t& job : model->plan.jobs)
        model->inputs.push_back(model_input_path(*model, job.path));
    // Keeps `outputs` as long as `jobs`, since prepare uses one index for both lists.
    model->outputs.assign(model->plan.jobs.size(), std::string());
    return result;
}

int write_file_model(file_model_t* model)
{
    model_context_t context{model, {}};
    // For a path listed twice, emplace keeps the first index.
    for (size_t k = 0; k < model->plan.jobs.size(); ++k)
        context.jobs.emplace(model->plan.jobs[k].path, k);
    model_io_t io = file_io(&context);
    int result = write_model(io, &model->plan);
    // Report entry k is taken to be job k, so the report's files must keep the order of the plan's
    // jobs. The paths are copied even when write_model failed, so that messages can name them.
    for (size_t k = 0; k < model->plan.report.files.size(); ++k) {
        model->plan.report.files[k].input = model->inputs[k];
        model->plan.report.files[k].output = model->outputs[k];
    }
    return result;
}

}  // namespace smd_internal
