// smd-reflect [OPTION]... INPUT OUTPUT
// smd-reflect [OPTION]... --output-dir DIR INPUT...
//
// Writes the mirror image of each model. With exactly two arguments both are
// paths, whatever they look like. `error mirroring "INPUT"` lines go to
// standard output, reasons and notes to standard error. The exit status is 0
// when every file was mirrored, 1 when one failed, and 255 for a wrong
// command line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cli/console.h"
#include "files/file_system.h"
#include "files/options.h"
#include "files/pairs.h"
#include "files/patterns.h"
#include "smd_reflect.h"

// What --version says: the library's version, but for test builds of the tool.
#ifndef SMD_REFLECT_TOOL_VERSION
#define SMD_REFLECT_TOOL_VERSION SMD_REFLECT_VERSION
#endif


namespace {

using smd_internal::find_option;
using smd_internal::finish_options;
using smd_internal::option_t;
using smd_internal::option_table;
using smd_internal::read_option;
using smd_internal::sys_identify_path;
using smd_internal::sys_identity_t;
using smd_internal::tool_front_end;
using smd_internal::say;
using smd_internal::say_failed_input;
using smd_internal::say_messages;


// The command line: its options (the table's, in files/options.h) and the
// paths, gathered in argv itself after argv[0], or in `expanded` once the
// tool has expanded their wildcards.
struct command_t : smd_internal::settings_t {
    char** paths = nullptr;
    int path_count = 0;
    std::vector<std::string> expanded;
    std::vector<char*> expanded_paths;
};

// One usage error's reason, on one line of standard error; false always.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
bool usage_error(const char* format, ...)
{
    char reason[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    say(stderr, "smd-reflect: %s\n", reason);
    return false;
}

// Whether `argument` is one of the tool's own option spellings, with or
// without a value: `--help`, `-h`, `--axis=y`, `--`.
bool is_option_spelling(const char* argument)
{
    return std::strcmp(argument, "--") == 0 || find_option(argument, tool_front_end) != nullptr;
}

void print_usage(const char* program)
{
    say(stdout, "usage: %s <inputfile.smd> <outputfile.smd>\n", program);
}

// Where the program expands wildcards itself (Windows), a pattern stands for
// inputs, so it needs --output-dir: the two-path form would make the last
// file it matches the output.
bool expands(const char* path)
{
    return smd_internal::sys_programs_expand_wildcards() && smd_internal::is_pattern(path);
}

// The first of `count` paths that is a pattern the program expands, or -1.
int first_pattern(char* const* paths, int count)
{
    for (int i = 0; i < count; ++i)
        if (expands(paths[i]))
            return i;
    return -1;
}

bool refuse_pattern(const char* path)
{
    return usage_error("'%s' is a pattern of files, which are all inputs: give --output-dir DIR to mirror each "
                       "into DIR (smd-reflect --output-dir left %s)",
                       path, path);
}

void print_help(const char* program)
{
    print_usage(program);
    say(stdout, "       %s [OPTION]... INPUT OUTPUT\n"
                "       %s [OPTION]... --output-dir DIR INPUT...\n",
                program, program);
    say(stdout,
        "Writes the mirror image of the SMD model INPUT to OUTPUT, or of each INPUT to DIR/<its file name>.\n"
        "With exactly two arguments both are paths, whatever they look like: options need three or more.\n"
        "On a terminal, replacing an OUTPUT that holds another model asks first (--force, --no-clobber).\n");
    if (smd_internal::sys_programs_expand_wildcards())
        say(stdout, "Wildcards in the file names of the inputs (*.smd) are expanded by the tool, for --output-dir.\n");
    say(stdout, "\n");
    constexpr int column = 20;
    for (const option_t& option : option_table()) {
        if (!(option.front_ends & tool_front_end))
            continue;
        char left[64];
        std::snprintf(left, sizeof left, "%s%s%s%s%s", option.alias ? option.alias : "", option.alias ? ", " : "",
                      option.name, option.value ? " " : "", option.value ? option.value : "");
        say(stdout, "  %-*s", column - 2, left);
        for (const char* line = option.help; *line;) {
            const char* line_end = std::strchr(line, '\n');
            int length = static_cast<int>(line_end ? line_end - line : static_cast<ptrdiff_t>(std::strlen(line)));
            say(stdout, "%s%.*s\n", line == option.help ? "" : "                    ", length, line);
            line += length + (line_end ? 1 : 0);
        }
    }
    say(stdout,
        "  --                every argument after this one is a path\n"
        "Options may stand anywhere before --, and take a value as --name VALUE or --name=VALUE.\n"
        "\n"
        "Exit status: 0 when every file was mirrored, 1 when a file failed, 255 for a wrong command line.\n");
}

bool names_a_file(const char* path)
{
    sys_identity_t identity;
    return sys_identify_path(path, &identity) == 0;
}

// Two arguments are two paths, whatever they look like, but for one case
// that protects the user: an output spelt as one of the tool's own options
// (`smd-reflect cube.smd --help`) where no such file exists is a mistake,
// not a wish for a file called --help.
bool read_two_paths(command_t& command, char** argv)
{
    command.path_count = 2;
    const char* output = argv[2];
    if (int pattern = first_pattern(argv + 1, 2); pattern >= 0)
        return refuse_pattern(argv[1 + pattern]);
    if (is_option_spelling(output) && !names_a_file(output))
        return usage_error("'%s' is an option, and with two arguments both are paths: for help, smd-reflect "
                           "--help; to write a file of that name, ./%s",
                           output, output);
    return true;
}

// False on a wrong command line, its reason written. The paths are gathered
// in argv itself, after argv[0].
bool read_command_line(command_t& command, int argc, char** argv)
{
    command.paths = argv + 1;
    if (argc == 3)
        return read_two_paths(command, argv);
    std::string reason;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_end && std::strcmp(argument, "--") == 0) {
            options_end = true;
        } else if (!options_end && argument[0] == '-' && argument[1] != '\0') {
            if (!read_option(command, tool_front_end, argc, argv, &i, &reason))
                return usage_error("%s", reason.c_str());
            if (command.help || command.version)
                return true;
        } else {
            command.paths[command.path_count++] = argv[i];
        }
    }
    if (!finish_options(command, tool_front_end, &reason) ||
        (command.pairs_path && !smd_internal::read_pairs_file(command, &reason)))
        return usage_error("%s", reason.c_str());
    if (command.output_dir) {
        if (command.path_count == 0)
            return usage_error("no input given for --output-dir");
        return true;
    }
    if (int pattern = first_pattern(command.paths, command.path_count); pattern >= 0)
        return refuse_pattern(command.paths[pattern]);
    if (command.path_count == 0)
        return usage_error("missing the input and the output");
    if (command.path_count == 1)
        return usage_error("missing the output");
    if (command.path_count > 2)
        return usage_error("more than two paths (an input and an output; for more inputs, --output-dir DIR)");
    return true;
}

// Expands the wildcards of a batch's inputs where the program must
// (Windows), once the arguments were counted: options' values never, a
// pattern always into inputs. False when a pattern is wrong or matches no
// file, its reason said, before anything is made.
bool expand_inputs(command_t& command)
{
    if (first_pattern(command.paths, command.path_count) < 0)
        return true;
    std::vector<std::string> matches;
    for (int i = 0; i < command.path_count; ++i) {
        const char* path = command.paths[i];
        if (!expands(path)) {
            command.expanded.emplace_back(path);
            continue;
        }
        switch (smd_internal::expand_pattern(path, &matches)) {
        case smd_internal::pattern_t::matched:
            command.expanded.insert(command.expanded.end(), matches.begin(), matches.end());
            break;
        case smd_internal::pattern_t::no_match:
            say_failed_input(path);
            say(stderr, "smd-reflect: %s: no file matches; nothing mirrored\n", path);
            return false;
        case smd_internal::pattern_t::wildcard_in_folder:
            say_failed_input(path);
            say(stderr, "smd-reflect: %s: a wildcard may stand only in the file name, not in a folder's; nothing "
                        "mirrored\n",
                path);
            return false;
        }
    }
    for (std::string& path : command.expanded)
        command.expanded_paths.push_back(path.data());
    command.paths = command.expanded_paths.data();
    command.path_count = static_cast<int>(command.expanded_paths.size());
    return true;
}

// True when `path` is the file, pipe or device standard output points to: a
// message written there would land inside the model.
bool is_standard_output(const char* path)
{
    sys_identity_t output, standard_output;
    return sys_identify_path(path, &output) == 0 &&
           smd_internal::sys_identify_standard_output(&standard_output) == 0 &&
           smd_internal::sys_same_file(output, standard_output);
}

smd_message_options_t say_how(const command_t& command, bool two_arguments)
{
    smd_message_options_t how = smd_internal::message_options(command);
    how.two_arguments = two_arguments;
    how.model_hint = true;
    return how;
}

// A batch's progress on a terminal: one line on standard error, rewritten
// in place, cleared before any other message and at the end.
struct progress_t {
    bool shown = false;  // a batch of more than `threshold` files on a terminal
    size_t total = 0;
    size_t done = 0;
    size_t failed = 0;
    int width = 0;  // of the line on the screen now, 0 when none is
    std::chrono::steady_clock::time_point drawn;
};
constexpr size_t progress_threshold = 20;

void clear_progress(progress_t& progress)
{
    if (progress.width == 0)
        return;
    smd_internal::set_screen_line(0);
    say(stderr, "\r%*s\r", progress.width, "");
    progress.width = 0;
}

void draw_progress(progress_t& progress)
{
    auto now = std::chrono::steady_clock::now();
    if (progress.width != 0 && now - progress.drawn < std::chrono::milliseconds(100))
        return;
    char line[128];
    int width = std::snprintf(line, sizeof line, "smd-reflect: %zu of %zu files, %zu failed", progress.done,
                              progress.total, progress.failed);
    say(stderr, "\r%s%*s", line, progress.width > width ? progress.width - width : 0, "");
    std::fflush(stderr);
    progress.width = std::max(width, progress.width);
    smd_internal::set_screen_line(progress.width);
    progress.drawn = now;
}

// How the outcome of each file is told: what the command line asked.
struct reporter_t {
    const command_t* command;
    smd_message_options_t how;
    smd_batch_messages_t* batch;  // nullptr for a single run
    progress_t* progress;  // nullptr for a single run
};

// Everything said about one file once it is done.
void report_file(const reporter_t& reporter, const char* input, const char* output, int result,
                 const smd_report_t& report)
{
    std::string text;
    int described = describe_file(input, output, result, report, reporter.command->options, reporter.how, &text,
                                  reporter.batch);
    progress_t* progress = reporter.progress;
    if (progress && (described != 0 || !text.empty() || result != 0))
        clear_progress(*progress);
    say_messages(text, described);
    if (result != 0 && !is_standard_output(output)) {
        say_failed_input(input);
        std::fflush(stdout);
    }
    if (progress && progress->shown) {
        ++progress->done;
        progress->failed += result != 0;
        draw_progress(*progress);
    }
}

struct batch_context_t {
    reporter_t reporter;
    char** inputs;
};

void report_batch_file(void* context, size_t index, const char* output, int result, const smd_report_t& report)
{
    auto* batch = static_cast<batch_context_t*>(context);
    report_file(batch->reporter, batch->inputs[index], output, result, report);
}

int run_batch(const command_t& command)
{
    smd_batch_messages_t messages;
    progress_t progress;
    progress.total = static_cast<size_t>(command.path_count);
    progress.shown = progress.total > progress_threshold && smd_internal::is_terminal(stderr);
    batch_context_t context{{&command, say_how(command, false), &messages, &progress}, command.paths};
    smd_report_t report;
    smd_batch_options_t how = command.batch;
    how.create_output_dir = true;
    int result = reflect_batch(command.paths, static_cast<size_t>(command.path_count), command.output_dir,
                               command.options, how, report_batch_file, &context, &report);
    clear_progress(progress);
    std::string text;
    say_messages(text, describe_batch_end(messages, command.output_dir, result, report, context.reporter.how, &text));
    if (result != 0 && report.error != smd_error_t::none) {
        // Nothing was mirrored: every input is reported.
        for (int i = 0; i < command.path_count; ++i)
            say_failed_input(command.paths[i]);
    }
    return result == 0 ? 0 : 1;
}

int run_tool(int argc, char** argv)
{
    const char* program = argc > 0 && argv[0] ? argv[0] : "smd-reflect";
    command_t command;
    if (!read_command_line(command, argc, argv)) {
        print_usage(program);
        if (argc == 1 && smd_internal::owns_console())
            say(stdout, "\nsmd-reflect is a command-line tool: run it in a command prompt (smd-reflect --help),\n"
                        "or drop models on smd-reflect-drop, which mirrors each beside itself.\n");
        return 255;
    }
    if (command.help) {
        print_help(program);
        return 0;
    }
    if (command.version) {
        say(stdout, "smd-reflect %s\n", SMD_REFLECT_TOOL_VERSION);
        if (command.verbose)
            say(stdout, "number kernel: %s\n", active_number_kernel());
        return 0;
    }
    // One rest pose for every input, read before anything is written.
    // Left uninitialised: only the bones read are touched.
    std::unique_ptr<smd_rest_bone_t[]> rest;
    if (command.rest_path) {
        rest.reset(new (std::nothrow) smd_rest_bone_t[smd_max_bones]);
        size_t count = 0;
        smd_report_t report;
        if (!rest) {
            say(stderr, "smd-reflect: out of memory\n");
            return 1;
        }
        if (read_rest_pose_file(command.rest_path, rest.get(), smd_max_bones, &count, &report) != 0) {
            std::string text;
            say_messages(text, describe_rest_pose_failure(command.rest_path, report, &text));
            return 1;
        }
        command.options.rest = rest.get();
        command.options.rest_count = count;
    }
    // The process runs its passes and ends. Each thread of a batch runs one
    // pass after another: mapping and unmapping their buffers for every file
    // costs page faults and address-space changes, which serialise the
    // threads. One file's buffers go back with the process, not one by one
    // between the last write and the rename.
    smd_internal::sys_keep_freed_memory();
    if (command.output_dir)
        return expand_inputs(command) ? run_batch(command) : 1;

    const char* input = command.paths[0];
    const char* output = command.paths[1];
    smd_output_options_t replace = command.batch.output;
    // Someone at a terminal can answer; a script keeps what it always had.
    if (!command.force && !replace.no_clobber && smd_internal::input_is_terminal() &&
        smd_internal::is_terminal(stderr))
        replace.confirm = smd_internal::ask_before_replacing;
    smd_report_t report;
    int result = reflect_model(input, output, command.options, replace, &report);
    report_file({&command, say_how(command, argc == 3), nullptr, nullptr}, input, output, result, report);
    return result == 0 ? 0 : 1;
}

}  // namespace

int smd_internal::program_main(int argc, char** argv)
{
    int status = run_tool(argc, argv);
    // Started from Explorer (a double click, files dropped on it): its
    // window would close before anyone could read it.
    if (owns_console())
        wait_to_close();
    return status;
}
