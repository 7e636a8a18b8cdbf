// The options of every front end (see options.h): the table, and the code
// that reads arguments by it.
#include "files/options.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "files/pairs.h"
#include "lines/spelling.h"
#include "lines/text.h"

namespace {

using smd_internal::option_choice_t;
using smd_internal::option_t;
using smd_internal::page_control_t;
using smd_internal::page_front_end;
using smd_internal::page_group_t;
using smd_internal::settings_t;
using smd_internal::tool_front_end;

// The closing empty entry has a null value, which is what stops the loop in is_choice, so a new
// choice goes before it. The apply of --axis tells the values apart by first letter and takes all
// but y and z for x, so a new value needs a case there too.
constexpr option_choice_t axes[] = {
    {"x", "x = 0 (characters, props)"}, {"y", "y = 0 (weapons held along x)"}, {"z", "z = 0"}, {}};

// A row of the table joins a group by spelling its id in .group. Only the skeleton group has a
// label for choosing none, because its --skeleton and --same-skeleton are alternatives rather than
// separate checkboxes.
constexpr page_group_t groups[] = {
    {"plane", "Mirror plane", nullptr},
    {"numbers", "Numbers and messages", nullptr},
    {"skeleton", "Skeleton and animation", "left as they are"},
};

// A row's index here is also its index in settings.given, and finish_options checks the rows in
// this order, so the order decides which of several refusals is reported. Fields left out take the
// defaults of option_t. A flag's apply returns the value of its own assignment, which is true, and
// so reports success.
constexpr option_t table[] = {
    {.name = "--axis",
     .value = "x|y|z",
     .choices = axes,
     .apply = [](settings_t& s, const char* value) {
         // Setting bit 0x20 turns an ASCII capital into its small letter: 'Y' is 0x59 and becomes
         // 0x79, 'y'.
         char axis = static_cast<char>(value[0] | 0x20);  // either case
         // The last case can stand for x without a test, because read_option calls apply only
         // after is_choice has accepted the value.
         s.options.axis = axis == 'y' ? smd_axis_t::y : axis == 'z' ? smd_axis_t::z : smd_axis_t::x;
         return true;
     },
     .refused = "unknown axis '%s' (x, y or z)",
     .help = "mirror in the plane where that coordinate is 0 (default x: left/right for characters and\n"
             "most props in the format's usual orientation; y for weapons and view models held along x)",
     .control = page_control_t::choice,
     .group = "plane",
     .said = "the plane %s = 0"},
    {.name = "--keep-digits",
     .apply = [](settings_t& s, const char*) { return s.options.keep_digits = true; },
     .help = "change signs on the numbers' own text instead of writing four decimals",
     .control = page_control_t::checkbox,
     .group = "numbers",
     .label = "keep their digits (change signs only)",
     .said = "keeping digits"},
    {.name = "--extent",
     .front_ends = page_front_end,
     .apply = [](settings_t& s, const char*) { return s.options.measure_extent = true; },
     .help = "say each model's extent on x, y and z with its counts (the tool's --verbose says it)",
     .control = page_control_t::checkbox,
     .group = "numbers",
     .label = "say each model's extent on x, y, z (slower)",
     .checked = true},
    {.name = "--skeleton",
     .apply = [](settings_t& s, const char*) { return s.options.skeleton = true; },
     .help = "also mirror skeleton frames and vertex animation (the bones' sides swap with the mesh)",
     .control = page_control_t::alternative,
     .group = "skeleton",
     .label = "mirrored with the mesh (a prop with its own animations)",
     .said = "with the skeleton"},
    {.name = "--same-skeleton",
     .apply = [](settings_t& s, const char*) { return s.options.same_skeleton = true; },
     .excludes = "--skeleton",
     .excludes_reason = "--same-skeleton and --skeleton ask for opposite things: --skeleton swaps the bones' "
                        "sides with the mesh, --same-skeleton keeps them; give one of them",
     .help = "mirror onto the same skeleton: left stays left, bones paired by side from their names, so\n"
             "the mirror still fits the skeleton and its animations; frames are rewritten to match",
     .control = page_control_t::alternative,
     .group = "skeleton",
     .label = "the mirror on the same skeleton (shared animations still fit)",
     .said = "on the same skeleton"},
    {.name = "--rest",
     .value = "FILE",
     .apply = [](settings_t& s, const char* value) {
         // One pointer serves as the path to open and as the name given to the library. The text
         // is not copied, so the arguments must outlive the settings; the same holds for the other
         // values kept as pointers.
         s.rest_path = s.options.rest_name = value;
         return true;
     },
     .needs = "--same-skeleton",
     .needs_reason = "--rest is for --same-skeleton",
     .help = "with --same-skeleton: the rest pose, FILE's first frame (needed for animations)",
     .control = page_control_t::file,
     .group = "skeleton",
     .label = "rest pose (needed for animations):",
     .accept = ".smd"},
    {.name = "--pair",
     .value = "NAME=NAME",
     .repeats = true,
     .apply = [](settings_t& s, const char* value) {
         // Both halves are split into locals first, so a refused value adds nothing and pair_names
         // keeps an even length, with pair k at 2k and 2k+1.
         std::string first, second;
         if (!smd_internal::split_pair(value, std::strlen(value), &first, &second))
             return false;
         // Only the names are gathered here. settings.pairs points into these strings, and a later
         // push_back may move them, so it is built by finish_options once all options are read.
         s.pair_names.push_back(std::move(first));
         s.pair_names.push_back(std::move(second));
         return true;
     },
     .refused = "--pair takes two bone names as NAME=NAME, not '%s'",
     .needs = "--same-skeleton",
     .needs_reason = "--pair is for --same-skeleton",
     .help = "with --same-skeleton: pair these two bones, over the pairing by names (repeatable)",
     .control = page_control_t::lines,
     .group = "skeleton",
     .label = "bone pairs, one NAME=NAME a line:"},
    {.name = "--pairs",
     .value = "FILE",
     .apply = [](settings_t& s, const char* value) {
         // Nothing is opened yet: read_pairs or read_pairs_file reads the file later, when the
         // --pair options it has to give way to are known.
         s.pairs_path = value;
         return true;
     },
     .needs = "--same-skeleton",
     .needs_reason = "--pairs is for --same-skeleton",
     .help = "with --same-skeleton: the pairs of FILE, one NAME=NAME a line (blank lines and lines\n"
             "starting with '#' passed over); --pair options are added and win for a bone both name",
     .control = page_control_t::file,
     .group = "skeleton",
     .label = "bone pairs from a file, one NAME=NAME a line:"},
    {.name = "--output-dir",
     .value = "DIR",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char* value) {
         s.output_dir = value;
         return true;
     },
     .help = "mirror every INPUT into the folder DIR (made when missing), several files at a time"},
    {.name = "--keep-folders",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char*) { return s.batch.keep_folders = true; },
     .needs = "--output-dir",
     .needs_reason = "--keep-folders needs --output-dir DIR",
     .help = "with --output-dir: write each INPUT to DIR/<its relative path>, not DIR/<its file name>;\n"
             "inputs inside DIR (its earlier outputs) are left out"},
    {.name = "--base",
     .value = "FOLDER",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char* value) {
         s.batch.base = value;
         return true;
     },
     .needs = "--keep-folders",
     .needs_reason = "--base needs --keep-folders (and --output-dir DIR)",
     .help = "with --keep-folders: take every INPUT's path relative to FOLDER (needed for absolute\n"
             "paths and paths with '..')"},
    {.name = "--force",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char*) { return s.force = true; },
     .help = "replace an existing OUTPUT without asking (on a terminal the tool asks before it replaces\n"
             "another model)"},
    {.name = "--no-clobber",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char*) { return s.batch.output.no_clobber = true; },
     .excludes = "--force",
     .excludes_reason = "--no-clobber and --force ask for opposite things: give one of them",
     .help = "never replace an existing file: such an output fails and the file stays as it was"},
    {.name = "--verbose",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char*) { return s.verbose = s.options.measure_extent = true; },
     .help = "say on standard error what was mirrored in each file"},
    {.name = "--quiet",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char*) { return s.quiet = true; },
     .excludes = "--verbose",
     .excludes_reason = "--quiet and --verbose ask for opposite things: give one of them",
     .help = "say nothing but errors: no notes, warnings or hints"},
    {.name = "--help",
     .alias = "-h",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char*) { return s.help = true; },
     .help = "print this help and exit"},
    {.name = "--version",
     .front_ends = tool_front_end,
     .apply = [](settings_t& s, const char*) { return s.version = true; },
     .help = "print the version and exit"},
};

#if defined(__GNUC__)
// Lets the compiler check the arguments against the format; they are counted from 1, the format
// being the second and its values starting at the third.
__attribute__((format(printf, 2, 3)))
#endif
bool refuse(std::string* reason, const char* format, ...)
{
    // A longer message is cut to 511 characters and its ending zero, since vsnprintf never writes
    // past the size it is given.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    *reason = text;
    // Always false, so that a caller can set the reason and fail in one return statement.
    return false;
}

// An argument's option name: its text up to the '=', if any.
struct name_t {
    const char* text;
    size_t length;
    // Compares whole names, not beginnings: "--pair" matches the first 6 characters of "--pairs",
    // but the character after them is 's' and not the end, so it is no match. A null option, as
    // for a row without an alias, matches nothing.
    bool is(const char* option) const
    {
        return option && std::strncmp(text, option, length) == 0 && option[length] == '\0';
    }
};

// Cuts at the first '=', so "--pair=a=b" names --pair and leaves "a=b" whole as its value. The
// name points into the argument and is not zero-terminated at its length, hence the "%.*s" where
// it is printed.
name_t option_name(const char* argument)
{
    const char* equals = std::strchr(argument, '=');
    return {argument, equals ? static_cast<size_t>(equals - argument) : std::strlen(argument)};
}

const option_t* find(name_t name, unsigned front_end)
{
    // A row of another front end is passed over as if it did not exist: --extent given to the tool
    // is an unknown option.
    for (const option_t& option : table)
        if ((option.front_ends & front_end) && (name.is(option.name) || name.is(option.alias)))
            return &option;
    return nullptr;
}

// The known option nearest to a misspelt one: the only one it begins, or
// the one a few edits away; nullptr when none is near.
const char* nearest_option(name_t name, unsigned front_end)
{
    // Names under three characters are not tried as beginnings, since "--" alone begins every long
    // option. The match is only suggested: read_option still refuses a shortened name.
    const char* prefixed = nullptr;
    int prefix_count = 0;
    for (const option_t& option : table)
        if ((option.front_ends & front_end) && name.length >= 3 &&
            std::strncmp(option.name, name.text, name.length) == 0) {
            prefixed = option.name;
            ++prefix_count;
        }
    // "--keep-d" begins only --keep-digits and is answered at once. "--ver" begins both --verbose
    // and --version for the tool, so it falls through to the comparison by spelling.
    if (prefix_count == 1)
        return prefixed;
    // The same front end filter as above, so that a suggestion is an option the user can really
    // give.
    std::vector<std::string_view> known;
    for (const option_t& option : table)
        if (option.front_ends & front_end)
            known.push_back(option.name);
    std::vector<std::string_view> nearest = smd_internal::nearest_words({name.text, name.length}, known);
    // The views were made from whole table names, so data() is a zero-terminated string that lives
    // as long as the program.
    return nearest.empty() ? nullptr : nearest[0].data();
}

bool is_choice(const option_choice_t* choices, const char* value)
{
    for (; choices->value; ++choices)
        if (smd_internal::same_word(choices->value, value))
            return true;
    return false;
}

// Whether the option of that exact name was given.
bool given(const settings_t& settings, const char* name)
{
    // Compares with the full name only, so .needs and .excludes must spell a row's .name exactly.
    // A name that is not in the table counts as not given: its needs would then be refused every
    // time, and its excludes never.
    for (size_t k = 0; k < std::size(table); ++k)
        if (std::strcmp(table[k].name, name) == 0)
            return settings.given[k] != nullptr;
    return false;
}

}  // namespace

std::span<const option_t> smd_internal::option_table() { return table; }

std::span<const page_group_t> smd_internal::page_groups() { return groups; }

const option_t* smd_internal::find_option(const char* argument, unsigned front_end)
{
    return find(option_name(argument), front_end);
}

bool smd_internal::read_option(settings_t& settings, unsigned front_end, int count, const char* const* arguments,
                               int* i, std::string* reason)
{
    // Makes one slot for each row on the first call, all nullptr. Later calls find the size
    // unchanged and keep what was recorded.
    settings.given.resize(std::size(table));
    const char* argument = arguments[*i];
    name_t name = option_name(argument);
    const option_t* option = find(name, front_end);
    if (!option) {
        const char* nearest = nearest_option(name, front_end);
        if (nearest)
            return refuse(reason, "unknown option '%.*s'; did you mean '%s'? (--help lists every option)",
                          static_cast<int>(name.length), name.text, nearest);
        return refuse(reason, "unknown option '%.*s' (--help lists every option)", static_cast<int>(name.length),
                      name.text);
    }
    // The character at name.length is either the '=' or the end of the argument. "--axis="
    // therefore has an empty value, which is not the same as having none, and does not take the
    // next argument.
    const char* value = argument[name.length] == '=' ? argument + name.length + 1 : nullptr;
    if (option->value && !value) {
        if (*i + 1 >= count)
            return refuse(reason, "option '%s' needs a value", option->name);
        // The next argument is taken whatever it looks like, even when it starts with dashes. *i
        // is left on the value, the last argument used.
        value = arguments[++*i];
    }
    // Tests the pointer and not the text, so "--force=" is refused as well.
    if (!option->value && value)
        return refuse(reason, "option '%s' takes no value", option->name);
    // A flag is recorded as "", because nullptr in settings.given means that the option was not
    // given.
    if (!value)
        value = "";
    const char*& earlier = settings.given[static_cast<size_t>(option - table)];
    // Repeating the same value is accepted, and so is the same choice in another spelling that
    // same_word takes as equal; "--axis=x --axis=y" is refused. A flag's value is "" each time, so
    // a repeated flag passes. Only a row with .repeats may take differing values.
    if (earlier && !option->repeats && std::strcmp(earlier, value) != 0 &&
        !(option->choices && smd_internal::same_word(earlier, value)))
        return refuse(reason, "option '%s' given twice, as '%s' and as '%s' (give it once)", option->name, earlier,
                      value);
    earlier = value;
    // The choices are checked first, so apply sees only listed values. .refused is used as the
    // format here: a row with choices, or with an apply that can return false, must set it, with a
    // single "%s" for the value.
    if ((option->choices && !is_choice(option->choices, value)) || !option->apply(settings, value))
        return refuse(reason, option->refused, value);
    return true;
}

bool smd_internal::finish_options(settings_t& settings, unsigned front_end, std::string* reason)
{
    // When no option was read, settings.given is still empty, and the loop below indexes it by
    // row.
    settings.given.resize(std::size(table));
    // Combinations are checked only now, after all the options, so their order on the command line
    // does not matter.
    for (size_t k = 0; k < std::size(table); ++k) {
        const option_t& option = table[k];
        if (!settings.given[k] || !(option.front_ends & front_end))
            continue;
        // Each row checks only its direct need, and chains work out row by row: --base with
        // --keep-folders but without --output-dir is refused by the row of --keep-folders.
        if (option.needs && !given(settings, option.needs))
            return refuse(reason, "%s", option.needs_reason);
        // It is enough for one of two opposed rows to name the other, since the check runs for
        // every given row: --same-skeleton names --skeleton, and the row of --skeleton says
        // nothing.
        if (option.excludes && given(settings, option.excludes))
            return refuse(reason, "%s", option.excludes_reason);
    }
    // Comes last, as it gives settings.options its pointers to the pairs; settings.options has no
    // --pair pairs before this succeeds.
    return finish_pairs(settings, reason);
}

smd_message_options_t smd_internal::message_options(const settings_t& settings)
{
    smd_message_options_t how;
    how.verbose = settings.verbose;
    how.quiet = settings.quiet;
    how.keep_folders = settings.batch.keep_folders;
    return how;
}
