// A batch of files into one folder: outputs checked against every input
// first, then whole files mirrored side by side, one per thread, on a fixed
// set of threads, with results handed back in input order.
#include <algorithm>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "pass/cpus.h"
#include "files/file.h"
#include "files/file_system.h"
#include "files/file_threads.h"
#include "files/model_files.h"
#include "files/pairs.h"
#include "smd_reflect.h"

namespace smd_internal {

int make_folders(const std::string& path)
{
    for (size_t at = 1; at < path.size(); ++at)
        if (sys_is_separator(path[at]) && !sys_is_separator(path[at - 1]))
            sys_make_folder(path.substr(0, at));
    return sys_make_folder(path);
}

int make_parent_folders(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && !sys_is_separator(path[end - 1]))
        --end;
    while (end > 0 && sys_is_separator(path[end - 1]))
        --end;
    return end == 0 ? 0 : make_folders(path.substr(0, end));
}

namespace {

// The last component of `path`, without trailing separators.
std::string file_name(const char* path)
{
    size_t end = std::strlen(path);
    while (end > 0 && sys_is_separator(path[end - 1]))
        --end;
    size_t begin = end;
    while (begin > 0 && !sys_is_separator(path[begin - 1]))
        --begin;
    return std::string(path + begin, end - begin);
}

// ------------------------------------------------------------ kept folders

// A path taken apart: its root ("" for a relative path; "/" and, on
// Windows, a drive "C:" or "C:/" or a UNC "\\\\server\\share\\") and its
// names, "." left out and ".." taken back where a name before it can be.
struct split_path_t {
    std::string root;
    std::vector<std::string> names;
};

split_path_t split_path(const std::string& path)
{
    split_path_t split;
    size_t at = sys_path_prefix(path, &split.root);
    if (at < path.size() && sys_is_separator(path[at])) {
        split.root += '/';
        while (at < path.size() && sys_is_separator(path[at]))
            ++at;
    }
    while (at < path.size()) {
        size_t end = at;
        while (end < path.size() && !sys_is_separator(path[end]))
            ++end;
        std::string name = path.substr(at, end - at);
        if (name == "..") {
            if (!split.names.empty() && split.names.back() != "..")
                split.names.pop_back();
            else if (split.root.empty())
                split.names.push_back(name);  // above the start: kept, and refused later
        } else if (!name.empty() && name != ".") {
            split.names.push_back(name);
        }
        at = end;
        while (at < path.size() && sys_is_separator(path[at]))
            ++at;
    }
    return split;
}

// Whether the path, as written, climbs out with ".." or starts from a root:
// it then names no place under the output folder.
bool leaves_its_folder(const char* path)
{
    split_path_t split = split_path(path);
    if (!split.root.empty())
        return true;
    std::string text = path;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && !sys_is_separator(text[end]))
            ++end;
        if (text.compare(at, end - at, "..") == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// `path` made absolute against the current folder, so that an input and
// the base can be compared name by name however each was written.
split_path_t split_absolute(const char* path)
{
    split_path_t split = split_path(path);
    std::string current;
    if (split.root.empty() && sys_current_folder(&current) == 0)
        split = split_path(current + "/" + path);
    return split;
}

// Whether `path` lies inside `folder`, both absolute, by their names.
bool lies_inside(const split_path_t& path, const split_path_t& folder)
{
    bool inside = sys_compare_names(path.root, folder.root) == 0 && path.names.size() > folder.names.size();
    for (size_t i = 0; inside && i < folder.names.size(); ++i)
        inside = sys_compare_names(path.names[i], folder.names[i]) == 0;
    return inside;
}

// `name` with `suffix` before its extension: "idle.smd" -> "idle.mirrored.smd".
std::string with_suffix(const std::string& name, const char* suffix)
{
    if (!suffix)
        return name;
    size_t begin = name.size();
    while (begin > 0 && !sys_is_separator(name[begin - 1]) && name[begin - 1] != '/')
        --begin;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= begin)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Where `input` goes under the output folder: its file name, or with
// `keep_folders` its whole relative path (taken from `base` when set).
// none, or why the input cannot keep its folders.
smd_error_t output_name(const smd_batch_options_t& batch, const char* input, std::string* name)
{
    if (!batch.keep_folders) {
        *name = with_suffix(file_name(input), batch.suffix);
        return smd_error_t::none;
    }
    std::vector<std::string> names;
    if (!batch.base) {
        if (leaves_its_folder(input))
            return smd_error_t::input_path;
        names = split_path(input).names;
    } else {
        split_path_t base = split_absolute(batch.base);
        split_path_t path = split_absolute(input);
        if (!lies_inside(path, base))
            return smd_error_t::outside_base;
        names.assign(path.names.begin() + static_cast<ptrdiff_t>(base.names.size()), path.names.end());
    }
    name->clear();
    for (const std::string& part : names)
        *name += (name->empty() ? "" : "/") + part;
    *name = with_suffix(*name, batch.suffix);
    return name->empty() ? smd_error_t::input_path : smd_error_t::none;
}

std::string output_path(const char* output_dir, const std::string& name)
{
    std::string path = output_dir;
    if (!path.empty() && !sys_is_separator(path.back()))
        path += '/';
    return path + name;
}

// Whether `path`, missing, could be made as a folder: its nearest existing
// parent is a folder. 0, or why not.
int could_make_folders(const std::string& path)
{
    if (path.empty())
        return ENOENT;  // names no folder
    std::string root;
    size_t prefix = sys_path_prefix(path, &root);
    std::string parent = path;
    for (;;) {
        while (parent.size() > prefix && sys_is_separator(parent.back()))
            parent.pop_back();
        while (parent.size() > prefix && !sys_is_separator(parent.back()))
            parent.pop_back();
        while (parent.size() > prefix && sys_is_separator(parent.back()))
            parent.pop_back();
        if (parent.size() <= prefix)
            return 0;  // the current folder, or a root
        sys_identity_t identity;
        int error_number = sys_identify_path(parent.c_str(), &identity);
        if (error_number == 0)
            return identity.kind == sys_kind_t::folder ? 0 : ENOTDIR;
        if (error_number != ENOENT)
            return error_number;
    }
}

// ------------------------------------------------------------ file identity

// Files are told apart as the file pass tells them apart (file_system.h),
// links followed.
struct inputs_t {
    std::vector<sys_identity_t> files;  // sorted by prepare()
};

void add_input(inputs_t& inputs, const char* path)
{
    sys_identity_t identity;
    if (sys_identify_path(path, &identity) == 0)
        inputs.files.push_back(identity);
}

void prepare(inputs_t& inputs) { std::sort(inputs.files.begin(), inputs.files.end(), sys_file_before); }

// Follows links: a link to an input is that input.
bool is_an_input(const inputs_t& inputs, const std::string& path)
{
    sys_identity_t identity;
    if (sys_identify_path(path.c_str(), &identity) != 0)
        return false;
    auto found = std::lower_bound(inputs.files.begin(), inputs.files.end(), identity, sys_file_before);
    return found != inputs.files.end() && sys_same_file(*found, identity);
}

bool is_folder(const char* path, int* error_number)
{
    sys_identity_t identity;
    *error_number = sys_identify_path(path, &identity);
    if (*error_number == 0 && identity.kind != sys_kind_t::folder)
        *error_number = ENOTDIR;
    return *error_number == 0;
}

// ---------------------------------------------------------------- the run

struct item_t {
    smd_report_t report;
    int result = 0;
    bool settled = false;  // refused or left out by the checks: not mirrored
    bool finished = false;
    bool bones_read = false;  // its nodes were read before the batch (or it cannot be read), for the pairs' names
};

struct batch_t {
    const char* const* inputs;
    const char* output_dir;
    smd_options_t options;
    // For an input whose nodes were not read first: the pairs' names that
    // no input read has must be in it.
    smd_options_t unread_options;
    std::vector<const char*> required;
    smd_batch_options_t how;
    std::vector<std::string> names;  // each input's place under output_dir
    smd_batch_done_t done;
    void* context;
    std::vector<item_t> items;
    std::atomic<size_t> next{0};
    std::mutex mutex;
    size_t reported = 0;  // items before this were handed to `done`
    bool failed = false;
    std::mutex asking;  // one question at a time
    std::atomic<bool> output_dir_made{false};  // by the first output written into it
    std::vector<std::unique_ptr<file_model_t>> models;  // for each input that is a compile script
};

void refuse(item_t& item, smd_error_t error)
{
    item.settled = true;
    item.result = -1;
    item.report.error = error;
}

// The inputs that are compile scripts: each .qc's model read and planned
// (nothing written); a .qci given alone refused.
void plan_models(batch_t& batch)
{
    batch.models.resize(batch.items.size());
    for (size_t i = 0; i < batch.items.size(); ++i) {
        const char* input = batch.inputs[i];
        if (is_included_script(input)) {
            refuse(batch.items[i], smd_error_t::included_script);
        } else if (is_model_script(input)) {
            auto model = std::make_unique<file_model_t>();
            if (plan_file_model(input, batch.options, model.get()) != 0)
                refuse(batch.items[i], smd_error_t::model_script);
            batch.items[i].report.model = &model->plan.report;
            batch.models[i] = std::move(model);
        }
    }
}

// Where a job of a model goes under the output folder: its path relative
// to the model's folder, or with `keep_folders` as an input of that path
// would go. none, or why it has no place.
smd_error_t model_output_name(const smd_batch_options_t& how, const file_model_t& model, size_t k, std::string* name)
{
    const model_job_t& job = model.plan.jobs[k];
    if (!how.keep_folders) {
        if (job.place != place_t::inside)
            return smd_error_t::input_path;
        *name = job.path;
        return smd_error_t::none;
    }
    smd_batch_options_t plain = how;
    plain.suffix = nullptr;  // the script names its files by their own names
    return output_name(plain, model.inputs[k].c_str(), name);
}

// Marks the checks' refusals and the inputs left out; nothing is written
// here. Every output (an input's, or a model's file's) is checked against
// every input and every model's file.
void check_outputs(batch_t& batch)
{
    size_t count = batch.items.size();
    if (batch.how.keep_folders) {
        split_path_t output_dir = split_absolute(batch.output_dir);
        for (size_t i = 0; i < count; ++i) {
            // Only a file there is an earlier run's mirror: a missing one
            // fails as any input does.
            sys_identity_t input;
            if (lies_inside(split_absolute(batch.inputs[i]), output_dir) &&
                sys_identify_path(batch.inputs[i], &input) == 0 && input.kind != sys_kind_t::folder) {
                batch.items[i] = item_t{};
                batch.items[i].settled = true;
                batch.items[i].report.left_out = true;
            }
        }
    }
    std::vector<std::string>& names = batch.names;
    names.resize(count);
    std::vector<std::vector<std::string>> job_names(count);
    // (input, 0) for an input's output, (input, k + 1) for job k of its model.
    std::vector<std::pair<size_t, size_t>> order;
    for (size_t i = 0; i < count; ++i) {
        if (batch.items[i].settled)
            continue;
        if (file_model_t* model = batch.models[i].get()) {
            job_names[i].resize(model->plan.jobs.size());
            for (size_t k = 0; k < model->plan.jobs.size(); ++k) {
                model_job_t& job = model->plan.jobs[k];
                if (job.kind == job_kind_t::refused)
                    continue;
                smd_error_t error = model_output_name(batch.how, *model, k, &job_names[i][k]);
                if (error != smd_error_t::none)
                    refuse_job(job, error);
                else
                    order.push_back({i, k + 1});
            }
            // The model's own output, as `done` is told: its main script's.
            if (!job_names[i].empty())
                names[i] = job_names[i][0];
            continue;
        }
        smd_error_t error = output_name(batch.how, batch.inputs[i], &names[i]);
        if (error != smd_error_t::none)
            refuse(batch.items[i], error);
        else
            order.push_back({i, 0});
    }
    auto name_of = [&](const std::pair<size_t, size_t>& at) -> const std::string& {
        return at.second ? job_names[at.first][at.second - 1] : names[at.first];
    };
    auto input_of = [&](const std::pair<size_t, size_t>& at) {
        return at.second ? batch.models[at.first]->inputs[at.second - 1].c_str() : batch.inputs[at.first];
    };
    auto job_of = [&](const std::pair<size_t, size_t>& at) -> model_job_t& {
        return batch.models[at.first]->plan.jobs[at.second - 1];
    };
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        return sys_compare_names(name_of(a), name_of(b)) < 0;
    });
    for (size_t i = 1, first = 0; i < order.size(); ++i) {
        if (sys_compare_names(name_of(order[first]), name_of(order[i])) != 0) {
            first = i;
            continue;
        }
        if (order[i].second == 0) {
            refuse(batch.items[order[i].first], smd_error_t::duplicate_name);
            batch.items[order[i].first].report.earlier_input = input_of(order[first]);
        } else if (order[first].second != 0 && std::strcmp(input_of(order[first]), input_of(order[i])) == 0 &&
                   same_output(job_of(order[first]), job_of(order[i]))) {
            share_job(job_of(order[i]));
        } else {
            refuse_job(job_of(order[i]), smd_error_t::duplicate_name);
            job_of(order[i]).report.earlier_input = input_of(order[first]);
        }
    }

    inputs_t inputs;
    for (size_t i = 0; i < count; ++i) {
        if (batch.items[i].report.left_out)
            continue;
        if (const file_model_t* model = batch.models[i].get())
            for (const std::string& input : model->inputs)
                add_input(inputs, input.c_str());
        else
            add_input(inputs, batch.inputs[i]);
    }
    prepare(inputs);
    for (const auto& at : order) {
        std::string output = output_path(batch.output_dir, name_of(at));
        if (at.second == 0) {
            if (!batch.items[at.first].settled && is_an_input(inputs, output))
                refuse(batch.items[at.first], smd_error_t::same_file);
            continue;
        }
        model_job_t& job = job_of(at);
        batch.models[at.first]->outputs[at.second - 1] = output;
        if (job.kind != job_kind_t::refused && is_an_input(inputs, output))
            refuse_job(job, smd_error_t::same_file);
    }
}

// The caller's confirm hook, one question at a time.
bool confirm_in_turn(void* context, const smd_existing_output_t& existing)
{
    auto* batch = static_cast<batch_t*>(context);
    std::lock_guard lock(batch->asking);
    return batch->how.output.confirm(batch->how.output.context, existing);
}

// How the batch's outputs are written: as the caller said, its questions
// asked one at a time.
smd_output_options_t output_options(batch_t& batch)
{
    smd_output_options_t how = batch.how.output;
    if (how.confirm) {
        how.confirm = confirm_in_turn;
        how.context = &batch;
    }
    return how;
}

// Makes the folders the output of `index` goes into, once its input is
// known to be a file that can be mirrored: a batch whose inputs all fail
// makes none. 0, or why they cannot be made.
int make_output_folders(batch_t& batch, size_t index, const std::string& output)
{
    bool deeper = batch.how.keep_folders && batch.names[index].find('/') != std::string::npos;
    if (!deeper && (!batch.how.create_output_dir || batch.output_dir_made))
        return 0;
    sys_identity_t input;
    if (sys_identify_path(batch.inputs[index], &input) != 0 || input.kind == sys_kind_t::folder)
        return 0;  // the pass says why
    int error_number = make_parent_folders(output);
    if (error_number == 0)
        batch.output_dir_made = true;
    return error_number;
}

// Onto the same skeleton with pairs: the nodes of every input that can be
// read twice, read first. A name of the pairs that none of them has is
// refused for the whole batch (true, `*failure` says why) when every input
// was read, and is required of the others when not.
bool refuse_pair_names(batch_t& batch, smd_report_t* failure)
{
    const smd_options_t& options = batch.options;
    batch.unread_options = options;
    if (!options.same_skeleton || options.pair_count == 0)
        return false;
    run_bones_t run;
    bool all_read = true;
    for (size_t i = 0; i < batch.items.size(); ++i) {
        if (const file_model_t* model = batch.models[i].get()) {
            // Read by the model's plan.
            for (const model_job_t& job : model->plan.jobs)
                if (job.kind == job_kind_t::mirror && job.file >= 0)
                    take_names(run, options, model->plan.node_names[static_cast<size_t>(job.file)]);
            batch.items[i].bones_read = true;
            continue;
        }
        // An input that cannot be read has no bones: its pass says why.
        batch.items[i].bones_read = take_file_bones(run, options, batch.inputs[i]) != bones_read_t::by_its_pass;
        all_read = all_read && batch.items[i].bones_read;
    }
    if (all_read)
        return refuse_unfound_names(run, options, false, failure);
    batch.required = unfound_pair_names(run, options);
    batch.unread_options.required_names = batch.required.data();
    batch.unread_options.required_name_count = batch.required.size();
    return false;
}

// Hands every finished item at the front to `done`, in input order.
void finish(batch_t& batch, size_t index, int result, const smd_report_t& report)
{
    std::lock_guard lock(batch.mutex);
    item_t& item = batch.items[index];
    item.result = result;
    item.report = report;
    item.finished = true;
    while (batch.reported < batch.items.size() && batch.items[batch.reported].finished) {
        const item_t& ready = batch.items[batch.reported];
        if (ready.result != 0)
            batch.failed = true;
        if (batch.done) {
            std::string output = output_path(batch.output_dir, batch.names[batch.reported]);
            batch.done(batch.context, batch.reported, output.c_str(), ready.result, ready.report);
        }
        ++batch.reported;
    }
}

// A thread of the batch: takes the next input until none is left.
void mirror_files(batch_t* batch)
{
    for (;;) {
        size_t index = batch->next.fetch_add(1);
        if (index >= batch->items.size())
            return;
        const item_t& item = batch->items[index];
        if (item.settled) {
            finish(*batch, index, item.result, item.report);
            continue;
        }
        smd_report_t report;
        int result = -1;
        try {
            std::string output = output_path(batch->output_dir, batch->names[index]);
            const smd_output_options_t how = output_options(*batch);
            if (int error_number = make_output_folders(*batch, index, output)) {
                report.error = smd_error_t::output_open;
                report.error_number = error_number;
            } else {
                const smd_options_t& options = item.bones_read ? batch->options : batch->unread_options;
                result = reflect_file(batch->inputs[index], output.c_str(), options, how, &report);
            }
        } catch (const std::bad_alloc&) {
            report.error = smd_error_t::no_memory;
        }
        finish(*batch, index, result, report);
    }
}

// The models first, one after the other, each on `threads` threads: their
// items then wait, settled, for their turn to be reported.
void write_models(batch_t& batch, int threads)
{
    for (size_t i = 0; i < batch.items.size(); ++i) {
        file_model_t* model = batch.models[i].get();
        item_t& item = batch.items[i];
        if (!model || item.settled)
            continue;
        model->how = output_options(batch);
        model->threads = threads;
        try {
            item.result = write_file_model(model);
        } catch (const std::bad_alloc&) {
            item.result = -1;
            model->plan.report.error = smd_error_t::no_memory;
            model->plan.report.reason = "out of memory";
        }
        item.settled = true;
        if (model->made_folder)
            batch.output_dir_made = true;
    }
}

}  // namespace

}  // namespace smd_internal

using namespace smd_internal;

int reflect_batch(const char* const* inputs, size_t count, const char* output_dir, const smd_options_t& options,
                  smd_batch_done_t done, void* context, smd_report_t* report)
{
    return reflect_batch(inputs, count, output_dir, options, smd_batch_options_t{}, done, context, report);
}

int reflect_batch(const char* const* inputs, size_t count, const char* output_dir, const smd_options_t& options,
                  const smd_batch_options_t& how, smd_batch_done_t done, void* context, smd_report_t* report)
{
    batch_t batch{inputs, output_dir, options, options, {}, how, {}, done, context, {}, {}, {}, 0, false, {}, {}, {}};
    // The batch's threads are the workers: each file runs on one of them.
    batch.options.workers = 1;
    smd_report_t failure;
    auto out_of_memory = [&failure] {
        failure.error = smd_error_t::no_memory;
        failure.error_number = ENOMEM;
    };
    // The pairs' names first: a slip refused makes no folder.
    try {
        batch.items.resize(count);
        plan_models(batch);
        refuse_pair_names(batch, &failure);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
    if (failure.error == smd_error_t::none) {
        // A missing folder is made with the first output written into it.
        if (!is_folder(output_dir, &failure.error_number) && how.create_output_dir && failure.error_number == ENOENT)
            failure.error_number = could_make_folders(output_dir);
        else
            batch.how.create_output_dir = false;
        if (failure.error_number != 0) {
            failure.error = smd_error_t::output_folder;
        } else {
            try {
                check_outputs(batch);
            } catch (const std::bad_alloc&) {
                out_of_memory();
            }
        }
    }
    if (report)
        *report = failure;
    if (failure.error != smd_error_t::none)
        return -1;

    size_t usable = std::min(static_cast<size_t>(usable_cpus()), static_cast<size_t>(smd_batch_max_threads));
    write_models(batch, static_cast<int>(usable));
    run_side_by_side(std::min(usable, count), [](void* context) { mirror_files(static_cast<batch_t*>(context)); },
                     &batch);
    return batch.failed ? -1 : 0;
}

namespace {

struct one_model_t {
    smd_model_report_t* report;
    smd_report_t item;
};

void take_model_report(void* context, size_t, const char*, int, const smd_report_t& report)
{
    auto* one = static_cast<one_model_t*>(context);
    try {
        one->item = report;
        one->item.model = nullptr;
        if (report.model && one->report)
            *one->report = *report.model;
    } catch (const std::bad_alloc&) {
        one->item.error = smd_error_t::no_memory;
    }
}

}  // namespace

int reflect_model_script(const char* script, const char* output_dir, const smd_options_t& options,
                         const smd_batch_options_t& how, smd_model_report_t* report)
{
    if (report)
        *report = {};
    if (!is_model_script(script)) {
        if (report) {
            report->error = is_included_script(script) ? smd_error_t::included_script : smd_error_t::model_script;
            report->reason = "not a model's compile script (.qc)";
        }
        return -1;
    }
    one_model_t one{report, {}};
    smd_report_t failure;
    int result = reflect_batch(&script, 1, output_dir, options, how, take_model_report, &one, &failure);
    if (report && failure.error != smd_error_t::none) {
        report->error = failure.error;
        report->reason = failure.reason;
    } else if (report && one.item.error != smd_error_t::none && report->error == smd_error_t::none &&
               report->files.empty()) {
        // Refused as an input (left out, or the same output as the input).
        report->error = one.item.error;
    }
    return result;
}
