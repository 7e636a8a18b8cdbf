// A whole model mirrored from its compile script: every file the script
// names mirrored in the mode its role needs, and the script's own numbers
// rewritten so that the compiled mirror places each thing at the mirror of
// where the original placed it. Over an interface that the tool (its
// files) and the page (the browser's files) each supply; nothing here
// touches a file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/commands.h"
#include "model/resolve.h"
#include "model/script.h"
#include "smd_reflect.h"

namespace smd_internal {

// What the model mirror reads and writes through. Paths are relative to the
// model's folder (the main script's), '/' between names, as resolve.h has
// them; one that leaves the folder starts with "../" or is absolute.
struct model_io_t {
    // The folder's names and the scripts' bytes.
    model_folder_t folder;
    // An input for reading: 0 with *source set, or an errno value.
    int (*open)(void* context, const std::string& path, smd_source_t* source) = nullptr;
    void (*close)(void* context, smd_source_t source) = nullptr;
    // `input` mirrored into the output of the same path, whole or not at
    // all: 0, or -1 with *report saying why.
    int (*mirror)(void* context, const std::string& path, const smd_options_t& options, smd_report_t* report) = nullptr;
    // `bytes` written as the output of `path`, whole or not at all.
    int (*write)(void* context, const std::string& path, const std::string& bytes, smd_report_t* report) = nullptr;
    // Runs job(k) for k in [0, count), side by side where it can; null: one
    // after the other on the calling thread.
    void (*run)(void* context, size_t count, void (*job)(void* job_context, size_t k), void* job_context) = nullptr;
    void* context = nullptr;
};

enum class job_kind_t : uint8_t {
    mirror,   // the pass, in the job's options
    write,    // the job's bytes (a script, or a file copied as it is)
    refused,  // not written: `report` says why
    shared,   // an output that an earlier model of the same run writes, the same bytes
};

// One output of the model.
struct model_job_t {
    job_kind_t kind = job_kind_t::mirror;
    std::string path;  // its input's, and its output's, relative to the model's folder
    place_t place = place_t::inside;
    int32_t file = -1;          // in model_t::files; -1 for a script
    int32_t script_file = -1;   // in script_t::files, for a script
    smd_options_t options;      // mirror
    std::string bytes;          // write
    const char* role = "";
    const char* mode = "";
    std::string named_in;       // the script that names it first, and the line
    uint32_t named_line = 0;
    int result = 0;
    smd_report_t report;
};

// The model, read and decided, before anything is written.
struct model_plan_t {
    script_t script;
    model_t model;
    // The rest pose every file is mirrored onto under --same-skeleton, in
    // the numbers of the files that the compiler scales by each factor.
    struct rest_t {
        double factor;
        std::vector<smd_rest_bone_t> bones;
    };
    std::vector<rest_t> rests;
    std::string rest_name;
    // Each file's node names (in model_t::files' order; none for a file that
    // is no pass's input or cannot be read), read once: the bones the script
    // and the pairs may name.
    std::vector<std::vector<std::string>> node_names;
    std::vector<model_job_t> jobs;  // the scripts first, then every file named, once
    smd_model_report_t report;      // the model's own failure, warnings, notes and counts
};

// Two jobs of two models that write one output: whether they write it
// alike (the same bytes, or the pass onto the same rest pose; the caller
// knows they read one input). Then the later is share_job'ed: written once.
bool same_output(const model_job_t& a, const model_job_t& b);
void share_job(model_job_t& job);
// A job not to be written, `error` saying why (its report may say more).
void refuse_job(model_job_t& job, smd_error_t error);

// Reads the model whose main script is `script_path` (relative to the
// folder io.folder lists: its file name, usually) and decides every output:
// the new scripts' bytes, each file's mode, and the refusals that need no
// output's check. Reads only. 0, or -1 when the model cannot be mirrored at
// all (plan->report.error and reason: an unreadable script, a negative
// $scale, a turn the script cannot say).
int plan_model(const model_io_t& io, const std::string& script_path, const smd_options_t& options,
               model_plan_t* plan);

// Writes every job not refused (side by side through io.run): each job's
// result and report. Then fills plan->report.files. 0 when every job was
// written, -1 otherwise.
int write_model(const model_io_t& io, model_plan_t* plan);

// Both, with the refusals of `refuse_outputs` between them (null: none):
// it may refuse jobs (kind refused, with their report) before anything is
// written, as the tool does for an output that is one of the inputs.
int mirror_model(const model_io_t& io, const std::string& script_path, const smd_options_t& options,
                 void (*refuse_outputs)(void* context, model_plan_t* plan), void* context, model_plan_t* plan);

}  // namespace smd_internal
