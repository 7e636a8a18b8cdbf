// A model's compile script (.qc) read as the model compiler reads it: its
// commands in order, each with its words, and every word's place in the
// file it stands in, so that a rewriter can change some words and leave
// every other byte alone.
//
// The compiler's reader: a byte <= 32 or >= 0x80 is a blank; `//`, `;` and
// `#` start a comment to the line's end and `/*` one to the next `*/`, only
// where a word would start; `"` starts a word that runs to the next `"`
// (no escapes, across lines); any other word runs to a blank or `;`. `{`
// and `}` are braces only as words of their own. `$include FILE` reads FILE
// (relative to the main script's folder, at any depth, inside blocks too)
// in its place; `$definemacro` and `$definevariable` define what later words
// expand. A command reads the words on its own line, and a block: `{` on
// its line, or as the next word on a later line (`$sequence`, `$animation`,
// `$model`, `$cmdlist`, `$fakevta`, `$append` and `$prepend` take it on
// their line only), whose words run across lines, and after the block's `}`
// the rest of that line. An unquoted word of `$` and a name (a letter,
// then letters, digits and underscores) starts a command anywhere outside
// a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/resolve.h"

namespace smd_internal {

// What a word's text came from: the file's own text, a macro's body (its
// place is the macro's call), or a variable put into the file's text.
// Only a word of the file's own text can be rewritten in place.
enum class word_from_t : uint8_t { text, macro, variable };

struct qc_word_t {
    std::string text;          // without its quotes, macros and variables expanded
    uint32_t file = 0;         // index in script_t::files
    uint32_t line = 0;         // in that file, from 1
    size_t begin = 0;          // its bytes in that file, quotes included
    size_t end = 0;
    uint16_t depth = 0;        // the blocks around it (a brace stands outside its block)
    bool quoted = false;
    bool line_start = false;   // a line's end (or a file's) comes before it
    word_from_t from = word_from_t::text;
};

// A brace, as the compiler tells them: the word's text, quoted or not.
inline bool is_open(const qc_word_t& word) { return word.text == "{"; }
inline bool is_close(const qc_word_t& word) { return word.text == "}"; }

struct qc_command_t {
    qc_word_t name;                // as written ("$Sequence"): compare with same_word
    std::vector<qc_word_t> words;  // every word after it, its blocks' braces included
    std::string folder;            // the $cd/$pushd folder in force ("" none, else ending in '/')
};

struct script_file_t {
    std::string path;  // relative to the model's folder, as listed
    place_t place = place_t::inside;
    std::string bytes;
};

// One `$include`: the file it read (an index in script_t::files), and its
// name as written, placed where it stands.
struct script_include_t {
    uint32_t file = 0;
    qc_word_t name;
};

struct script_t {
    std::vector<script_file_t> files;  // the main script first, then each script it includes, once
    std::vector<script_include_t> includes;
    std::vector<qc_command_t> commands;
};

enum class script_error_t : uint8_t {
    none,
    unreadable,           // the main script or an included one could not be read
    include_missing,      // an included script is not there (or a folder on its way could not be listed)
    include_ambiguous,    // two files whose names differ only in case match an include
    include_without_name,
    too_deep,             // more than 15 scripts open at once (a macro call counts as two)
    unclosed_quote,
    unclosed_block,
    unmatched_close,
    block_without_command,
    block_on_later_line,  // a $sequence (...) block opened on a later line: the compiler stops there
    macro_without_name,
    macro_arguments,      // a macro call without its arguments on its line
    macro_parameter,      // a $name$ in a macro's body that is none of its parameters
    second_cd,            // the compiler takes one $cd in a model
    out_of_memory,
};

struct script_status_t {
    script_error_t error = script_error_t::none;
    std::string reason;  // what is wrong, naming it
    uint32_t file = 0;   // where: an index in script_t::files, and the line there (0: the file itself)
    uint32_t line = 0;
    int system_error = 0;  // unreadable, include_missing: the errno value, if any
};

// Reads the model whose main script is `main_path` in the model's folder
// (`names->folder`): 0, or -1 with *status. Included scripts are found by
// resolve_name as the compiler finds them, and read wherever they lie:
// script_file_t::place says where that is.
int read_script(const std::string& main_path, folder_names_t* names, script_t* script, script_status_t* status);

}  // namespace smd_internal
