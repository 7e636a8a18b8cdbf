// The pass on files: which output is replaced whole and which is written in
// place, the refusals that come before anything is touched, and the causes
// of a failure. The system calls are in file_system.h's functions.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "pass/cpus.h"
#include "files/file.h"
#include "files/file_system.h"
#include "files/file_threads.h"
#include "files/file_tuning.h"
#include "files/pairs.h"
#include "files/summary.h"
#include "smd_reflect.h"

namespace smd_internal {

namespace {

// CPUs the process may use before the reader thread starts.
constexpr int io_thread_cpus = 8;

// Whether a pass with `options` on `input` may use the reader thread. Only
// for a regular input: a read from it always returns, so the reader can be
// stopped. One no longer than what is read before it starts would start
// none: the CPUs are not counted for it (that reads files of the system).
bool io_threads_allowed(const file_tuning_t& tuning, const smd_options_t& options, const sys_identity_t& input)
{
    if (options.workers == 1 || input.kind != sys_kind_t::regular)
        return false;
    switch (tuning.io_threads) {
    case io_threads_t::never:
        return false;
    case io_threads_t::always:
        return true;
    default:
        return input.size > tuning.io_threshold && usable_cpus() >= io_thread_cpus;
    }
}

// Reading one file while writing it would feed the pass its own output, or
// destroy the input. Character devices are not files in that sense:
// /dev/null to /dev/null is fine.
bool feeds_itself(const sys_identity_t& input, const sys_identity_t& output)
{
    return sys_same_file(input, output) && input.kind != sys_kind_t::character_device;
}

// An output that can be replaced by renaming a new file over it: a regular
// file with one name, or nothing yet, where the folder allows it. Another
// name (a hard link) or a descriptor that someone holds open would go on
// showing the old file.
bool replaceable(const sys_output_facts_t& facts)
{
    if (!facts.resolved || facts.descriptor)
        return false;
    if (!facts.exists)
        return true;
    return facts.identity.kind == sys_kind_t::regular && facts.identity.links == 1 && facts.replaceable;
}

// A temporary file that exists now, linked into the list an interrupted run
// removes them by while it does.
struct temporary_t {
    std::string path;  // empty when the output is written in place
    temporary_t* next = nullptr;
    temporary_t* previous = nullptr;
};

struct output_t {
    sys_file_t file;
    temporary_t temporary;
    sys_output_facts_t facts;
    bool flush_failed = false;  // the finish's write of what the writes held failed
};

int write_output(void* context, const char* data, size_t size)
{
    return sys_write(&static_cast<output_t*>(context)->file, data, size);
}

// Writes what the writes held, at the finish: a failure there is a write's.
bool flushed(output_t* output)
{
    output->flush_failed = sys_flush(&output->file) != 0;
    return !output->flush_failed;
}

int close_output(void* context)
{
    auto* output = static_cast<output_t*>(context);
    bool written = flushed(output);
    int closed = sys_close(&output->file);
    return written && closed == 0 ? 0 : -1;
}

// The sink's finish for a temporary file: the last bytes, the old output's
// mode and owner, then the close.
int finish_temporary(void* context)
{
    auto* output = static_cast<output_t*>(context);
    if (!flushed(output)) {
        sys_close(&output->file);
        return -1;
    }
    int kept = output->facts.exists ? sys_keep(&output->file, output->facts.keep) : 0;
    int closed = sys_close(&output->file);
    return kept == 0 && closed == 0 ? 0 : -1;
}

// Six lower-case letters or digits (file names may ignore letter case),
// different in every call of every process.
std::string random_suffix()
{
    static std::atomic<uint64_t> counter{0};
    auto now = std::chrono::system_clock::now().time_since_epoch();
    uint64_t x = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) ^
                 (sys_process_id() << 40) ^ (counter.fetch_add(1) * 0x9e3779b97f4a7c15u);
    // splitmix64's finaliser spreads the bits
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    x ^= x >> 31;
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix(6, '0');
    for (char& c : suffix) {
        c = letters[x % 36];
        x /= 36;
    }
    return suffix;
}

// The temporary files that exist now. One lock guards each creation with
// its registration and each rename or removal with its unregistration, so
// that no file is made or renamed unseen while they are being removed. An
// interrupt's handler removes them (remove_temporary_files): the lock is a
// flag that needs no system call, and the list is changed with the
// interrupts held off on the thread that changes it, so that a handler never
// finds the list half changed or its lock held by the thread it interrupted,
// and never waits for memory to be allocated or freed.
struct temporaries_t {
    std::atomic_flag busy;
    temporary_t* first = nullptr;
};

// Made before any code runs, and nothing to destroy: a signal may come
// before the first file or while the process exits.
constinit temporaries_t registry;

void lock(temporaries_t& list)
{
    while (list.busy.test_and_set(std::memory_order_acquire))
        std::this_thread::yield();
}

void unlock(temporaries_t& list) { list.busy.clear(std::memory_order_release); }

// The list, locked with the interrupts held off, for one change.
struct registry_hold_t {
    unsigned held_before = sys_hold_interrupts();
    registry_hold_t() { lock(registry); }
    ~registry_hold_t()
    {
        unlock(registry);
        sys_release_interrupts(held_before);
    }
};

void enlist(temporary_t* temporary)
{
    temporary->next = registry.first;
    temporary->previous = nullptr;
    if (registry.first)
        registry.first->previous = temporary;
    registry.first = temporary;
}

void delist(temporary_t* temporary)
{
    (temporary->previous ? temporary->previous->next : registry.first) = temporary->next;
    if (temporary->next)
        temporary->next->previous = temporary->previous;
    temporary->next = temporary->previous = nullptr;
}

// Puts the finished temporary file in its place, or removes it.
int replace_temporary(temporary_t* temporary, const std::string& final_path, bool replaces)
{
    registry_hold_t hold;
    int error_number = sys_replace(temporary->path, final_path, replaces);
    if (error_number == 0)
        delist(temporary);
    return error_number;
}

void remove_temporary(temporary_t* temporary)
{
    registry_hold_t hold;
    sys_remove(temporary->path);
    delist(temporary);
}

// Creates a new, empty temporary file beside `final_path`, named
// `.NAME.smd-reflect-XXXXXX`, its name in `temporary`, which is listed
// until it is replaced or removed.
int create_temporary(const std::string& final_path, bool replaces, sys_file_t* file, temporary_t* temporary)
{
    try {
        size_t slash = final_path.size();
        while (slash > 0 && !sys_is_separator(final_path[slash - 1]))
            --slash;
        // A long name is cut, at a character's start, so that the temporary
        // one stays within the 255 bytes (or UTF-16 units) a name may have.
        size_t cut = std::min(final_path.size(), slash + 200);
        while (cut > slash && cut < final_path.size() && (static_cast<unsigned char>(final_path[cut]) & 0xc0) == 0x80)
            --cut;
        std::string stem = final_path.substr(0, slash) + "." + final_path.substr(slash, cut - slash) + ".smd-reflect-";
        for (int attempt = 0; attempt < 64; ++attempt) {
            temporary->path = stem + random_suffix();
            registry_hold_t hold;
            int error_number = sys_create_exclusive(temporary->path, replaces, file);
            if (error_number == 0) {
                enlist(temporary);
                return 0;
            }
            if (error_number != EEXIST) {
                temporary->path.clear();
                return error_number;
            }
        }
        temporary->path.clear();
        return EEXIST;
    } catch (const std::bad_alloc&) {
        temporary->path.clear();
        return ENOMEM;
    }
}

int examine_output(const char* path, sys_output_facts_t* facts)
{
    *facts = {};
    try {
        sys_examine_output(path, facts);
        return 0;
    } catch (const std::bad_alloc&) {
        *facts = {};
        return ENOMEM;
    }
}

// An existing regular file at the end of the output's links: what
// no_clobber keeps and the confirm hook is asked about. (A descriptor path
// is the caller's own redirection, never asked about.)
bool existing_file(const sys_output_facts_t& facts)
{
    return facts.resolved && facts.exists && facts.identity.kind == sys_kind_t::regular;
}

// Whether the mirror of `input` (the file `mirror`, or the input itself
// when it is not written yet) is the file `existing` byte for byte.
bool mirror_is_existing(const char* mirror, const char* input, const char* existing, const smd_options_t& options)
{
    return mirror != input ? same_bytes(mirror, existing) : mirrors_into(input, existing, options);
}

// Whether the existing output may be replaced by the model `mirror` (the
// finished mirror or its input `input`; nullptr when neither can be read
// again): a file that holds no model, or the same model as the mirror (an
// earlier mirror refreshed), may; for any other the hook is asked. So is
// a file that cannot be read, and the input's original given as the output
// (the two paths swapped: the same model too, but the input was mirrored
// from it).
bool confirmed(const smd_output_options_t& how, const char* output, const sys_output_facts_t& facts,
               const char* mirror, const char* input, const smd_options_t& options)
{
    model_summary_t old_model, new_model;
    bool read = false;
    try {
        const char* existing = facts.final_path.c_str();
        read = summarise_model(existing, &old_model) == 0;
        if (read && !old_model.holds_model())
            return true;
        if (read && mirror && summarise_model(mirror, &new_model) == 0 && new_model.nodes == old_model.nodes &&
            new_model.triangles == old_model.triangles &&
            (!input || mirror_is_existing(mirror, input, existing, options) || !mirrors_into(existing, input, options)))
            return true;
    } catch (const std::bad_alloc&) {
    }
    smd_existing_output_t existing{output, facts.identity.size, facts.identity.modified, old_model.triangles,
                                   old_model.frames};
    return how.confirm(how.context, existing);
}

// Opens the output: a new temporary file beside it when it can be replaced
// whole, otherwise the output itself. Every refusal comes before anything is
// created or truncated; the question about an output written in place too.
smd_error_t open_output(const char* path, const char* input_path, const sys_identity_t& input,
                        const smd_options_t& options, const smd_output_options_t& how, output_t* output,
                        int* error_number)
{
    if (examine_output(path, &output->facts) != 0)
        return smd_error_t::no_memory;
    const sys_output_facts_t& facts = output->facts;
    if (existing_file(facts) && how.no_clobber)
        return feeds_itself(input, facts.identity) ? smd_error_t::same_file : smd_error_t::not_replaced;
    if (replaceable(facts)) {
        if (facts.exists && feeds_itself(input, facts.identity))
            return smd_error_t::same_file;
        if (facts.exists && facts.write_error != 0) {
            *error_number = facts.write_error;
            return smd_error_t::output_open;
        }
        if (create_temporary(facts.final_path, facts.exists, &output->file, &output->temporary) == 0)
            return smd_error_t::none;
        // No temporary file can be made there: written in place.
    }
    const char* readable_input = input.kind == sys_kind_t::regular ? input_path : nullptr;
    if (existing_file(facts) && how.confirm && !feeds_itself(input, facts.identity) &&
        !confirmed(how, path, facts, readable_input, readable_input, options))
        return smd_error_t::not_replaced;
    if ((*error_number = sys_open_in_place(path, &output->file)) != 0)
        return smd_error_t::output_open;
    sys_identity_t identity;
    smd_error_t error = smd_error_t::none;
    if ((*error_number = sys_identify(output->file, &identity)) != 0)
        error = smd_error_t::output_open;
    else if (feeds_itself(input, identity))
        error = smd_error_t::same_file;
    else if (identity.kind == sys_kind_t::regular && (*error_number = sys_truncate(&output->file)) != 0)
        error = smd_error_t::output_open;
    if (error != smd_error_t::none)
        sys_close(&output->file);
    return error;
}

int refuse(smd_report_t* report, smd_error_t error, int error_number)
{
    report->error = error;
    report->error_number = error_number;
    return -1;
}

// The output, finished in its temporary file, put in its place: once the
// question is answered where one is asked (`mirror_of`: its input, or
// null). 0, or -1 with *report.
int put_in_place(output_t& out, const char* outfilename, const smd_output_options_t& how, const char* mirror_of,
                 const smd_options_t& options, smd_report_t* report)
{
    if (how.confirm && existing_file(out.facts) &&
        !confirmed(how, outfilename, out.facts, out.temporary.path.c_str(), mirror_of, options))
        return refuse(report, smd_error_t::not_replaced, 0);
    if (int error_number = replace_temporary(&out.temporary, out.facts.final_path, out.facts.exists))
        return refuse(report, smd_error_t::output_rename, error_number);
    return 0;
}

}  // namespace

file_tuning_t& file_tuning()
{
    static file_tuning_t tuning = default_file_tuning;
    return tuning;
}

namespace {

// The report to fill: the caller's, or `local` where it gave none; emptied.
smd_report_t* report_to_fill(smd_report_t* report, smd_report_t* local)
{
    report = report ? report : local;
    *report = {};
    return report;
}

// Opens `path` for reading and tells which file it is: none, or input_open
// (nothing to close) or input_read (closed again), with the errno.
smd_error_t open_input(const char* path, sys_file_t* in, sys_identity_t* identity, int* error_number)
{
    if ((*error_number = sys_open_input(path, in)) != 0)
        return smd_error_t::input_open;
    if ((*error_number = sys_identify(*in, identity)) != 0) {
        sys_close(in);
        return smd_error_t::input_read;
    }
    return smd_error_t::none;
}

}  // namespace

}  // namespace smd_internal

using namespace smd_internal;

int smd_internal::reflect_file(const char* infilename, const char* outfilename, const smd_options_t& options,
                               const smd_output_options_t& how, smd_report_t* report)
{
    smd_report_t local;
    report = report_to_fill(report, &local);
    // Told apart by path before either is opened: opening a FIFO for
    // reading waits for a writer, and that writer would be this run.
    sys_identity_t input, output;
    if (sys_identify_path(infilename, &input) == 0 && input.kind != sys_kind_t::folder &&
        sys_identify_path(outfilename, &output) == 0 && feeds_itself(input, output))
        return refuse(report, smd_error_t::same_file, 0);

    sys_file_t in;
    int error_number;
    if (smd_error_t error = open_input(infilename, &in, &input, &error_number); error != smd_error_t::none)
        return refuse(report, error, error_number);
    if (input.kind == sys_kind_t::folder) {
        sys_close(&in);
        return refuse(report, smd_error_t::input_folder, 0);
    }
    output_t out;
    smd_error_t error = open_output(outfilename, infilename, input, options, how, &out, &error_number);
    if (error != smd_error_t::none) {
        sys_close(&in);
        return refuse(report, error, error_number);
    }

    bool replacing = !out.temporary.path.empty();
    if (replacing && out.facts.exists)
        sys_forget_cached(out.facts.final_path, out.facts.identity);
    smd_sink_t sink = {write_output, replacing ? finish_temporary : close_output, &out};
    const file_tuning_t& tuning = file_tuning();
    // The sink is the file's own, so any of the pass's threads may write it:
    // the calling thread then only reads and mirrors.
    pass_tuning_t pass_tuning = with_threads(tuning.pass, options);
    pass_tuning.write_anywhere = true;
    bool reader_allowed = io_threads_allowed(tuning, options, input);
    // The reader hands over to the calling thread as the pass's threads do
    // to each other, spinning where they spin: the pass's choices are made
    // here, once, for both (a small input needs none of them).
    if (reader_allowed)
        pass_tuning = resolve_tuning(pass_tuning);
    threaded_input_t* reader = threaded_input_start(&in, reader_allowed, tuning.io_threshold, tuning.io_buffer,
                                                    reader_allowed ? pass_tuning.spin_us : 0);
    if (!reader) {
        sys_close(&in);
        sink.finish(sink.context);
        if (replacing)
            remove_temporary(&out.temporary);
        return refuse(report, smd_error_t::no_memory, 0);
    }
    int result = reflect_stream_tuned(threaded_input_source(reader), sink, options, report, pass_tuning);
    threaded_input_end(reader);
    // Every read and write is done now, and the rename comes after the close.
    sys_close(&in);  // every byte was read; a failure here harms nothing
    // The mirror waits whole in its temporary file for the answer.
    if (result == 0 && replacing) {
        result = put_in_place(out, outfilename, how, input.kind == sys_kind_t::regular ? infilename : nullptr, options,
                              report);
    } else if (result != 0) {
        if (report->error == smd_error_t::input_read)
            report->error_number = in.error_number;
        else if (report->error == smd_error_t::output_write || report->error == smd_error_t::output_close)
            report->error_number = out.file.error_number;
        if (report->error == smd_error_t::output_close && out.flush_failed)
            report->error = smd_error_t::output_write;
    }
    if (result != 0 && replacing)
        remove_temporary(&out.temporary);
    return result;
}

int smd_internal::write_file(const char* infilename, const char* outfilename, const std::string& bytes,
                             const smd_output_options_t& how, smd_report_t* report)
{
    smd_report_t local;
    report = report_to_fill(report, &local);
    sys_identity_t input;
    if (sys_identify_path(infilename, &input) != 0)
        input = {};
    output_t out;
    int error_number = 0;
    const smd_options_t no_mirror;
    smd_error_t error = open_output(outfilename, nullptr, input, no_mirror, how, &out, &error_number);
    if (error != smd_error_t::none)
        return refuse(report, error, error_number);
    bool replacing = !out.temporary.path.empty();
    bool written = sys_write(&out.file, bytes.data(), bytes.size()) == 0;
    int finished = (replacing ? finish_temporary : close_output)(&out);
    int result = 0;
    if (!written || finished != 0) {
        result = refuse(report, written && !out.flush_failed ? smd_error_t::output_close : smd_error_t::output_write,
                        out.file.error_number);
    } else if (replacing) {
        result = put_in_place(out, outfilename, how, nullptr, no_mirror, report);
    }
    if (result != 0 && replacing)
        remove_temporary(&out.temporary);
    return result;
}

int reflect_model(const char* infilename, const char* outfilename, const smd_options_t& options,
                  smd_report_t* report)
{
    return reflect_model(infilename, outfilename, options, smd_output_options_t{}, report);
}

int reflect_model(const char* infilename, const char* outfilename, const smd_options_t& options,
                  const smd_output_options_t& how, smd_report_t* report)
{
    if (!options.same_skeleton || options.pair_count == 0)
        return reflect_file(infilename, outfilename, options, how, report);
    // The pairs' names are checked first where the input can be read twice;
    // a pipe's pass checks them itself.
    smd_options_t checked = options;
    std::vector<const char*> required;
    try {
        run_bones_t run;
        smd_report_t refusal;
        bones_read_t read = take_file_bones(run, options, infilename);
        if (read == bones_read_t::by_its_pass) {
            required = unfound_pair_names({}, options);
            checked.required_names = required.data();
            checked.required_name_count = required.size();
        } else if (read == bones_read_t::read && refuse_unfound_names(run, options, true, &refusal)) {
            if (report)
                *report = std::move(refusal);
            return -1;
        }
    } catch (const std::bad_alloc&) {
        smd_report_t local;
        return refuse(report_to_fill(report, &local), smd_error_t::no_memory, 0);
    }
    return reflect_file(infilename, outfilename, checked, how, report);
}

size_t remove_temporary_files()
{
    // Held to the end of the process: no file is made or renamed after this.
    // Nothing here allocates or frees: an interrupt's handler calls it.
    sys_hold_interrupts();
    lock(registry);
    size_t removed = 0;
    for (temporary_t* temporary = registry.first; temporary; temporary = temporary->next, ++removed)
        sys_remove(temporary->path);
    return removed;
}

int read_rest_pose_file(const char* path, smd_rest_bone_t* bones, size_t capacity, size_t* count,
                        smd_report_t* report)
{
    smd_report_t local;
    report = report_to_fill(report, &local);
    *count = 0;
    // Told by path before it is opened: opening a FIFO waits for a writer.
    sys_identity_t identity;
    if (sys_identify_path(path, &identity) == 0 && identity.kind != sys_kind_t::regular) {
        report->reason = "not a regular file (a pipe would be read away from the input)";
        return refuse(report, smd_error_t::rest_pose, 0);
    }
    sys_file_t in;
    int error_number;
    smd_error_t error = open_input(path, &in, &identity, &error_number);
    if (error == smd_error_t::none && identity.kind != sys_kind_t::regular) {
        sys_close(&in);
        error = smd_error_t::rest_pose;
    }
    if (error != smd_error_t::none) {
        if (error != smd_error_t::input_open)
            report->reason = "not a regular file (a pipe would be read away from the input)";
        return refuse(report, error, error_number);
    }
    int result = read_rest_pose({sys_read, &in}, bones, capacity, count, report);
    if (result != 0 && report->error == smd_error_t::input_read)
        report->error_number = in.error_number;
    sys_close(&in);
    return result;
}
