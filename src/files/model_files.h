// A model mirrored from its compile script, on files: the model layer's
// reads and writes on the file system, for a batch whose input is a .qc.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "model/model.h"
#include "smd_reflect.h"

namespace smd_internal {

// A .qc, any case of the extension: a model's script.
bool is_model_script(const char* path);
// Whether `path` ends in `end`, ASCII letters in either case.
bool ends_with_ignoring_case(const char* path, const char* end);
// A .qci: a script that a .qc includes.
bool is_included_script(const char* path);

struct file_model_t {
    std::string script;  // the .qc as given
    std::string folder;  // its folder as given: "" or ending in a separator
    model_plan_t plan;
    // Each job's paths on disk; an output is "" when the job was refused
    // before one was known.
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    smd_output_options_t how;  // existing outputs
    int threads = 1;           // side by side when writing
    std::atomic<bool> made_folder{false};  // a folder was made for one of its outputs
};

// Reads the model of the script `script` and plans it (plan_model): 0, or
// -1 with model->plan.report saying why.
int plan_file_model(const char* script, const smd_options_t& options, file_model_t* model);

// Writes every job not refused, each output's folders made first: 0 when
// every job was written.
int write_file_model(file_model_t* model);

// Makes every folder of `path` that is missing, its parents first; 0 when
// `path` is a folder at the end.
int make_folders(const std::string& path);
// Makes the folders a file at `path` goes into (none for a bare name).
int make_parent_folders(const std::string& path);

}  // namespace smd_internal
