// Mirroring a skeleton in the plane x = 0 reflects each bone's transform:
// S·T(p)·Rz·Ry·Rx·S = T(Sp)·Rz(-rz)·Ry(-ry)·Rx(rx) with S = diag(-1, 1, 1), so
// px, ry and rz change sign and everything else stays; children follow,
// as their positions are relative to a mirrored parent. A vertex animation
// moves the corners of the reference mesh, whose triangles the mirror writes
// first, third, second: corner numbers 3t+1 and 3t+2 swap.
//
// Signs are changed on the numbers' own text, so nothing loses precision
// and every other byte of the line stays as it was.
#include "animation.h"

#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct token_t {
    size_t begin;
    size_t end;
};

// Exactly `count` blank-separated tokens; false for any other number.
bool split(const char* line, size_t size, token_t* tokens, int count)
{
    int found = 0;
    size_t i = 0;
    while (true) {
        while (i < size && is_blank(line[i]))
            ++i;
        if (i == size)
            return found == count;
        if (found == count)
            return false;
        tokens[found].begin = i;
        while (i < size && !is_blank(line[i]))
            ++i;
        tokens[found++].end = i;
    }
}

// [+-]digits
bool is_integer(const char* text, size_t size)
{
    size_t i = text[0] == '+' || text[0] == '-';
    if (i == size)
        return false;
    for (; i < size; ++i)
        if (!is_digit(text[i]))
            return false;
    return true;
}

// [+-](digits[.digits*] | .digits)[(e|E)[+-]digits]
bool is_real(const char* text, size_t size)
{
    size_t i = text[0] == '+' || text[0] == '-';
    size_t digits = 0;
    for (; i < size && is_digit(text[i]); ++i)
        ++digits;
    if (i < size && text[i] == '.')
        for (++i; i < size && is_digit(text[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < size && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent_digits = 0;
        for (; i < size && is_digit(text[i]); ++i)
            ++exponent_digits;
        if (exponent_digits == 0)
            return false;
    }
    return i == size;
}

bool numbers_after_first(const char* line, const token_t* tokens)
{
    for (int k = 1; k < 7; ++k)
        if (!is_real(line + tokens[k].begin, tokens[k].end - tokens[k].begin))
            return false;
    return true;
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

// The corner number a vertex of the mirror has, as text.
char* put_corner(char* out, const char* text, size_t size)
{
    uint64_t corner = 0;
    size_t i = text[0] == '+';
    for (size_t k = i; k < size; ++k) {
        if (corner > UINT64_MAX / 16)
            return put(out, text, size);  // beyond any mesh: left as it is
        corner = corner * 10 + static_cast<unsigned>(text[k] - '0');
    }
    if (corner % 3 == 0)
        return put(out, text, size);
    corner = corner % 3 == 1 ? corner + 1 : corner - 1;
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + corner % 10);
        corner /= 10;
    } while (corner);
    while (count)
        *out++ = digits[--count];
    return out;
}

bool is_word(const char* line, size_t size, const char* word)
{
    size_t begin = 0;
    while (begin < size && is_blank(line[begin]))
        ++begin;
    while (size > begin && is_blank(line[size - 1]))
        --size;
    size_t length = std::strlen(word);
    return size - begin == length && std::memcmp(line + begin, word, length) == 0;
}

}  // namespace

section_t section_after(section_t section, const char* line, size_t size)
{
    if (size > 32)
        return section;
    if (is_word(line, size, "end"))
        return section_t::none;
    if (is_word(line, size, "nodes"))
        return section_t::nodes;
    if (is_word(line, size, "skeleton"))
        return section_t::skeleton;
    if (is_word(line, size, "triangles"))
        return section_t::triangles;
    if (is_word(line, size, "vertexanimation"))
        return section_t::vertexanimation;
    return section;
}

size_t mirror_animation_line(section_t section, const char* line, size_t size, char* out)
{
    if (section != section_t::skeleton && section != section_t::vertexanimation)
        return SIZE_MAX;
    token_t tokens[7];
    if (!split(line, size, tokens, 7))
        return SIZE_MAX;
    const char* first = line + tokens[0].begin;
    size_t first_size = tokens[0].end - tokens[0].begin;
    if (!is_integer(first, first_size) || !numbers_after_first(line, tokens))
        return SIZE_MAX;
    bool skeleton = section == section_t::skeleton;
    if (!skeleton && first[0] == '-')
        return SIZE_MAX;  // no corner has a negative number

    // skeleton: bone px py pz rx ry rz; vertex animation: vertex px py pz nx ny nz
    const bool negate[7] = {false, true, false, false, !skeleton, skeleton, skeleton};
    char* at = out;
    size_t copied = 0;
    for (int k = 0; k < 7; ++k) {
        at = put(at, line + copied, tokens[k].begin - copied);
        const char* text = line + tokens[k].begin;
        size_t length = tokens[k].end - tokens[k].begin;
        if (k == 0)
            at = skeleton ? put(at, text, length) : put_corner(at, text, length);
        else
            at = negate[k] ? put_negated(at, text, length) : put(at, text, length);
        copied = tokens[k].end;
    }
    at = put(at, line + copied, size - copied);
    return static_cast<size_t>(at - out);
}
