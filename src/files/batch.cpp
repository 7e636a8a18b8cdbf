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

std::string output_path(const char* output_dir, const char* input)
{
    std::string path = output_dir;
    if (!path.empty() && !sys_is_separator(path.back()))
        path += '/';
    return path + file_name(input);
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
    bool refused = false;
    bool finished = false;
};

struct batch_t {
    const char* const* inputs;
    const char* output_dir;
    smd_options_t options;
    smd_batch_done_t done;
    void* context;
    std::vector<item_t> items;
    std::atomic<size_t> next{0};
    std::mutex mutex;
    size_t reported = 0;  // items before this were handed to `done`
    bool failed = false;
};

void refuse(item_t& item, smd_error_t error)
{
    item.refused = true;
    item.result = -1;
    item.report.error = error;
}

// Marks the checks' refusals; nothing is written here.
void check_outputs(batch_t& batch)
{
    size_t count = batch.items.size();
    std::vector<std::string> names(count);
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) {
        names[i] = file_name(batch.inputs[i]);
        order[i] = i;
    }
    // Names the file system takes for one would write one output.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sys_compare_names(names[a], names[b]) < 0; });
    for (size_t i = 1; i < count; ++i)
        if (sys_compare_names(names[order[i - 1]], names[order[i]]) == 0)
            refuse(batch.items[order[i]], smd_error_t::duplicate_name);

    inputs_t inputs;
    for (size_t i = 0; i < count; ++i)
        add_input(inputs, batch.inputs[i]);
    prepare(inputs);
    for (size_t i = 0; i < count; ++i)
        if (!batch.items[i].refused && is_an_input(inputs, output_path(batch.output_dir, batch.inputs[i])))
            refuse(batch.items[i], smd_error_t::same_file);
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
            std::string output = output_path(batch.output_dir, batch.inputs[batch.reported]);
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
        if (item.refused) {
            finish(*batch, index, item.result, item.report);
            continue;
        }
        smd_report_t report;
        int result = -1;
        try {
            std::string output = output_path(batch->output_dir, batch->inputs[index]);
            result = reflect_model(batch->inputs[index], output.c_str(), batch->options, &report);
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
    batch_t batch{inputs, output_dir, options, done, context, {}, {}, {}, 0, false};
    // The batch's threads are the workers: each file runs on one of them.
    batch.options.workers = 1;
    smd_report_t failure;
    if (!is_folder(output_dir, &failure.error_number)) {
        failure.error = smd_error_t::output_folder;
    } else {
        try {
            batch.items.resize(count);
            check_outputs(batch);
        } catch (const std::bad_alloc&) {
            failure.error = smd_error_t::no_memory;
            failure.error_number = ENOMEM;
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
