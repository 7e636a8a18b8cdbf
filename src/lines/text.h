// The text of the format's lines, whatever they hold: line ends, blanks and
// words, the copy of short texts, and a number's sign changed on its own
// text. Every reader and writer of lines above this takes these from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numbers/characters.h"

namespace smd_internal {

enum class line_end_t : uint8_t { none, lf, crlf };

// The size of a line's text (`size` bytes, its line end included when it
// has one) without its line end, and which line end it had.
inline size_t text_size(const char* line, size_t size, line_end_t* line_end)
{
    *line_end = line_end_t::none;
    if (size > 0 && line[size - 1] == '\n') {
        --size;
        *line_end = line_end_t::lf;
        if (size > 0 && line[size - 1] == '\r') {
            --size;
            *line_end = line_end_t::crlf;
        }
    }
    return size;
}

inline bool only_blanks(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (!is_blank(text[i]))
            return false;
    return true;
}

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters without regard to case: bone names, the compile script's
// words and the options' choices are compared so.
inline bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// A field or word of a line: bytes [begin, end).
struct span_t {
    size_t begin;
    size_t end;
};

// Where the run of bytes from `at` that `belongs` takes ends, at most `size`.
template <typename predicate_t>
inline size_t run_end(const char* text, size_t size, size_t at, predicate_t belongs)
{
    while (at < size && belongs(text[at]))
        ++at;
    return at;
}

// The token reader: where the word at or after `at` starts (`size` when
// only blanks are left), and where the word that starts at `at` ends.
inline size_t skip_blanks(const char* text, size_t size, size_t at)
{
    return run_end(text, size, at, [](char c) { return is_blank(c); });
}
inline size_t word_end(const char* text, size_t size, size_t at)
{
    return run_end(text, size, at, [](char c) { return !is_blank(c); });
}

// The blank-separated words of `text[0, size)`, up to `most` of them in
// `words`; returns how many there are, most + 1 when there are more.
inline int split_words(const char* text, size_t size, span_t* words, int most)
{
    int found = 0;
    for (size_t at = skip_blanks(text, size, 0); at < size; at = skip_blanks(text, size, at)) {
        if (found == most)
            return most + 1;
        words[found].begin = at;
        at = word_end(text, size, at);
        words[found++].end = at;
    }
    return found;
}

inline bool is_word(const char* text, const span_t& span, std::string_view word)
{
    return std::string_view(text + span.begin, span.end - span.begin) == word;
}

// Copies `size` bytes, sizeof(word_t) to twice that, as a word from the
// start and a word ending on the last byte (overlapping where shorter).
template <typename word_t>
inline void copy_ends(char* out, const char* text, size_t size)
{
    word_t head, tail;
    std::memcpy(&head, text, sizeof head);
    std::memcpy(&tail, text + size - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + size - sizeof tail, &tail, sizeof tail);
}

// Copies `size` bytes from `text` to `out` (which do not overlap), reading
// and writing only those. Most texts a line is made of are short (a
// vertex's links, a material's name): a call to memcpy for each costs more
// than the copy.
inline void copy_text(char* out, const char* text, size_t size)
{
    if (size > 16) {
        if (size > 128) {
            std::memcpy(out, text, size);
            return;
        }
        // 16 bytes at a time, the last 16 ending on the last byte.
        for (size_t at = 0; at + 16 < size; at += 16)
            std::memcpy(out + at, text + at, 16);
        std::memcpy(out + size - 16, text + size - 16, 16);
    } else if (size >= 8) {
        copy_ends<uint64_t>(out, text, size);
    } else if (size >= 4) {
        copy_ends<uint32_t>(out, text, size);
    } else if (size > 0) {
        out[0] = text[0];
        out[size / 2] = text[size / 2];
        out[size - 1] = text[size - 1];
    }
}

inline char* put_text(char* out, const char* text, size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
}

// The number `text[0, size)` with its sign changed on its text: a leading
// '-' goes, a leading '+' becomes '-', otherwise '-' comes first. With
// `blank`, a blank stands before the result. Returns the end written.
inline char* put_negated(char* out, const char* text, size_t size, bool blank = false)
{
    if (blank)
        *out++ = ' ';
    if (text[0] == '-')
        return put_text(out, text + 1, size - 1);
    *out++ = '-';
    return text[0] == '+' ? put_text(out, text + 1, size - 1) : put_text(out, text, size);
}

}  // namespace smd_internal
