// The file's blocks. See blocks.h.
#include "lines/blocks.h"

#include <cstring>
#include <string_view>

#include "lines/fields.h"
#include "lines/text.h"
#include "smd_reflect.h"

namespace smd_internal {

// `*block` is set from the length alone, before the letters are compared, so it may change even
// when the answer is false: "names" leaves it at nodes. Callers may use it only after true.
bool keyword_line(const char* line, size_t size, block_t* block)
{
    if (size > smd_max_vertex_line)
        return false;
    // Every line passes here: trimmed once, then told by its length.
    size_t begin = skip_blanks(line, size, 0);
    while (size > begin && is_blank(line[size - 1]))
        --size;
    std::string_view word(line + begin, size - begin);
    switch (word.size()) {
    case 3:
        *block = block_t::none;
        return word == "end";
    case 5:
        *block = block_t::nodes;
        return word == "nodes";
    case 8:
        *block = block_t::skeleton;
        return word == "skeleton";
    case 9:
        *block = block_t::triangles;
        return word == "triangles";
    case 15:
        *block = block_t::vertexanimation;
        return word == "vertexanimation";
    }
    return false;
}

block_t block_after(block_t block, const char* line, size_t size)
{
    block_t opened;
    // `opened` has no value when the length fits no keyword, so it is read only after true.
    return keyword_line(line, size, &opened) ? opened : block;
}

block_line_t block_line(const char* line, size_t size, block_t* block, span_t fields[7])
{
    size_t first = skip_blanks(line, size, 0);
    char c = first < size ? line[first] : ' ';
    // These are the first letters of the five keywords; a keyword with another first letter would
    // have to be added here too, or it would never be recognised.
    if (c == 'e' || c == 'n' || c == 's' || c == 't' || c == 'v')
        return keyword_line(line, size, block) ? block_line_t::keyword : block_line_t::other;
    if (is_digit(c) || c == '-' || c == '+')
        return frame_fields(line, size, fields) ? block_line_t::frame_shaped : block_line_t::other;
    return block_line_t::other;  // most of them: material names
}

bool is_time_line(const char* line, size_t text)
{
    size_t i = 0;
    while (i < text && is_space_or_tab(line[i]))
        ++i;
    // The length test comes first, so that line[i + 4] is inside the text; "time" with nothing
    // after it is refused.
    return text - i >= 5 && std::memcmp(line + i, "time", 4) == 0 && is_space_or_tab(line[i + 4]);
}

bool may_start_keyword_line(const char* line, const char* end)
{
    if (end - line > static_cast<ptrdiff_t>(smd_max_vertex_line + 1))
        return false;  // longer than a keyword line's text and "\r"
    const size_t size = static_cast<size_t>(end - line);
    const size_t word = skip_blanks(line, size, 0);
    const size_t word_ends = word_end(line, size, word);
    const std::string_view read(line + word, word_ends - word);
    bool keyword = false;
    for (std::string_view name : {"end", "nodes", "skeleton", "triangles", "vertexanimation"}) {
        // A word that reaches `end` may be cut short, so a prefix is enough: "tri" may become
        // "triangles", and nothing but blanks fits every name. Once a blank follows, the word is
        // complete and must be equal: "tri " fails.
        if (word_ends == size ? name.substr(0, read.size()) == read : name == read)
            keyword = true;
    }
    // Anything but blanks after the word rules the line out, as in "end x".
    return keyword && skip_blanks(line, size, word_ends) == size;
}

}  // namespace smd_internal
