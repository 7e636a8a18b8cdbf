// The compile script's reader: words as the compiler cuts them, commands
// and blocks as it groups them, includes, macros and variables, the
// folders of $cd and $pushd, every word's place in its file, and the
// scripts it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "model/script.h"
#include "qc_folder.h"

using namespace smd_internal;

namespace {

// A command a line: its name and words; "/" before a word that starts its
// line, "@" before a macro's word, "%" before a word a variable made.
std::string commands_of(const script_t& script)
{
    std::string out;
    for (const qc_command_t& command : script.commands) {
        out += command.name.text;
        for (const qc_word_t& word : command.words) {
            out += word.line_start ? " /" : " ";
            // The command's own name gets no mark, so a command made by a macro shows it only
            // through its words, as in "$x @1".
            out += word.from == word_from_t::macro ? "@" : word.from == word_from_t::variable ? "%" : "";
            // The quotes are put back so that a quoted word differs from a bare one of the same
            // text. A line break inside the quotes goes into the result as it is.
            out += word.quoted ? "\"" + word.text + "\"" : word.text;
        }
        out += "\n";
    }
    return out;
}

// The text becomes model.qc, replacing an entry of that name in `more`; the other entries are
// files it can include.
std::string read_commands(const std::string& text, std::map<std::string, std::string> more = {})
{
    more["model.qc"] = text;
    memory_folder_t folder(more);
    return commands_of(read_script_of(folder));
}

// `commands` is the expected result in the notation of commands_of. `name` ends up in the test's
// name, so it must be unique within the table and hold only letters, digits and underscores.
struct reading_case {
    const char* name;
    std::string script;
    std::string commands;
};

// googletest finds this by the argument's type, so it has to stay in the namespace of
// reading_case. A failure then shows the case's name instead of a dump of the struct.
void PrintTo(const reading_case& c, std::ostream* os) { *os << c.name; }

class ScriptWords : public testing::TestWithParam<reading_case> {};

TEST_P(ScriptWords, CutsAndGroupsAsTheCompiler)
{
    EXPECT_EQ(read_commands(GetParam().script), GetParam().commands);
}

// A hex escape in C++ takes as many hex digits as follow it, so "b\x01" "c" is split to keep the c
// out of the escape. Four backslashes here are two in the script: they carry a macro's body on to
// the next line, and the first line without them is its last. In MacroWordsAreMarked the body is
// therefore the $x and $y lines, and "$m 1 2" puts 1 for $p$ and 2 for $q$, but not inside quotes.
const reading_case reading_cases[] = {
    {"BlanksAreEveryByteUpToASpaceAndFrom0x80", "$a b\x01" "c\xc3\xa9" "d\x7f" "e\xff" "f\n", "$a b c d\x7f" "e f\n"},
    {"LineCommentsWhereAWordWouldStart", "$a b // c\n$d e ; f\n$g h # i\n$j k\n", "$a b\n$d e\n$g h\n$j k\n"},
    {"CommentMarksInsideAWordArePartOfIt", "$a models//x b#c d\n", "$a models//x b#c d\n"},
    {"ASemicolonEndsAWord", "$a b;c d\n$e f\n", "$a b\n$e f\n"},
    {"BlockCommentsSkipped", "$a b /* c */ d\n/* e\nf */ $g\n", "$a b d\n$g\n"},
    {"ABlockCommentAcrossLinesEndsTheLine", "$a b /* c\n*/ d\n", "$a b\nd\n"},
    {"UnclosedBlockCommentRunsToTheEnd", "$a b /* c\n$d\n", "$a b\n"},
    {"QuotedWordsKeepBlanksAndCrossLines", "$a \"b c\" \"d\ne\" f\n", "$a \"b c\" \"d\ne\" f\n"},
    {"AQuoteInsideAWordIsACharacter", "$a b\"c d\n", "$a b\"c d\n"},
    {"BracesOnlyStandingAlone", "$a {b} c} { d }\n", "$a {b} c} { d }\n"},
    {"ACommandReadsItsOwnLine", "$a 1 2\n3 4\n$b\n", "$a 1 2\n3 4\n$b\n"},
    {"ADollarWordStartsACommandMidLine", "$a 1 $b 2 \"$c\" $d$\n", "$a 1\n$b 2 \"$c\" $d$\n"},
    {"ABlockOnALaterLineBelongsToTheCommand", "$jigglebone b\n{\n  is_flexible\n  {\n    length 10\n  }\n}\n$c\n",
     "$jigglebone b /{ /is_flexible /{ /length 10 /} /}\n$c\n"},
    {"DollarWordsInsideABlockAreWords", "$collisionmodel p {\n $mass 1\n $rootbone r\n}\n",
     "$collisionmodel p { /$mass 1 /$rootbone r /}\n"},
    {"TheLineGoesOnAfterTheBlock", "$sequence s \"a\" { fps 30\n} loop\nx\n", "$sequence s \"a\" { fps 30 /} loop\nx\n"},
    {"ContinueTakesTheNextLine", "$continue s\nfps 30\n$continue t\n$b\n", "$continue s /fps 30\n$continue t\n$b\n"},
    {"CaseOfDirectivesIgnored", "$DefineVariable v 5\n$a $V$\n", "$a %5\n"},
    {"MacroWordsAreMarked", "$definemacro m p q \\\\\n$x $p$ $q$_s \"$p$\" \\\\\n$y $q$\n$m 1 2\n$z",
     "$x @1 @2_s @\"$p$\"\n$y @2\n$z\n"},
    {"AMacroWithoutParametersExpandsNothing", "$definemacro m \\\\\n$x $p$\n$m\n", "$x @$p$\n"},
    {"CommentsAfterTheBackslashesVanish", "$definemacro m \\\\ // gone\n$x 1 \\\\ ; gone\n$y 2\n$m\n",
     "$x @1\n$y @2\n"},
    {"TheFirstDefinitionStays", "$definemacro m \\\\\n$x 1\n$definemacro m \\\\\n$x 2\n$m\n"
     "$definevariable v 3\n$definevariable v 4\n$y $v$\n", "$x @1\n$y %3\n"},
    {"VariablesInsideWordsNotQuotes", "$definevariable base fighter\n$sequence $base$_run a$base$ \"$base$\" $none$\n",
     "$sequence %fighter_run %afighter \"$base$\" $none$\n"},
};

// The empty first argument leaves the tests without a prefix, and the function names each after
// its case instead of its index.
INSTANTIATE_TEST_SUITE_P(, ScriptWords, testing::ValuesIn(reading_cases),
                         [](const testing::TestParamInfo<reading_case>& info) { return info.param.name; });

TEST(ScriptReading, EveryWordOfTheTextIsPlacedOnItsBytesAndLine)
{
    memory_folder_t folder(files_under(SMD_TEST_DATA "/qc/model"));
    script_t script = read_script_of(folder);
    // An assertion that stops the test, because files[1] is read next.
    ASSERT_EQ(script.files.size(), 2u);
    EXPECT_EQ(script.files[1].path, "Setup.qci");
    size_t placed = 0;
    for (const qc_command_t& command : script.commands) {
        // The name is a word with a place of its own, so it goes through the same checks as the
        // words after it.
        std::vector<const qc_word_t*> words{&command.name};
        for (const qc_word_t& word : command.words)
            words.push_back(&word);
        for (const qc_word_t* word : words) {
            const std::string& bytes = script.files[word->file].bytes;
            // A word from a macro or a variable has a text that need not be the bytes at its
            // place, so the comparison below holds just for words taken straight from the file.
            if (word->from != word_from_t::text)
                continue;
            // A quoted word's range takes in both quotes while its text leaves them out, so they
            // are added before comparing.
            EXPECT_EQ(bytes.substr(word->begin, word->end - word->begin),
                      word->quoted ? "\"" + word->text + "\"" : word->text);
            EXPECT_EQ(word->line, 1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(word->begin), '\n'))
                << word->text;
            ++placed;
        }
    }
    // Without this count the test would pass on a script that gave no words at all.
    EXPECT_GT(placed, 100u);
}

TEST(ScriptReading, AMacrosWordsStandWhereItIsCalled)
{
    memory_folder_t folder(files_under(SMD_TEST_DATA "/qc/model"));
    script_t script = read_script_of(folder);
    const std::string& bytes = script.files[0].bytes;
    // The search includes the argument to land on the call itself. The words' range is then the
    // five bytes of "$grip", without the argument.
    size_t call = bytes.find("$grip \"grip\"");
    int macro_commands = 0;
    for (const qc_command_t& command : script.commands) {
        if (command.name.from != word_from_t::macro)
            continue;
        ++macro_commands;
        EXPECT_EQ(command.name.text, "$attachment");
        for (const qc_word_t& word : command.words) {
            EXPECT_EQ(word.from, word_from_t::macro);
            EXPECT_EQ(word.begin, call);
            EXPECT_EQ(word.end, call + 5);
            EXPECT_EQ(word.line, 14u);
        }
    }
    // Both commands come from the one call, as their words share its place. The count also fails
    // the test if the loop above met no macro command.
    EXPECT_EQ(macro_commands, 2);
}

TEST(ScriptReading, IncludesAreReadFromTheMainScriptsFolder)
{
    // sub/second.qci is a decoy: if the name were looked up beside the script that includes it,
    // $wrong would appear in place of "$e 1". The $d after the include's name checks that the rest
    // of that line is read once the included script ends.
    memory_folder_t folder({{"model.qc", "$a\n$include \"sub/First.qci\"\n$b\n"},
                            {"sub/first.qci", "$c\n$include \"second.qci\" $d\n"},
                            {"second.qci", "$e 1\n"},
                            {"sub/second.qci", "$wrong\n"}});
    script_t script = read_script_of(folder);
    EXPECT_EQ(commands_of(script), "$a\n$c\n$e 1\n$d\n$b\n");
    ASSERT_EQ(script.includes.size(), 2u);
    // `file` is the script brought in, with its path as the folder spells it; `name` is the word
    // as written, placed in the script that holds the $include. Hence First.qci in one and
    // first.qci in the other.
    EXPECT_EQ(script.files[script.includes[0].file].path, "sub/first.qci");
    EXPECT_EQ(script.includes[0].name.text, "sub/First.qci");
    EXPECT_EQ(script.includes[0].name.line, 2u);
    EXPECT_EQ(script.files[script.includes[1].file].path, "second.qci");
    EXPECT_EQ(script.includes[1].name.file, script.includes[0].file);
    EXPECT_EQ(script.commands[2].name.file, script.includes[1].file);
}

TEST(ScriptReading, AnIncludeInsideABlockGivesItsWords)
{
    // $include still works inside a block, where other dollar words are plain words. The included
    // lines end in \r\n, and the \r must count as a blank or it would stick to "1" and "2".
    memory_folder_t folder({{"model.qc", "$model m \"m.smd\" {\n  flexfile \"f.vta\" {\n$include \"flex.qci\"\n  }\n}\n"},
                            {"flex.qci", "flex a frame 1\r\nflex b frame 2\r\n"}});
    EXPECT_EQ(commands_of(read_script_of(folder)),
              "$model m \"m.smd\" { /flexfile \"f.vta\" { /flex a frame 1 /flex b frame 2 /} /}\n");
}

TEST(ScriptReading, AScriptIncludedTwiceIsOneFile)
{
    // The two names differ in case but find the same file. It is listed once beside model.qc,
    // while its commands and its include entry appear once per $include.
    memory_folder_t folder({{"model.qc", "$include a.qci\n$include A.QCI\n"}, {"a.qci", "$x\n"}});
    script_t script = read_script_of(folder);
    EXPECT_EQ(commands_of(script), "$x\n$x\n");
    EXPECT_EQ(script.files.size(), 2u);
    EXPECT_EQ(script.includes.size(), 2u);
}

// 15 scripts may be open at once, the main one among them; a macro's body
// takes two places.
TEST(ScriptReading, FifteenScriptsOpenAtOnce)
{
    // Builds model.qc and the scripts 1 to `includes`, each including the next, with `last` as the
    // text of the final one. That makes includes + 1 scripts open at the deepest point.
    auto chain = [](int includes, const std::string& last) {
        std::map<std::string, std::string> files{{"model.qc", "$include 1.qci\n"}};
        for (int k = 1; k < includes; ++k)
            files[std::to_string(k) + ".qci"] = "$include " + std::to_string(k + 1) + ".qci\n";
        files[std::to_string(includes) + ".qci"] = last;
        return files;
    };
    const std::string plain = "$deep\n", macro = "$definemacro m \\\\\n$deep\n$m\n";
    struct depth_case {
        int includes;
        // A reference is enough, since `plain` and `macro` outlive the loop.
        const std::string& last;
        script_error_t error;
    };
    // With the plain ending, 14 includes and the main script make 15 and pass; one more is
    // refused. With the macro, 12 includes give 13 open scripts plus 2 for the body, again 15, and
    // 13 includes give 16.
    for (auto [includes, last, error] : {depth_case{14, plain, script_error_t::none},
                                         {15, plain, script_error_t::too_deep},
                                         {12, macro, script_error_t::none},
                                         {13, macro, script_error_t::too_deep}}) {
        memory_folder_t folder(chain(includes, last));
        script_t script;
        script_status_t status;
        // Called directly, because the refused depths need the status as well as the script.
        read_script("model.qc", &folder.names, &script, &status);
        EXPECT_EQ(status.error, error) << includes << " includes: " << status.reason;
        if (error == script_error_t::none) {
            EXPECT_EQ(commands_of(script), "$deep\n");
        }
    }
}

TEST(ScriptReading, FoldersOfCdAndPushdFollowed)
{
    memory_folder_t folder({{"model.qc", "$a\n$cd models\n$b\n$pushd \"anims\"\n$c\n$pushd run\n$d\n$popd\n$e\n$popd\n"
                                         "$popd\n$f\n"}});
    script_t script = read_script_of(folder);
    std::string folders;
    for (const qc_command_t& command : script.commands)
        folders += command.name.text + "=" + command.folder + " ";
    // A command carries the folder in force before it acts: $cd shows an empty one and $b the
    // first models/. Each $pushd adds to the current folder. The third $popd has nothing left to
    // undo and leaves models/, the folder set by $cd, in place.
    EXPECT_EQ(folders,
              "$a= $cd= $b=models/ $pushd=models/ $c=models/anims/ $pushd=models/anims/ $d=models/anims/run/ "
              "$popd=models/anims/run/ $e=models/anims/ $popd=models/anims/ $popd=models/ $f=models/ ");
}

// `file` is an index into the script's files, 0 for model.qc and 1 for the first include; `line`
// counts from 1.
struct refusal_case {
    const char* name;
    std::string script;
    script_error_t error;
    uint32_t file;
    uint32_t line;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

class ScriptRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(ScriptRefusal, SaysWhyAndWhere)
{
    // Twice.qci and twice.QCI differ only in case, and neither is spelled as the include that asks
    // for twice.qci, so there is no exact match to prefer.
    memory_folder_t folder({{"model.qc", GetParam().script},
                            {"bad.qci", "$a\n\n$b \"open\n"},
                            {"Twice.qci", ""},
                            {"twice.QCI", ""}});
    script_t script;
    script_status_t status;
    EXPECT_EQ(read_script("model.qc", &folder.names, &script, &status), -1);
    EXPECT_EQ(status.error, GetParam().error) << status.reason;
    EXPECT_EQ(status.file, GetParam().file);
    EXPECT_EQ(status.line, GetParam().line);
    EXPECT_FALSE(status.reason.empty());
}

const refusal_case refusal_cases[] = {
    {"UnclosedQuote", "$a\n$b \"c\nd\n", script_error_t::unclosed_quote, 0, 2},
    {"UnclosedQuoteInAnInclude", "$x\n$include bad.qci\n", script_error_t::unclosed_quote, 1, 3},
    {"UnclosedBlock", "$a\n$b {\n{ }\n", script_error_t::unclosed_block, 0, 2},
    {"UnmatchedClose", "$a {\n}\n}\n", script_error_t::unmatched_close, 0, 3},
    {"UnmatchedCloseOnACommandsLine", "$a b }\n", script_error_t::unmatched_close, 0, 1},
    {"BlockOfASequenceOnALaterLine", "$sequence s \"a\"\n{\nfps 30\n}\n", script_error_t::block_on_later_line, 0, 2},
    {"BlockWithoutCommand", "{\n}\n", script_error_t::block_without_command, 0, 1},
    {"MissingInclude", "$a\n$include \"none.qci\"\n", script_error_t::include_missing, 0, 2},
    {"IncludeOfTwoFilesDifferingInCase", "$include twice.qci\n", script_error_t::include_ambiguous, 0, 1},
    {"IncludeWithoutName", "$include\n$a\n", script_error_t::include_without_name, 0, 1},
    {"MacroArgumentsOnItsLine", "$definemacro m a b \\\\\n$x $a$ $b$\n$m 1\n2\n", script_error_t::macro_arguments, 0, 3},
    {"MacroParameterUnknown", "$definemacro m a \\\\\n$x $b$\n\n$m 1\n", script_error_t::macro_parameter, 0, 4},
    {"SecondCd", "$cd a\n$cd b\n", script_error_t::second_cd, 0, 2},
};

INSTANTIATE_TEST_SUITE_P(, ScriptRefusal, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

TEST(ScriptReading, AnUnreadableScriptIsSaid)
{
    // An empty folder, so that opening the main script itself fails.
    memory_folder_t folder(std::map<std::string, std::string>{});
    script_t script;
    script_status_t status;
    EXPECT_EQ(read_script("model.qc", &folder.names, &script, &status), -1);
    EXPECT_EQ(status.error, script_error_t::unreadable);
    EXPECT_EQ(status.system_error, ENOENT);
    // The main script is listed even though it could not be read, which lets status.file be used
    // as an index to name it.
    ASSERT_EQ(script.files.size(), 1u);
    EXPECT_EQ(script.files[status.file].path, "model.qc");
}

}  // namespace
