// The one table of options both front ends read: the page's arguments are
// read by the command line's own rules, each front end knows only its own
// options, and every row the table holds is whole enough for both to use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/options.h"
#include "files/pairs.h"

namespace {

using smd_internal::option_t;
using smd_internal::page_control_t;
using smd_internal::page_front_end;
using smd_internal::settings_t;
using smd_internal::tool_front_end;

// Reads `arguments` (options alone) as `front_end` does; the reason when
// they are refused, "" when they are not.
std::string read(const std::vector<const char*>& arguments, unsigned front_end, settings_t* settings)
{
    std::string reason;
    int count = static_cast<int>(arguments.size());
    // The index is passed by address because an option may take the next argument as its value:
    // for "--pair", "a=b" read_option moves i past the value, and the loop goes on after it. The
    // first refusal ends the reading.
    for (int i = 0; i < count; ++i)
        if (!smd_internal::read_option(*settings, front_end, count, arguments.data(), &i, &reason))
            return reason;
    // Comes after the last option, so that rules about options together can look at the complete
    // settings whatever order they were given in.
    if (!smd_internal::finish_options(*settings, front_end, &reason))
        return reason;
    return "";
}

// front_end says whose options are known, and reason is the exact refusal, or an empty string when
// the arguments are accepted.
struct reading_case {
    unsigned front_end;
    std::vector<const char*> arguments;
    const char* reason;
};

TEST(Options, EachFrontEndRefusesWhatTheTableRefuses)
{
    constexpr unsigned page = page_front_end, tool = tool_front_end;
    // Both spellings of a value, --pair=a=b and --pair a=b, are mixed on purpose, as both front
    // ends take either. Names are trimmed before they are compared and said, so "a = c" is
    // reported as a=c, and " b = a " is the pair a=b again, the other way round. Where an option
    // is one the other front end has, it is refused as unknown, just like a misspelt one.
    const reading_case cases[] = {
        {page, {"--same-skeleton", "--pair=ab"}, "--pair takes two bone names as NAME=NAME, not 'ab'"},
        {page, {"--same-skeleton", "--pair", "=b"}, "--pair takes two bone names as NAME=NAME, not '=b'"},
        {tool, {"--same-skeleton", "--pair=a="}, "--pair takes two bone names as NAME=NAME, not 'a='"},
        {tool, {"--same-skeleton", "--pair", " =b"}, "--pair takes two bone names as NAME=NAME, not ' =b'"},
        // A bone has one partner: the same pair again, or the other way
        // round, is no second one; a bone may be its own.
        {tool, {"--same-skeleton", "--pair", "a=b", "--pair", "a = c"},
         "bone \"a\" given two partners: --pair a=b and --pair a=c (give it one)"},
        {page, {"--same-skeleton", "--pair=a=b", "--pair=c=b"},
         "bone \"b\" given two partners: --pair a=b and --pair c=b (give it one)"},
        {page, {"--same-skeleton", "--pair=a=a", "--pair=a=b"},
         "bone \"a\" given two partners: --pair a=a and --pair a=b (give it one)"},
        {page, {"--same-skeleton", "--pair=a=b", "--pair= b = a ", "--pair=c=c"}, ""},
        {page, {"--pair=a=b"}, "--pair is for --same-skeleton"},
        {page, {"--pairs=pairs.txt"}, "--pairs is for --same-skeleton"},
        {page, {"--rest=rig.smd", "--pair=a=b"}, "--rest is for --same-skeleton"},
        {page, {"--skeleton", "--same-skeleton"},
         "--same-skeleton and --skeleton ask for opposite things: --skeleton swaps the bones' sides with the mesh, "
         "--same-skeleton keeps them; give one of them"},
        {page, {"--axis=w"}, "unknown axis 'w' (x, y or z)"},
        {page, {"--axis=x", "--axis=y"}, "option '--axis' given twice, as 'x' and as 'y' (give it once)"},
        {page, {"--keep-digits=yes"}, "option '--keep-digits' takes no value"},
        {page, {"--rest"}, "option '--rest' needs a value"},
        // Each front end has options of its own.
        {page, {"--output-dir=out"}, "unknown option '--output-dir' (--help lists every option)"},
        {page, {"--quiet"}, "unknown option '--quiet' (--help lists every option)"},
        {tool, {"--extent"}, "unknown option '--extent' (--help lists every option)"},
        {tool, {"--quiet", "--verbose"}, "--quiet and --verbose ask for opposite things: give one of them"},
        {page, {"--extent", "--axis=z", "--keep-digits", "--same-skeleton", "--pair=a=b", "--pair=c=d"}, ""},
        {tool, {"--axis", "z", "--output-dir", "out", "--keep-folders", "--base=.", "--quiet"}, ""},
    };
    for (const reading_case& c : cases) {
        // New settings for each row: an option given twice is refused, so values left from the row
        // before would turn good arguments into bad ones.
        settings_t settings;
        EXPECT_EQ(read(c.arguments, c.front_end, &settings), c.reason) << c.arguments[0];
    }
}

TEST(Options, AreSetOnTheSettingsTheFrontEndsRead)
{
    settings_t page;
    // The second pair has blanks and a tab around its names, and the first has a second '=' in it,
    // to show what is kept and what is cut.
    ASSERT_EQ(read({"--axis=y", "--keep-digits", "--extent", "--same-skeleton", "--rest=rig.smd", "--pair=a=b=c",
                    "--pair", " hand_L =\thand_R ", "--pairs=pairs.txt"},
                   page_front_end, &page),
              "");
    EXPECT_EQ(page.options.axis, smd_axis_t::y);
    EXPECT_TRUE(page.options.keep_digits && page.options.same_skeleton && page.options.measure_extent);
    // On the page --extent asks for the measuring alone; verbose stays off. The tool reaches the
    // same measuring through --verbose, as checked further down.
    EXPECT_FALSE(page.options.skeleton || page.verbose);
    // One --rest value fills two fields: the path to read from and the name kept with the options
    // for the pass.
    EXPECT_STREQ(page.rest_path, "rig.smd");
    EXPECT_STREQ(page.options.rest_name, "rig.smd");
    EXPECT_STREQ(page.pairs_path, "pairs.txt");
    // A pair is split at its first '=', as the tool splits it, and its
    // names trimmed.
    ASSERT_EQ(page.options.pair_count, 2u);
    EXPECT_STREQ(page.options.pairs[0].first, "a");
    EXPECT_STREQ(page.options.pairs[0].second, "b=c");
    EXPECT_STREQ(page.options.pairs[1].first, "hand_L");
    // The tab after '=' and the blank at the end are gone, while blanks inside a name would stay,
    // as the pairs file cases show.
    EXPECT_STREQ(page.options.pairs[1].second, "hand_R");

    settings_t tool;
    ASSERT_EQ(read({"--verbose", "--output-dir=out", "--keep-folders", "--base", "models"}, tool_front_end, &tool), "");
    // --verbose alone has turned measure_extent on, since the extent is part of what verbose
    // prints.
    EXPECT_TRUE(tool.verbose && tool.options.measure_extent && tool.batch.keep_folders);
    EXPECT_STREQ(tool.output_dir, "out");
    EXPECT_STREQ(tool.batch.base, "models");
    // Messages have an options type of their own; what concerns them is copied over from the
    // settings, keep_folders included, which sits with the batch options.
    smd_message_options_t how = smd_internal::message_options(tool);
    EXPECT_TRUE(how.verbose && how.keep_folders && !how.quiet);
}

// Holds what is left to read. It is only a view, so the string behind it has to stay alive while
// the source is in use.
struct text_source_t {
    std::string_view text;
};

// Serves a string in place of a file. Each call copies what fits and drops it from the front: 10
// bytes into a buffer of 4 come as 4, 4 and 2, and then 0, which tells the reader that the text
// has ended. It never reports a failure.
ptrdiff_t read_text(void* context, char* buffer, size_t capacity)
{
    auto* source = static_cast<text_source_t*>(context);
    size_t size = std::min(capacity, source->text.size());
    std::memcpy(buffer, source->text.data(), size);
    source->text.remove_prefix(size);
    return static_cast<ptrdiff_t>(size);
}

// A pairs file, as both front ends read it after the options: its pairs
// first, then the --pair options, which win for the bones they name.
TEST(Options, PairsFileIsReadUnderThePairOptions)
{
    // pairs is the full list in the order the pass gets it; for a refused file it is left empty
    // and not compared.
    struct pairs_file_case {
        const char* what;
        std::string text;
        std::vector<const char*> pair_options;
        std::vector<std::string> pairs;  // FIRST=SECOND, as given to the pass
        const char* reason;
    };
    const pairs_file_case cases[] = {
        {"names with blanks, CRLF, comments and blank lines",
         "# the rig's pairs\r\n\r\nBip01 L Thigh = Bip01 R Thigh\r\n  # an indented comment\n\tj_wrist_le=j_wrist_ri\t\n",
         {}, {"Bip01 L Thigh=Bip01 R Thigh", "j_wrist_le=j_wrist_ri"}, ""},
        {"a byte order mark, no last line end", "\xef\xbb\xbf" "a=b", {}, {"a=b"}, ""},
        {"the --pair options win", "a=b\nc=d\ne=f\n", {"--pair=a=x", "--pair=y=d"}, {"e=f", "a=x", "y=d"}, ""},
        {"a line that is no pair", "a=b\n\nhand_L hand_R\r\n", {}, {},
         "--pairs pairs.txt: line 3: a pair is two bone names as NAME=NAME, not 'hand_L hand_R'"},
        {"a name missing", "a=b\n = c\n", {}, {}, "--pairs pairs.txt: line 2: a pair is two bone names as NAME=NAME, not '= c'"},
        {"a bone given two partners", "a=b\nb=a\n# c\nc = a\n", {}, {},
         "--pairs pairs.txt: line 4: bone \"a\" given two partners: a=b (line 1) and c=a (give it one)"},
    };
    for (const pairs_file_case& c : cases) {
        settings_t settings;
        // --same-skeleton has to be there, as --pairs is refused without it. No file called
        // pairs.txt is opened here: the name serves the messages, and the text comes from the
        // source below.
        std::vector<const char*> arguments = {"--same-skeleton", "--pairs=pairs.txt"};
        arguments.insert(arguments.end(), c.pair_options.begin(), c.pair_options.end());
        ASSERT_EQ(read(arguments, page_front_end, &settings), "") << c.what;
        text_source_t text{c.text};
        smd_source_t source{read_text, &text};
        std::string reason;
        // From here on read is this result and no longer the function above, which has already
        // done its work on the options.
        bool read = smd_internal::read_pairs(settings, &source, 0, &reason);
        // Success and an empty reason have to go together, so a refusal without words fails here
        // too.
        EXPECT_EQ(read, reason.empty()) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        if (!read)
            continue;
        std::vector<std::string> pairs;
        // Joins each pair back with a bare '=', which makes trimming visible: a blank left at the
        // edge of a name would break the comparison.
        for (size_t k = 0; k < settings.options.pair_count; ++k)
            pairs.push_back(std::string(settings.options.pairs[k].first) + "=" + settings.options.pairs[k].second);
        EXPECT_EQ(pairs, c.pairs) << c.what;
    }
}

// Finds the first row of that name and returns its address in the table, not a copy; a name the
// table lacks gives null.
const option_t* row(const char* name)
{
    for (const option_t& option : smd_internal::option_table())
        if (std::strcmp(option.name, name) == 0)
            return &option;
    return nullptr;
}

// A null id belongs to no group, so a row that forgot its group fails the check instead of
// crashing strcmp.
bool is_group(const char* id)
{
    for (const smd_internal::page_group_t& group : smd_internal::page_groups())
        if (id && std::strcmp(group.id, id) == 0)
            return true;
    return false;
}

// What a new row must hold for both front ends to use it.
TEST(Options, EveryRowIsWholeForItsFrontEnds)
{
    for (const option_t& option : smd_internal::option_table()) {
        SCOPED_TRACE(option.name);
        EXPECT_EQ(std::strncmp(option.name, "--", 2), 0);
        // Compares addresses: for the second of two rows with one name the search returns the
        // first, and the two differ.
        EXPECT_EQ(row(option.name), &option) << "named twice";
        EXPECT_NE(option.apply, nullptr);
        EXPECT_NE(option.front_ends & (tool_front_end | page_front_end), 0u);
        // Either may be null, for a row that depends on no other option or clashes with none.
        for (const char* other : {option.needs, option.excludes}) {
            if (!other)
                continue;
            const option_t* named = row(other);
            ASSERT_NE(named, nullptr) << other;
            // The option named has to be known wherever this one is. If this row is for both front
            // ends and the other for the tool only, the and keeps the tool's bit alone, which is
            // not equal to both.
            EXPECT_EQ(named->front_ends & option.front_ends, option.front_ends) << other;
        }
        // A rule and its explanation come as a pair; one without the other would leave a refusal
        // with nothing to say, or words that are never used.
        EXPECT_EQ(option.needs == nullptr, option.needs_reason == nullptr);
        EXPECT_EQ(option.excludes == nullptr, option.excludes_reason == nullptr);
        // A fixed set of choices needs a value to choose by, words for a value outside the set,
        // and at least one choice before the null value that ends the list.
        if (option.choices) {
            EXPECT_NE(option.value, nullptr);
            EXPECT_NE(option.refused, nullptr);
            EXPECT_NE(option.choices[0].value, nullptr);
        }
        // Only the tool prints help, so a row for the page alone may leave it empty.
        if (option.front_ends & tool_front_end) {
            EXPECT_NE(option.help[0], '\0');
        }
        bool on_page = (option.front_ends & page_front_end) != 0;
        // A control and a place on the page go together in both directions; the checks after this
        // one concern only rows the page shows.
        EXPECT_EQ(on_page, option.control != page_control_t::none);
        if (!on_page)
            continue;
        EXPECT_TRUE(is_group(option.group));
        // A choice shows one label for each of its values, so those are checked in place of the
        // row's own label.
        if (option.control == page_control_t::choice) {
            ASSERT_NE(option.choices, nullptr);
            for (const smd_internal::option_choice_t* choice = option.choices; choice->value; ++choice)
                EXPECT_NE(choice->label, nullptr) << choice->value;
        } else {
            EXPECT_NE(option.label, nullptr);
        }
        // A flag is a checkbox or an alternative, an option with a value
        // the other controls, which give it one.
        bool flag_control = option.control == page_control_t::checkbox || option.control == page_control_t::alternative;
        EXPECT_EQ(option.value == nullptr, flag_control);
        // An option that may be given several times needs a control that takes several lines, and
        // no other control may belong to such an option.
        EXPECT_EQ(option.repeats, option.control == page_control_t::lines);
    }
}

}  // namespace
