// smd-reflect [OPTION]... INPUT OUTPUT
// smd-reflect [OPTION]... --output-dir DIR INPUT...
//
// Writes the mirror image of each model. With exactly two arguments both are
// paths, whatever they look like. `error mirroring "INPUT"` lines go to
// standard output, reasons and notes to standard error. The exit status is 0
// when every file was mirrored, 1 when one failed, and 255 for a wrong
// command line.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/console.h"
#include "smd_reflect.h"

#ifndef SMD_REFLECT_VERSION
#define SMD_REFLECT_VERSION "unknown"
#endif

namespace {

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
    bool verbose = false;
    bool help = false;
    bool version = false;
    char** paths = nullptr;
    int path_count = 0;
};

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
        "\n"
        "  --axis x|y|z      mirror in the plane where that coordinate is 0 (default x)\n"
        "  --keep-digits     change signs on the numbers' own text instead of writing four decimals\n"
        "  --skeleton        also mirror skeleton frames and vertex animation\n"
        "  --output-dir DIR  mirror every INPUT into the folder DIR, several files at a time\n"
        "  --verbose         say on standard error what was mirrored in each file\n"
        "  -h, --help        print this help and exit\n"
        "  --version         print the version and exit\n"
        "  --                every argument after this one is a path\n"
        "Options may stand anywhere before --, and take a value as --name VALUE or --name=VALUE.\n"
        "\n"
        "Exit status: 0 when every file was mirrored, 1 when a file failed, 255 for a wrong command line.\n");
}

// One line on standard error for a wrong command line; false always.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
bool usage_error(const char* format, ...)
{
    char reason[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    say(stderr, "smd-reflect: %s\n", reason);
    return false;
}

bool set_axis(smd_options_t& options, const char* value)
{
    if (std::strcmp(value, "x") == 0)
        options.axis = smd_axis_t::x;
    else if (std::strcmp(value, "y") == 0)
        options.axis = smd_axis_t::y;
    else if (std::strcmp(value, "z") == 0)
        options.axis = smd_axis_t::z;
    else
        return usage_error("unknown axis '%s' (x, y or z)", value);
    return true;
}

// An option's name: the argument up to its '=', if any.
struct name_t {
    const char* text;
    int length;
    bool is(const char* option) const
    {
        return std::strncmp(text, option, static_cast<size_t>(length)) == 0 && option[length] == '\0';
    }
};

// Reads an option at argv[*i], and its value (after '=' or in the next
// argument) where it takes one.
bool read_option(command_t& command, int argc, char** argv, int* i)
{
    const char* argument = argv[*i];
    const char* equals = std::strchr(argument, '=');
    name_t name{argument, static_cast<int>(equals ? equals - argument : static_cast<ptrdiff_t>(std::strlen(argument)))};
    const char* value = equals ? equals + 1 : nullptr;

    if (name.is("--axis") || name.is("--output-dir")) {
        if (!value) {
            if (*i + 1 >= argc)
                return usage_error("option '%.*s' needs a value", name.length, name.text);
            value = argv[++*i];
        }
        if (name.is("--axis"))
            return set_axis(command.options, value);
        command.output_dir = value;
        return true;
    }
    bool* flag = nullptr;
    if (name.is("--skeleton"))
        flag = &command.options.skeleton;
    else if (name.is("--keep-digits"))
        flag = &command.options.keep_digits;
    else if (name.is("--verbose"))
        flag = &command.verbose;
    else if (name.is("--help") || name.is("-h"))
        flag = &command.help;
    else if (name.is("--version"))
        flag = &command.version;
    if (!flag)
        return usage_error("unknown option '%.*s'", name.length, name.text);
    if (value)
        return usage_error("option '%.*s' takes no value", name.length, name.text);
    *flag = true;
    return true;
}

// False on a wrong command line, its reason written. The paths are gathered
// in argv itself, after argv[0].
bool read_command_line(command_t& command, int argc, char** argv)
{
    command.paths = argv + 1;
    if (argc == 3) {
        command.path_count = 2;
        return true;
    }
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options_end && std::strcmp(argument, "--") == 0) {
            options_end = true;
        } else if (!options_end && argument[0] == '-' && argument[1] != '\0') {
            if (!read_option(command, argc, argv, &i))
                return false;
            if (command.help || command.version)
                return true;
        } else {
            command.paths[command.path_count++] = argv[i];
        }
    }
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
#if defined(_WIN32)
    return names_standard_output(path);
#else
    struct stat out_status, stdout_status;
    return ::stat(path, &out_status) == 0 && ::fstat(1, &stdout_status) == 0 &&
           out_status.st_dev == stdout_status.st_dev && out_status.st_ino == stdout_status.st_ino;
#endif
}

void print_reason(const char* path, const char* what, int error_number)
{
    if (error_number != 0)
        say(stderr, "smd-reflect: %s: %s: %s\n", path, what, std::strerror(error_number));
    else
        say(stderr, "smd-reflect: %s: %s\n", path, what);
}

bool looks_like_option(const char* path) { return path[0] == '-' && path[1] != '\0'; }

// Why one file failed, naming the file at fault.
void explain(const char* input, const char* output, const smd_report_t& report, bool two_arguments, bool batch)
{
    int error_number = report.error_number;
    switch (report.error) {
    case smd_error_t::input_open:
        if (two_arguments && looks_like_option(input)) {
            say(stderr,
                         "smd-reflect: %s: cannot open: %s (two arguments are always two paths: options need "
                         "three or more)\n",
                         input, std::strerror(error_number != 0 ? error_number : ENOENT));
            return;
        }
        return print_reason(input, "cannot open", error_number);
    case smd_error_t::input_folder:
        return print_reason(input, "is a folder, not a model", 0);
    case smd_error_t::input_read:
        return print_reason(input, "read error", error_number);
    case smd_error_t::output_open:
        return print_reason(output, "cannot create or open for writing", error_number);
    case smd_error_t::output_write:
        return print_reason(output, "write error", error_number);
    case smd_error_t::output_close:
        return print_reason(output, "close error", error_number);
    case smd_error_t::same_file:
        return print_reason(output, batch ? "same file as one of the inputs; left as it is"
                                          : "same file as the input; left as it is", 0);
    case smd_error_t::output_rename:
        return print_reason(output, "cannot put the mirror in its place (left as it was)", error_number);
    case smd_error_t::no_memory:
        return print_reason(input, "out of memory", 0);
    case smd_error_t::duplicate_name:
        return print_reason(input, "same file name as an earlier input; not written", 0);
    default:
        return print_reason(input, "failed", error_number);
    }
}

struct run_t {
    const command_t* command;
    bool two_arguments;
};

// Everything said about one file once it is done.
void report_file(const run_t& run, const char* input, const char* output, int result, const smd_report_t& report)
{
    if (result != 0) {
        explain(input, output, report, run.two_arguments, run.command->output_dir != nullptr);
        if (!is_standard_output(output)) {
            say(stdout, "error mirroring \"%s\"\n", input);
            std::fflush(stdout);
        }
        return;
    }
    const smd_options_t& options = run.command->options;
    if (run.command->verbose) {
        say(stderr, "smd-reflect: %s: triangles mirrored: %llu, lines copied: %llu", input,
                     static_cast<unsigned long long>(report.triangles),
                     static_cast<unsigned long long>(report.copied_lines));
        if (options.skeleton)
            say(stderr, ", bone lines changed: %llu, vertex animation lines changed: %llu",
                         static_cast<unsigned long long>(report.bone_lines),
                         static_cast<unsigned long long>(report.vertex_animation_lines));
        say(stderr, "\n");
    }
    // Dropped partial runs are not counted: a file of lines that were all
    // dropped is not called a copy.
    bool changed = report.triangles > 0 || report.bone_lines > 0 || report.vertex_animation_lines > 0;
    if (!changed && report.copied_lines > 0)
        say(stderr, "smd-reflect: %s: nothing mirrored; copied unchanged\n", input);
}

struct batch_context_t {
    run_t run;
    char** inputs;
};

void report_batch_file(void* context, size_t index, const char* output, int result, const smd_report_t& report)
{
    auto* batch = static_cast<batch_context_t*>(context);
    report_file(batch->run, batch->inputs[index], output, result, report);
}

// Each thread of a batch runs one pass after another. Freed pass buffers are
// kept for the next file rather than handed back to the system: mapping and
// unmapping them for every file costs page faults and address-space changes,
// which serialise the threads.
void keep_freed_buffers()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

int run_batch(const command_t& command)
{
    keep_freed_buffers();
    batch_context_t context{{&command, false}, command.paths};
    smd_report_t report;
    int result = reflect_batch(command.paths, static_cast<size_t>(command.path_count), command.output_dir,
                               command.options, report_batch_file, &context, &report);
    if (result != 0 && report.error != smd_error_t::none) {
        // Nothing was mirrored: one reason, and every input is reported.
        if (report.error == smd_error_t::output_folder)
            print_reason(command.output_dir, "cannot be the output folder", report.error_number);
        else
            print_reason(command.output_dir, "batch failed", report.error_number);
        for (int i = 0; i < command.path_count; ++i)
            say(stdout, "error mirroring \"%s\"\n", command.paths[i]);
    }
    return result == 0 ? 0 : 1;
}

}  // namespace

#if defined(_WIN32)
int tool_main(int argc, char** argv)
#else
int main(int argc, char** argv)
#endif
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
        say(stdout, "smd-reflect %s\n", SMD_REFLECT_VERSION);
        if (command.verbose)
            say(stdout, "number kernel: %s\n", active_number_kernel());
        return 0;
    }
    if (command.output_dir)
        return run_batch(command);

    const char* input = command.paths[0];
    const char* output = command.paths[1];
    smd_report_t report;
    int result = reflect_model(input, output, command.options, &report);
    report_file({&command, argc == 3}, input, output, result, report);
    return result == 0 ? 0 : 1;
}
