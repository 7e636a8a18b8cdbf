// smd-reflect-drop FILE|FOLDER...
//
// The program a Windows user drops models on (Explorer hands every dropped
// file and folder over as an argument, in an order the user does not
// choose): each one is an input, never an output. A file is mirrored
// beside itself as NAME.mirrored.smd; a folder's .smd files, through its
// whole tree, into FOLDER.mirrored with the same tree. It asks the plane
// and what to do with the skeleton in its console, asks before it replaces
// another model, says what happened, and waits for a key so that the
// window stays open to be read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/console.h"
#include "files/file_system.h"
#include "files/model_files.h"
#include "smd_reflect.h"

namespace {

using smd_internal::say;
using smd_internal::say_failed_input;
using smd_internal::say_messages;

// What a dropped path is to the program.
enum class dropped_t : uint8_t {
    model,  // any file but a .qc: an input
    folder,  // its .smd files, through its tree
    qc,  // a model compiler's script: its whole model, into MODEL.mirrored
    missing,
};

dropped_t kind_of(const std::string& path)
{
    smd_internal::sys_identity_t identity;
    if (smd_internal::sys_identify_path(path.c_str(), &identity) != 0)
        return dropped_t::missing;
    if (identity.kind == smd_internal::sys_kind_t::folder)
        return dropped_t::folder;
    return smd_internal::is_model_script(path.c_str()) ? dropped_t::qc : dropped_t::model;
}

std::string without_trailing_separators(std::string path)
{
    std::string root;
    size_t prefix = smd_internal::sys_path_prefix(path, &root);
    while (path.size() > prefix + 1 && smd_internal::sys_is_separator(path.back()))
        path.pop_back();
    return path;
}

// The .smd files under `folder`, its subfolders first in the system's
// order; links to folders are not followed (they may lead back up).
void gather_models(const std::string& folder, std::vector<std::string>* models)
{
    std::vector<smd_internal::sys_folder_entry_t> entries;
    if (smd_internal::sys_list_folder(folder, &entries) != 0)
        return;
    for (const auto& entry : entries) {
        std::string path = folder + (smd_internal::sys_is_separator(folder.back()) ? "" : "/") + entry.name;
        if (entry.folder && !entry.link)
            gather_models(path, models);
        else if (!entry.folder && smd_internal::ends_with_ignoring_case(entry.name.c_str(), ".smd"))
            models->push_back(path);
    }
}

// One batch: the dropped files of one folder, mirrored beside themselves,
// one dropped folder's tree into FOLDER.mirrored, or one dropped .qc's
// model into MODEL.mirrored beside it.
struct job_t {
    std::string output_dir;
    std::vector<std::string> inputs;
    bool tree = false;  // a dropped folder: output_dir is FOLDER.mirrored, inputs placed from `base`
    std::string base;
    bool model = false;  // a dropped .qc
};

// The folder part of a dropped file's path: "." for a bare name.
std::string folder_of(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && !smd_internal::sys_is_separator(path[end - 1]))
        --end;
    return end == 0 ? "." : without_trailing_separators(path.substr(0, end));
}

void add_file(std::vector<job_t>& jobs, const std::string& path)
{
    std::string folder = folder_of(path);
    for (job_t& job : jobs)
        if (!job.tree && smd_internal::sys_compare_names(job.output_dir, folder) == 0) {
            job.inputs.push_back(path);
            return;
        }
    jobs.push_back({folder, {path}, false, {}});
}

// One of a menu's keys, typed or Enter for the first; the end of the input
// takes the first.
char choose(const char* question, const char* keys)
{
    for (;;) {
        say(stderr, "%s", question);
        std::fflush(stderr);
        std::string answer;
        if (!smd_internal::read_line(&answer)) {
            say(stderr, "\n");
            return keys[0];
        }
        size_t at = answer.find_first_not_of(" \t");
        if (at == std::string::npos)
            return keys[0];
        char key = static_cast<char>(answer[at] | 0x20);
        if (answer.find_first_not_of(" \t", at + 1) == std::string::npos && std::strchr(keys, key))
            return key;
        say(stderr, "Type one of %s, or Enter.\n", keys);
    }
}

void print_how_to_use()
{
    say(stdout,
        "smd-reflect-drop writes the mirror image of SMD models.\n"
        "\n"
        "Drop .smd files on this program: each is mirrored beside itself as NAME.mirrored.smd.\n"
        "Drop a folder on it: every .smd file in it and its subfolders is mirrored into\n"
        "FOLDER.mirrored, with the same subfolders.\n"
        "Drop a model's .qc on it: the whole model is mirrored into MODEL.mirrored.\n"
        "It then asks the plane to mirror in and what to do with the skeleton.\n"
        "\n"
        "For the command line (a batch, every option), run smd-reflect.exe in a command prompt:\n"
        "  smd-reflect.exe --help\n");
}

struct results_t {
    smd_options_t options;
    smd_batch_messages_t messages;
    const job_t* job = nullptr;
    int failed = 0;
    int written = 0;
};

void report_dropped(void* context, size_t index, const char* output, int result, const smd_report_t& report)
{
    auto* results = static_cast<results_t*>(context);
    const char* input = results->job->inputs[index].c_str();
    std::string text;
    smd_message_options_t how;
    how.keep_folders = results->job->tree;
    say_messages(text, describe_file(input, output, result, report, results->options, how, &text, &results->messages));
    if (result != 0) {
        say_failed_input(input);
        ++results->failed;
    } else if (!report.left_out) {
        say(stdout, "mirrored: %s\n", output);
        ++results->written;
    }
}

int run(int argc, char** argv)
{
    std::vector<job_t> jobs;
    int refused = 0;
    for (int i = 1; i < argc; ++i) {
        std::string path = without_trailing_separators(argv[i]);
        switch (kind_of(path)) {
        case dropped_t::model:
            add_file(jobs, path);
            break;
        case dropped_t::folder: {
            job_t job{path + ".mirrored", {}, true, path};
            gather_models(path, &job.inputs);
            if (job.inputs.empty()) {
                say(stderr, "smd-reflect: %s: no .smd file in this folder\n", path.c_str());
                ++refused;
            } else {
                jobs.push_back(std::move(job));
            }
            break;
        }
        case dropped_t::qc:
            jobs.push_back({path.substr(0, path.size() - 3) + ".mirrored", {path}, false, {}, true});
            break;
        case dropped_t::missing:
            say(stderr, "smd-reflect: %s: cannot be found\n", path.c_str());
            ++refused;
            break;
        }
    }
    for (const job_t& job : jobs) {
        if (job.tree)
            say(stdout, "%s: %llu .smd files, into %s\n", job.base.c_str(),
                static_cast<unsigned long long>(job.inputs.size()), job.output_dir.c_str());
        else if (job.model)
            say(stdout, "%s: its model, into %s\n", job.inputs[0].c_str(), job.output_dir.c_str());
        else
            for (const std::string& input : job.inputs)
                say(stdout, "%s: mirrored beside itself\n", input.c_str());
    }
    if (jobs.empty())
        return 1;

    smd_options_t options;
    char plane = choose("\nWhich plane to mirror in?\n"
                        "  x  characters and most props: left and right swap\n"
                        "  y  weapons and view models, held along x\n"
                        "  z  top and bottom swap\n"
                        "Type x, y or z (Enter for x): ",
                        "xyz");
    options.axis = plane == 'y' ? smd_axis_t::y : plane == 'z' ? smd_axis_t::z : smd_axis_t::x;
    char skeleton = choose("\nWhat to do with the skeleton?\n"
                           "  k  keep it as it is (a prop, a mesh on one bone)\n"
                           "  m  mirror it with the mesh: a twin with its own skeleton and animations\n"
                           "  s  the same skeleton: left stays left, so the original's animations still fit\n"
                           "Type k, m or s (Enter for k): ",
                           "kms");
    options.skeleton = skeleton == 'm';
    options.same_skeleton = skeleton == 's';
    say(stderr, "\n");

    results_t results;
    results.options = options;
    int status = refused > 0 ? 1 : 0;
    for (const job_t& job : jobs) {
        std::vector<const char*> inputs;
        for (const std::string& input : job.inputs)
            inputs.push_back(input.c_str());
        smd_batch_options_t how;
        how.create_output_dir = job.tree || job.model;
        how.keep_folders = job.tree;
        how.base = job.tree ? job.base.c_str() : nullptr;
        how.suffix = job.tree || job.model ? nullptr : ".mirrored";
        // Someone is at the console: another model is replaced only when
        // they say so, whatever standard input is.
        how.output.confirm = smd_internal::ask_before_replacing;
        results.job = &job;
        smd_report_t report;
        if (reflect_batch(inputs.data(), inputs.size(), job.output_dir.c_str(), options, how, report_dropped,
                          &results, &report) != 0)
            status = 1;
        if (report.error != smd_error_t::none) {
            std::string text;
            say_messages(text, describe_batch_end({}, job.output_dir.c_str(), -1, report, {}, &text));
        }
    }
    // The notes gathered; the counts are said below, the refused drops too.
    smd_batch_messages_t notes = results.messages;
    notes.failed = 0;
    std::string text;
    say_messages(text, describe_batch_end(notes, "", 0, {}, {}, &text));
    say(stdout, "\n%d mirrored, %d failed%s.\n", results.written, results.failed + refused,
        results.failed + refused > 0 ? " (the reasons are above)" : "");
    return status;
}

}  // namespace

int smd_internal::program_main(int argc, char** argv)
{
    int status = 0;
    if (argc < 2)
        print_how_to_use();
    else
        status = run(argc, argv);
    wait_to_close();
    return status;
}
