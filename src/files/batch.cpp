// A batch of files into one folder: outputs checked against every input
// first, then whole files mirrored side by side, one per thread, on a fixed
// set of threads, with results handed back in input order.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pass/cpus.h"
#include "files/file_system.h"
#include "files/pairs.h"
#include "smd_reflect.h"

namespace smd_internal {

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

// Makes every folder of `path` that is missing, its parents first; 0 when
// `path` is a folder at the end.
int make_folders(const std::string& path)
{
    for (size_t at = 1; at < path.size(); ++at)
        if (sys_is_separator(path[at]) && !sys_is_separator(path[at - 1]))
            sys_make_folder(path.substr(0, at));
    return sys_make_folder(path);
}

// Whether `path`, missing, could be made as a folder: its nearest existing
// parent is a folder. 0, or why not.
int could_make_folders(const std::string& path)
{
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
};

void refuse(item_t& item, smd_error_t error)
{
    item.settled = true;
    item.result = -1;
    item.report.error = error;
}

// Marks the checks' refusals and the inputs left out; nothing is written
// here.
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
                batch.items[i].settled = true;
                batch.items[i].report.left_out = true;
            }
        }
    }
    std::vector<std::string>& names = batch.names;
    names.resize(count);
    std::vector<size_t> order;
    for (size_t i = 0; i < count; ++i) {
        if (batch.items[i].settled)
            continue;
        smd_error_t error = output_name(batch.how, batch.inputs[i], &names[i]);
        if (error != smd_error_t::none)
            refuse(batch.items[i], error);
        else
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sys_compare_names(names[a], names[b]) < 0; });
    for (size_t i = 1, first = order.empty() ? 0 : order[0]; i < order.size(); ++i) {
        if (sys_compare_names(names[first], names[order[i]]) != 0) {
            first = order[i];
            continue;
        }
        refuse(batch.items[order[i]], smd_error_t::duplicate_name);
        batch.items[order[i]].report.earlier_input = batch.inputs[first];
    }

    inputs_t inputs;
    for (size_t i = 0; i < count; ++i)
        if (!batch.items[i].report.left_out)
            add_input(inputs, batch.inputs[i]);
    prepare(inputs);
    for (size_t i = 0; i < count; ++i)
        if (!batch.items[i].settled && is_an_input(inputs, output_path(batch.output_dir, names[i])))
            refuse(batch.items[i], smd_error_t::same_file);
}

// The caller's confirm hook, one question at a time.
bool confirm_in_turn(void* context, const smd_existing_output_t& existing)
{
    auto* batch = static_cast<batch_t*>(context);
    std::lock_guard lock(batch->asking);
    return batch->how.output.confirm(batch->how.output.context, existing);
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
    size_t folder_end = output.size();
    while (folder_end > 0 && !sys_is_separator(output[folder_end - 1]))
        --folder_end;
    int error_number = make_folders(output.substr(0, folder_end - 1));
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
            smd_output_options_t how = batch->how.output;
            if (how.confirm) {
                how.confirm = confirm_in_turn;
                how.context = batch;
            }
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
    batch_t batch{inputs, output_dir, options, options, {}, how, {}, done, context, {}, {}, {}, 0, false, {}, {}};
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

    size_t wanted = std::min({static_cast<size_t>(usable_cpus()), count, static_cast<size_t>(smd_batch_max_threads)});
    std::vector<std::thread> threads;
    try {
        threads.reserve(wanted);
        // The calling thread is one of them.
        while (threads.size() + 1 < wanted)
            threads.emplace_back(mirror_files, &batch);
    } catch (...) {
        // Fewer threads: the batch runs on what it has.
    }
    mirror_files(&batch);
    for (std::thread& thread : threads)
        thread.join();
    return batch.failed ? -1 : 0;
}
