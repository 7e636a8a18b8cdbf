/*
 * Builds a script file's new bytes from small edits. replace_number and append_words turn a word's
 * file and byte offsets into a replacement_t and change nothing themselves; rewrite_file later
 * picks out one file's edits, sorts them and copies the untouched bytes between them. The offsets
 * refer to the original bytes, so the edits can be gathered in any order before that call.
 * number_text gives a new number the look of the one it replaces, and reuses the old digits where
 * it can.
 */
#include "model/rewrite.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>

#include "lines/fields.h"
#include "lines/text.h"

namespace smd_internal {

namespace {

// The decimals a number's text holds: the digits after its point, less
// its power of ten ("1.5e-3" holds 4).
int decimals_of(std::string_view text)
{
    size_t mark = text.find_first_of("eE");
    size_t end = mark == std::string_view::npos ? text.size() : mark;
    size_t point = text.substr(0, end).find('.');
    int decimals = point == std::string_view::npos ? 0 : static_cast<int>(end - point - 1);
    if (mark != std::string_view::npos) {
        int exponent = 0;
        const char* first = text.data() + mark + 1;
        const char* last = text.data() + text.size();
        bool negative = first < last && *first == '-';
        // std::from_chars accepts a '-' but no '+', so the sign is stepped over by hand and
        // applied below.
        first += first < last && (*first == '-' || *first == '+');
        std::from_chars(first, last, exponent);
        // "1.5e-3" gives 1 + 3 = 4, while "1.5e3" gives 1 - 3 = -2, which the return raises to 0.
        decimals += negative ? exponent : -exponent;
    }
    return std::max(decimals, 0);
}

// Whether every digit of a number's text (before its power of ten) is 0.
bool reads_as_zero(std::string_view text)
{
    for (char c : text) {
        // Digits of the exponent do not count: "0.0e5" is still zero.
        if (c == 'e' || c == 'E')
            break;
        if (c >= '1' && c <= '9')
            return false;
    }
    return true;
}

}  // namespace

std::string negated_text(std::string_view old)
{
    // A zero only ever loses its '-': "-0.0" becomes "0.0", and "0" stays as it is.
    if (old.empty() || reads_as_zero(old))
        return std::string(!old.empty() && old[0] == '-' ? old.substr(1) : old);
    // One byte more than the old text, for a '-' that may be added; put_negated returns the end of
    // what it wrote, and the string is cut there.
    std::string text(old.size() + 1, '\0');
    text.resize(static_cast<size_t>(put_negated(text.data(), old.data(), old.size()) - text.data()));
    return text;
}

// `value` with `decimals` decimals, rounded exactly, into `out`; its size.
size_t put_fixed(char* out, size_t room, double value, int decimals)
{
#if defined(__cpp_lib_to_chars)
    return static_cast<size_t>(std::to_chars(out, out + room, value, std::chars_format::fixed, decimals).ptr - out);
#else
    // The browser's C++ library has no decimal to_chars; its printf rounds
    // exactly too, and there the locale is always the C one.
    return static_cast<size_t>(std::snprintf(out, room, "%.*f", decimals, value));
#endif
}

std::string number_text(std::string_view old, double value)
{
    double was = 0;
    bool readable = !old.empty() && read_decimal(old.data(), old.size(), &was);
    if (readable && value == was)
        return std::string(old);
    // An exact mirror image keeps every digit the script had, even those beyond a double's
    // precision, because only the sign in the text changes.
    if (readable && value == -was)
        return negated_text(old);
    int keep = readable ? decimals_of(old) : 0;
    int decimals = std::max(keep, 6);
    // The largest double's whole digits, its sign and point, and the decimals.
    std::string text(static_cast<size_t>(decimals) + 320, '\0');
    // The largest double has 309 whole digits; with sign and point that is 311 of the 320 spare
    // bytes, so the terminator snprintf adds fits as well.
    text.resize(put_fixed(text.data(), text.size(), value, decimals));
    size_t point = text.find('.');
    if (point != std::string::npos) {
        size_t end = text.size();
        // Zeros are trimmed only down to the old text's decimals. For 2.5, an old "1.500" gives
        // "2.500" and an old "10" gives "2.5"; for 3, an old "10" leaves no decimals, and the
        // point goes too.
        while (end > point + 1 + static_cast<size_t>(keep) && text[end - 1] == '0')
            --end;
        text.resize(end == point + 1 ? point : end);
    }
    // Rounding can turn a small negative value into zero: -1e-9 in place of "1" is "-0" by now and
    // becomes "0".
    if (!text.empty() && text[0] == '-' && reads_as_zero(text))
        text.erase(0, 1);
    if (old[0] == '+' && !text.empty() && text[0] != '-')
        text.insert(text.begin(), '+');
    return text;
}

bool replace_number(const qc_word_t& word, double value, replacement_t* replacement)
{
    if (word.from != word_from_t::text)
        return false;
    replacement->file = word.file;
    replacement->begin = word.begin;
    replacement->end = word.end;
    replacement->text = number_text(word.text, value);
    // The replaced range takes in the word's quotes, so they have to be written again.
    if (word.quoted)
        replacement->text = "\"" + replacement->text + "\"";
    return true;
}

bool append_words(const qc_command_t& command, std::string_view text, replacement_t* insertion)
{
    // A command without words is extended right after its name. The text goes in as given, so it
    // must bring its own leading space.
    const qc_word_t& last = command.words.empty() ? command.name : command.words.back();
    if (last.from != word_from_t::text)
        return false;
    insertion->file = last.file;
    insertion->begin = last.end;
    insertion->end = last.end;
    insertion->text = std::string(text);
    return true;
}

// On -1 *out may hold part of the new text and must not be used. It must also not be the script's
// own bytes, which are still read after it is cleared.
int rewrite_file(const script_t& script, uint32_t file, const std::vector<replacement_t>& replacements,
                 std::string* out, std::string* reason)
{
    if (file >= script.files.size()) {
        *reason = "no such script file";
        return -1;
    }
    try {
        const std::string& bytes = script.files[file].bytes;
        std::vector<const replacement_t*> mine;
        for (const replacement_t& each : replacements)
            if (each.file == file)
                mine.push_back(&each);
        // At one offset an insertion sorts ahead of a replacement that starts there, so its text
        // lands before that word.
        std::stable_sort(mine.begin(), mine.end(), [](const replacement_t* a, const replacement_t* b) {
            return a->begin != b->begin ? a->begin < b->begin : a->end < b->end;
        });
        out->clear();
        out->reserve(bytes.size());
        size_t copied = 0;
        const replacement_t* last = nullptr;
        for (const replacement_t* each : mine) {
            if (each->begin > each->end || each->end > bytes.size()) {
                *reason = "a replacement outside " + script.files[file].path;
                return -1;
            }
            if (last && each->begin == last->begin && each->end == last->end && each->text == last->text)
                continue;
            // Two different insertions at one offset have no order of their own, so they are
            // refused. Replacing [6, 10) and inserting at 10 is allowed, which lets a command's
            // last word be replaced and words be appended after it.
            bool both_inserted = last && each->begin == last->end && each->begin == each->end &&
                                 last->begin == last->end;
            if (last && (each->begin < last->end || both_inserted)) {
                *reason = "two replacements of the same words in " + script.files[file].path;
                return -1;
            }
            // The checks above guarantee that copied is not past begin; otherwise this unsigned
            // length would wrap around.
            out->append(bytes, copied, each->begin - copied);
            *out += each->text;
            copied = each->end;
            last = each;
        }
        // Copies the tail after the last edit, or the whole file when it has none.
        out->append(bytes, copied, std::string::npos);
        return 0;
    } catch (const std::bad_alloc&) {
        *reason = "out of memory";
        return -1;
    }
}

}  // namespace smd_internal
