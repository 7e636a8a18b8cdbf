// The options of every front end in one table: the command line parses
// them, checks their combinations and prints --help from it; the page's
// glue exports it to build the page's form and parses the page's choices,
// as `--name=VALUE` arguments, with the same code. A new option is one row
// of the table (options.cpp) and the field it sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "smd_reflect.h"

namespace smd_internal {

// The front ends, as bits of option_t::front_ends.
inline constexpr unsigned tool_front_end = 1;
inline constexpr unsigned page_front_end = 2;

// Everything one list of options sets: the library's options and the front
// ends' own settings.
struct settings_t {
    smd_options_t options;
    const char* output_dir = nullptr;
    smd_batch_options_t batch;
    bool verbose = false;
    bool quiet = false;
    bool force = false;  // never ask before replacing a model
    bool help = false;
    bool version = false;
    const char* rest_path = nullptr;
    const char* pairs_path = nullptr;  // read by the front end after the options (files/pairs.h)
    std::vector<std::string> pair_names;  // first, second, first, second, ...
    std::vector<smd_bone_pair_t> pairs;  // into pair_names, made by finish_options and read_pairs
    // The value each row of the table was given ("" for a flag), nullptr
    // where it was not: a repeat is checked against it, a combination too.
    std::vector<const char*> given;
};

// How the page shows an option.
enum class page_control_t : uint8_t {
    none,  // not on the page
    choice,  // radio buttons, one for each of its choices
    checkbox,  // a flag
    alternative,  // a flag, one radio button of its group's, beside the group's `none`
    file,  // a file picked; its name is the value
    lines,  // a text area, each line not blank a value of a repeated option
};

// One value an option may take, and the page's label for it.
struct option_choice_t {
    const char* value;
    const char* label;
};

// A fieldset of the page's form, in the page's order.
struct page_group_t {
    const char* id;
    const char* legend;
    const char* none;  // where its options are alternatives: the label of choosing none of them
};

struct option_t {
    const char* name;
    const char* alias = nullptr;
    const char* value = nullptr;  // the value's name in --help; nullptr: a flag, which takes none
    bool repeats = false;  // gathers a list, so it may be given again with another value
    unsigned front_ends = tool_front_end | page_front_end;
    // The values it takes, the first the page's default, ended by {}; any
    // value when nullptr.
    const option_choice_t* choices = nullptr;
    // Sets the option; false when `value` is refused, then said by `refused`
    // ("%s" the value).
    bool (*apply)(settings_t& settings, const char* value) = nullptr;
    const char* refused = nullptr;
    // Refused without `needs` (and hidden on the page until it is chosen),
    // or with `excludes`, for these reasons.
    const char* needs = nullptr;
    const char* needs_reason = nullptr;
    const char* excludes = nullptr;
    const char* excludes_reason = nullptr;
    const char* help = "";  // for --help, its lines split by '\n'
    // On the page: how, in which group (page_group_t::id), with which label
    // (choices have their own), on at first (a checkbox), and the words the
    // page says of a file mirrored with it ("%s" the value).
    page_control_t control = page_control_t::none;
    const char* group = nullptr;
    const char* label = nullptr;
    bool checked = false;
    const char* said = nullptr;
    const char* accept = nullptr;  // a file control: the file names it offers first (".smd"), all when nullptr
};

// The table, in the order --help lists it and the page shows it.
std::span<const option_t> option_table();
std::span<const page_group_t> page_groups();

// The option `argument` names (`--axis=y` names --axis), by its name or
// alias, among those of `front_end`; nullptr when none does.
const option_t* find_option(const char* argument, unsigned front_end);

// Reads the option at `arguments[*i]` and its value (after its '=', or the
// next argument, *i moving past it) into `settings`. False when it is
// refused, with `*reason` the words of the usage error.
bool read_option(settings_t& settings, unsigned front_end, int count, const char* const* arguments, int* i,
                 std::string* reason);

// After the last option: refuses the combinations the table refuses, and
// gives the pairs gathered to settings.options. False with `*reason` set.
bool finish_options(settings_t& settings, unsigned front_end, std::string* reason);

// How the messages about the files are said, as the options asked.
smd_message_options_t message_options(const settings_t& settings);

}  // namespace smd_internal
