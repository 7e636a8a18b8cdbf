// A script's new text: its file's bytes with some words replaced and every
// other byte as it was (comments, blank lines, line ends, order), and the
// text of a new number in place of an old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/script.h"

namespace smd_internal {

// Bytes [begin, end) of a script file (an index in script_t::files) that
// become `text`; begin == end puts `text` in at begin.
struct replacement_t {
    uint32_t file = 0;
    size_t begin = 0;
    size_t end = 0;
    std::string text;
};

// The bytes of `script`'s file `file` with the replacements of that file
// made (in any order; the same one twice counts once): 0, or -1 with
// *reason when two of them overlap or one lies outside the file.
int rewrite_file(const script_t& script, uint32_t file, const std::vector<replacement_t>& replacements,
                 std::string* out, std::string* reason);

// The replacement of a number word by the text of `value` (number_text),
// its quotes kept: false when the word is not the script's own text (a
// macro's or a variable's).
bool replace_number(const qc_word_t& word, double value, replacement_t* replacement);

// The words `text` (" rotate 0 180 0") put after the command's last word:
// false when that word is not the script's own text.
bool append_words(const qc_command_t& command, std::string_view text, replacement_t* insertion);

// The text of `value` in place of the number `old`: `old` itself when it
// reads as `value`, `old` with its sign changed on its text when it reads
// as -value (negated_text), else the shortest decimal that reads back to
// `value` rounded to the old text's decimals, or to 6 when it had fewer,
// keeping at least the old text's decimals. A zero is written without
// '-'; a '+' of the old text stays.
std::string number_text(std::string_view old, double value);

// `old` with its sign changed on its text as lines/text.h's put_negated
// changes it, except that a zero never takes a '-'.
std::string negated_text(std::string_view old);

}  // namespace smd_internal
