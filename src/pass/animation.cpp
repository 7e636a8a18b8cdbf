// Skeleton frames and vertex animation, for the whole-model mirror. Which
// fields change is the reflection rule's (see mirror.cpp); a vertex
// animation moves the corners of the reference mesh, whose triangles the
// mirror writes in the rule's corner order, so corner numbers follow it.
//
// Signs are changed on the numbers' own text, so nothing loses precision
// and every other byte of the line stays as it was.
#include "pass/animation.h"

#include <cstring>
#include <string_view>

#include "numbers/numbers.h"
#include "pass/mirror.h"

namespace smd_internal {

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct token_t {
    size_t begin;
    size_t end;
};

// The seven fields of a bone or vertex animation line, through the number
// grammar: an integer, then six decimals (with an exponent or not, no
// hexadecimal, inf or nan), each ending at a blank or the line's end, and
// nothing else on the line.
bool find_fields(const char* line, size_t size, token_t* tokens)
{
    size_t at = 0;
    for (int k = 0; k < 7; ++k) {
        while (at < size && is_blank(line[at]))
            ++at;
        if (at == size)
            return false;
        smd_internal::field_class kind = smd_internal::field_class::decimal;
        const char* end = k == 0 ? smd_internal::integer_end(line + at) : smd_internal::real_end(line + at, &kind);
        if (!end || kind != smd_internal::field_class::decimal)
            return false;
        tokens[k] = {at, static_cast<size_t>(end - line)};
        at = tokens[k].end;
        if (at < size && !is_blank(line[at]))
            return false;
    }
    while (at < size && is_blank(line[at]))
        ++at;
    return at == size;
}

char* put(char* out, const char* text, size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
}

// A leading '-' goes, a leading '+' becomes '-', otherwise '-' comes first.
char* put_negated(char* out, const char* text, size_t size)
{
    if (text[0] == '-')
        return put(out, text + 1, size - 1);
    *out++ = '-';
    return text[0] == '+' ? put(out, text + 1, size - 1) : put(out, text, size);
}

// The number corner 3t+c of the reference mesh has in the mirror,
// 3t+corner_position[c], changed on its digits (3t+c mod 3 is the digit sum
// mod 3). The rule moves a corner by one at most, and that never changes
// the count of digits: 10^k leaves 1 by 3 and goes up, 10^k - 1 is a
// multiple of 3. Kept digits keep a '+' and leading zeros too; otherwise a
// changed number is written plainly.
char* put_corner(char* out, const char* text, size_t size, const mirror_rule_t& rule)
{
    size_t sign = text[0] == '+';
    unsigned remainder = 0;
    for (size_t k = sign; k < size; ++k)
        remainder = (remainder + static_cast<unsigned>(text[k] - '0')) % 3;
    int shift = rule.corner_position[remainder] - static_cast<int>(remainder);
    if (shift == 0)
        return put(out, text, size);
    char* digits = out + sign;
    put(out, text, size);
    for (size_t k = size - sign; k-- > 0;) {
        if (shift > 0 ? digits[k] != '9' : digits[k] != '0') {
            digits[k] = static_cast<char>(digits[k] + shift);
            break;
        }
        digits[k] = shift > 0 ? '0' : '9';
    }
    if (rule.keep_digits)
        return out + size;
    size_t zeros = 0;
    while (zeros + 1 < size - sign && digits[zeros] == '0')
        ++zeros;
    size_t length = size - sign - zeros;
    std::memmove(out, digits + zeros, length);
    return out + length;
}

}  // namespace

bool keyword_line(const char* line, size_t size, section_t* block)
{
    if (size > smd_max_vertex_line)
        return false;
    // Every line passes here: trimmed once, then told by its length.
    size_t begin = 0;
    while (begin < size && is_blank(line[begin]))
        ++begin;
    while (size > begin && is_blank(line[size - 1]))
        --size;
    std::string_view word(line + begin, size - begin);
    switch (word.size()) {
    case 3:
        *block = section_t::none;
        return word == "end";
    case 5:
        *block = section_t::nodes;
        return word == "nodes";
    case 8:
        *block = section_t::skeleton;
        return word == "skeleton";
    case 9:
        *block = section_t::triangles;
        return word == "triangles";
    case 15:
        *block = section_t::vertexanimation;
        return word == "vertexanimation";
    }
    return false;
}

section_t section_after(section_t section, const char* line, size_t size)
{
    section_t block;
    return keyword_line(line, size, &block) ? block : section;
}

bool animation_shaped(const char* line, size_t size)
{
    token_t tokens[7];
    return find_fields(line, size, tokens);
}

block_line_t block_line(const char* line, size_t size, section_t* block)
{
    size_t first = 0;
    while (first < size && is_blank(line[first]))
        ++first;
    char c = first < size ? line[first] : ' ';
    if (c == 'e' || c == 'n' || c == 's' || c == 't' || c == 'v')
        return keyword_line(line, size, block) ? block_line_t::keyword : block_line_t::other;
    if ((c >= '0' && c <= '9') || c == '-' || c == '+')
        return animation_shaped(line, size) ? block_line_t::animation_shaped : block_line_t::other;
    return block_line_t::other;  // most of them: material names
}

size_t mirror_animation_line(section_t section, const mirror_rule_t& rule, const char* line, size_t size, char* out)
{
    if (section != section_t::skeleton && section != section_t::vertexanimation)
        return SIZE_MAX;
    token_t tokens[7];
    if (!find_fields(line, size, tokens))
        return SIZE_MAX;
    const char* first = line + tokens[0].begin;
    bool skeleton = section == section_t::skeleton;
    if (!skeleton && first[0] == '-')
        return SIZE_MAX;  // no corner has a negative number

    const bool* negate = skeleton ? rule.bone_negate : rule.animation_negate;
    char* at = out;
    size_t copied = 0;
    for (int k = 0; k < 7; ++k) {
        at = put(at, line + copied, tokens[k].begin - copied);
        const char* text = line + tokens[k].begin;
        size_t length = tokens[k].end - tokens[k].begin;
        if (k == 0)
            at = skeleton ? put(at, text, length) : put_corner(at, text, length, rule);
        else
            at = negate[k] ? put_negated(at, text, length) : put(at, text, length);
        copied = tokens[k].end;
    }
    at = put(at, line + copied, size - copied);
    return static_cast<size_t>(at - out);
}

}  // namespace smd_internal
