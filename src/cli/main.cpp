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
#include "smd_reflect.h"

// What --version says: the library's version, but for test builds of the tool.
#ifndef SMD_REFLECT_TOOL_VERSION
#define SMD_REFLECT_TOOL_VERSION SMD_REFLECT_VERSION
#endif


namespace {

using smd_internal::sys_identify_path;
using smd_internal::sys_identity_t;
using smd_internal::write_message;

// Every message of the tool goes through here.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void say(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    write_message(stream, format, arguments);
    va_end(arguments);
}

struct command_t {
    smd_options_t options;
    const char* output_dir = nullptr;
    smd_batch_options_t batch;
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    char** paths = nullptr;
    int path_count = 0;
    const char* rest_path = nullptr;
    std::vector<std::string> pair_names;  // first, second, first, second, ...
    std::vector<smd_bone_pair_t> pairs;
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

bool set_axis(command_t& command, const char* value)
{
    if (std::strcmp(value, "x") == 0)
        command.options.axis = smd_axis_t::x;
    else if (std::strcmp(value, "y") == 0)
        command.options.axis = smd_axis_t::y;
    else if (std::strcmp(value, "z") == 0)
        command.options.axis = smd_axis_t::z;
    else
        return usage_error("unknown axis '%s' (x, y or z)", value);
    return true;
}

// The command line's options: this table parses them, finds repeats,
// suggests the nearest to a misspelt one, and prints --help. A new option is
// one row here. `value` names the value an option takes (nullptr: none);
// `repeats`: the option gathers a list, so it may be given again.
struct option_t {
    const char* name;
    const char* alias;
    const char* value;
    bool repeats;
    bool (*apply)(command_t& command, const char* value);
    const char* help;
};

constexpr option_t options_table[] = {
    {"--axis", nullptr, "x|y|z", false, set_axis,
     "mirror in the plane where that coordinate is 0 (default x: left/right for characters and\n"
     "most props in the format's usual orientation; y for weapons and view models held along x)"},
    {"--keep-digits", nullptr, nullptr, false,
     [](command_t& c, const char*) { return c.options.keep_digits = true; },
     "change signs on the numbers' own text instead of writing four decimals"},
    {"--skeleton", nullptr, nullptr, false, [](command_t& c, const char*) { return c.options.skeleton = true; },
     "also mirror skeleton frames and vertex animation (the bones' sides swap with the mesh)"},
    {"--same-skeleton", nullptr, nullptr, false,
     [](command_t& c, const char*) { return c.options.same_skeleton = true; },
     "mirror onto the same skeleton: left stays left, bones paired by side from their names, so\n"
     "the mirror still fits the skeleton and its animations; frames are rewritten to match"},
    {"--rest", nullptr, "FILE", false,
     [](command_t& c, const char* value) {
         c.rest_path = value;
         return true;
     },
     "with --same-skeleton: the rest pose, FILE's first frame (needed for animations)"},
    {"--pair", nullptr, "NAME=NAME", true,
     [](command_t& c, const char* value) {
         const char* equals = std::strchr(value, '=');
         if (!equals || equals == value || equals[1] == '\0')
             return usage_error("--pair takes two bone names as NAME=NAME, not '%s'", value);
         c.pair_names.emplace_back(value, static_cast<size_t>(equals - value));
         c.pair_names.emplace_back(equals + 1);
         return true;
     },
     "with --same-skeleton: pair these two bones, over the pairing by names (repeatable)"},
    {"--output-dir", nullptr, "DIR", false,
     [](command_t& c, const char* value) {
         c.output_dir = value;
         return true;
     },
     "mirror every INPUT into the folder DIR (made when missing), several files at a time"},
    {"--keep-folders", nullptr, nullptr, false,
     [](command_t& c, const char*) { return c.batch.keep_folders = true; },
     "with --output-dir: write each INPUT to DIR/<its relative path>, not DIR/<its file name>"},
    {"--base", nullptr, "FOLDER", false,
     [](command_t& c, const char* value) {
         c.batch.base = value;
         return true;
     },
     "with --keep-folders: take every INPUT's path relative to FOLDER (needed for absolute\n"
     "paths and paths with '..')"},
    {"--verbose", nullptr, nullptr, false,
     [](command_t& c, const char*) { return c.verbose = c.options.measure_extent = true; },
     "say on standard error what was mirrored in each file"},
    {"--quiet", nullptr, nullptr, false, [](command_t& c, const char*) { return c.quiet = true; },
     "say nothing but errors: no notes, warnings or hints"},
    {"--help", "-h", nullptr, false, [](command_t& c, const char*) { return c.help = true; },
     "print this help and exit"},
    {"--version", nullptr, nullptr, false, [](command_t& c, const char*) { return c.version = true; },
     "print the version and exit"},
};
constexpr size_t option_count = sizeof options_table / sizeof options_table[0];

// An argument's option name: its text up to the '=', if any.
struct name_t {
    const char* text;
    size_t length;
    bool is(const char* option) const
    {
        return option && std::strncmp(text, option, length) == 0 && option[length] == '\0';
    }
};

name_t option_name(const char* argument)
{
    const char* equals = std::strchr(argument, '=');
    return {argument, equals ? static_cast<size_t>(equals - argument) : std::strlen(argument)};
}

const option_t* find_option(name_t name)
{
    for (const option_t& option : options_table)
        if (name.is(option.name) || name.is(option.alias))
            return &option;
    return nullptr;
}

// Whether `argument` is one of the tool's own option spellings, with or
// without a value: `--help`, `-h`, `--axis=y`, `--`.
bool is_option_spelling(const char* argument)
{
    return std::strcmp(argument, "--") == 0 || find_option(option_name(argument)) != nullptr;
}

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`.
size_t edit_distance(const char* a, size_t a_length, const char* b)
{
    size_t b_length = std::strlen(b);
    if (a_length > 64 || b_length > 64)
        return SIZE_MAX;
    size_t rows[3][65];
    size_t *before = rows[0], *previous = rows[1], *current = rows[2];
    for (size_t j = 0; j <= b_length; ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a_length; ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b_length; ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        size_t* free_row = before;
        before = previous;
        previous = current;
        current = free_row;
    }
    return previous[b_length];
}

// The known option nearest to a misspelt one: the only one it begins, or
// the one a few edits away; nullptr when none is near.
const char* nearest_option(name_t name)
{
    const char* prefixed = nullptr;
    int prefix_count = 0;
    for (const option_t& option : options_table)
        if (name.length >= 3 && std::strncmp(option.name, name.text, name.length) == 0) {
            prefixed = option.name;
            ++prefix_count;
        }
    if (prefix_count == 1)
        return prefixed;
    const char* nearest = nullptr;
    size_t nearest_distance = SIZE_MAX;
    for (const option_t& option : options_table) {
        size_t distance = edit_distance(name.text, name.length, option.name);
        if (distance < nearest_distance) {
            nearest = option.name;
            nearest_distance = distance;
        }
    }
    size_t allowed = name.length <= 4 ? 1 : name.length <= 8 ? 2 : 3;
    return nearest_distance <= allowed ? nearest : nullptr;
}

void print_usage(const char* program)
{
    say(stdout, "usage: %s <inputfile.smd> <outputfile.smd>\n", program);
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
        "\n");
    constexpr int column = 20;
    for (const option_t& option : options_table) {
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

// Reads the option at argv[*i], and its value (after '=' or in the next
// argument) where it takes one. `given[k]` holds the value (or "" for a
// flag) options_table[k] was given earlier, nullptr when it was not.
bool read_option(command_t& command, int argc, char** argv, int* i, const char** given)
{
    const char* argument = argv[*i];
    name_t name = option_name(argument);
    const option_t* option = find_option(name);
    if (!option) {
        const char* nearest = nearest_option(name);
        if (nearest)
            return usage_error("unknown option '%.*s'; did you mean '%s'? (--help lists every option)",
                               static_cast<int>(name.length), name.text, nearest);
        return usage_error("unknown option '%.*s' (--help lists every option)", static_cast<int>(name.length),
                           name.text);
    }
    const char* value = argument[name.length] == '=' ? argument + name.length + 1 : nullptr;
    if (option->value && !value) {
        if (*i + 1 >= argc)
            return usage_error("option '%s' needs a value", option->name);
        value = argv[++*i];
    }
    if (!option->value && value)
        return usage_error("option '%s' takes no value", option->name);
    if (!value)
        value = "";
    const char*& earlier = given[option - options_table];
    if (earlier && !option->repeats && std::strcmp(earlier, value) != 0)
        return usage_error("option '%s' given twice, as '%s' and as '%s' (give it once)", option->name, earlier,
                           value);
    earlier = value;
    return option->apply(command, value);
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
    const char* given[option_count] = {};
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_end && std::strcmp(argument, "--") == 0) {
            options_end = true;
        } else if (!options_end && argument[0] == '-' && argument[1] != '\0') {
            if (!read_option(command, argc, argv, &i, given))
                return false;
            if (command.help || command.version)
                return true;
        } else {
            command.paths[command.path_count++] = argv[i];
        }
    }
    if (command.quiet && command.verbose)
        return usage_error("--quiet and --verbose ask for opposite things: give one of them");
    if (command.batch.keep_folders && !command.output_dir)
        return usage_error("--keep-folders needs --output-dir DIR");
    if (command.batch.base && !command.batch.keep_folders)
        return usage_error("--base needs --keep-folders (and --output-dir DIR)");
    if (command.options.same_skeleton && command.options.skeleton)
        return usage_error("--same-skeleton and --skeleton ask for opposite things: --skeleton swaps the bones' "
                           "sides with the mesh, --same-skeleton keeps them; give one of them");
    if (!command.options.same_skeleton && (command.rest_path || !command.pair_names.empty()))
        return usage_error("%s is for --same-skeleton", command.rest_path ? "--rest" : "--pair");
    for (size_t k = 0; k + 1 < command.pair_names.size(); k += 2)
        command.pairs.push_back({command.pair_names[k].c_str(), command.pair_names[k + 1].c_str()});
    command.options.pairs = command.pairs.data();
    command.options.pair_count = command.pairs.size();
    if (command.output_dir) {
        if (command.path_count == 0)
            return usage_error("no input given for --output-dir");
        return true;
    }
    if (command.path_count == 0)
        return usage_error("missing the input and the output");
    if (command.path_count == 1)
        return usage_error("missing the output");
    if (command.path_count > 2)
        return usage_error("more than two paths (an input and an output; for more inputs, --output-dir DIR)");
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

// Writes what the library says about a file, or a batch's end.
void say_messages(const std::string& text, int described)
{
    if (described != 0)
        say(stderr, "smd-reflect: out of memory for a message\n");
    else if (!text.empty())
        say(stderr, "%s", text.c_str());
}

smd_message_options_t message_options(const command_t& command, bool two_arguments)
{
    smd_message_options_t how;
    how.verbose = command.verbose;
    how.quiet = command.quiet;
    how.two_arguments = two_arguments;
    how.keep_folders = command.batch.keep_folders;
    return how;
}

// How the outcome of each file is told: what the command line asked.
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
    progress.drawn = now;
}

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
        say(stdout, "error mirroring \"%s\"\n", input);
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
    batch_context_t context{{&command, message_options(command, false), &messages, &progress}, command.paths};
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
            say(stdout, "error mirroring \"%s\"\n", command.paths[i]);
    }
    return result == 0 ? 0 : 1;
}

}  // namespace

int smd_internal::tool_main(int argc, char** argv)
{
    const char* program = argc > 0 && argv[0] ? argv[0] : "smd-reflect";
    command_t command;
    if (!read_command_line(command, argc, argv)) {
        print_usage(program);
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
        return run_batch(command);

    const char* input = command.paths[0];
    const char* output = command.paths[1];
    smd_report_t report;
    int result = reflect_model(input, output, command.options, &report);
    report_file({&command, message_options(command, argc == 3), nullptr, nullptr}, input, output, result, report);
    return result == 0 ? 0 : 1;
}
