// The reflection rule, and the sign change on a vertex line's own text.
//
// Conjugating a bone's transform T(p)·Rz·Ry·Rx by the reflection S in the
// plane a = 0 gives T(Sp) and the same rotations, those about the two other
// axes reversed: a rotation about a commutes with S, one about another axis
// is turned the other way. So a bone line changes the a position and the
// two other angles; children follow, being relative to a mirrored parent.
#include "pass/mirror.h"

#include <cstring>

namespace smd_internal {

namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10; }
bool is_xdigit(unsigned char c) { return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6; }
unsigned char lower(char c) { return static_cast<unsigned char>(static_cast<unsigned char>(c) | 0x20); }

// The token scanners below take exactly the characters glibc's scanf takes
// for %d and %f (as the classifier does), and read no further than the
// byte that ends the token, which must be readable.

const char* take_word(const char* p, const char* word)
{
    for (; *word; ++word, ++p)
        if (lower(*p) != static_cast<unsigned char>(*word))
            return nullptr;
    return p;
}

const char* int_token_end(const char* p)
{
    p += *p == '-' || *p == '+';
    if (!is_digit(static_cast<unsigned char>(*p)))
        return nullptr;
    while (is_digit(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

const char* float_token_end(const char* p)
{
    const char* begin = p;
    bool has_sign = *p == '-' || *p == '+';
    p += has_sign;
    if (lower(*p) == 'n')
        return take_word(p, "nan");
    if (lower(*p) == 'i') {
        p = take_word(p, "inf");
        return p && lower(*p) == 'i' ? take_word(p, "inity") : p;
    }
    bool hex = false;
    bool got_digit = false;
    if (*p == '0') {
        ++p;
        if (lower(*p) == 'x') {
            ++p;
            hex = true;
        } else {
            got_digit = true;
        }
    }
    const unsigned char exp_char = hex ? 'p' : 'e';
    bool got_dot = false;
    bool got_e = false;
    for (;; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (is_digit(ch) || (hex && !got_e && is_xdigit(ch))) {
            got_digit = true;
        } else if (got_e && (ch == '-' || ch == '+') && lower(p[-1]) == exp_char) {
        } else if (got_digit && !got_e && lower(*p) == exp_char) {
            got_e = true;
            got_dot = true;
        } else if (ch == '.' && !got_dot) {
            got_dot = true;
        } else {
            break;
        }
    }
    size_t taken = static_cast<size_t>(p - begin);
    size_t sign = has_sign;
    if (taken == sign || (hex && taken == 2 + sign) || (!hex && !got_digit))
        return nullptr;
    return p;
}

char* put(char* out, const char* text, size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
}

// A leading '-' goes, a leading '+' becomes '-', otherwise '-' comes first.
// With `blank`, a blank stands before the result.
char* put_negated(char* out, const char* text, size_t size, bool blank)
{
    if (blank)
        *out++ = ' ';
    if (text[0] == '-')
        return put(out, text + 1, size - 1);
    *out++ = '-';
    return text[0] == '+' ? put(out, text + 1, size - 1) : put(out, text, size);
}

}  // namespace

mirror_rule_t make_mirror_rule(const smd_options_t& options)
{
    mirror_rule_t rule{};
    rule.axis = options.axis <= smd_axis_t::z ? options.axis : smd_axis_t::x;
    rule.keep_digits = options.keep_digits;
    // Onto the same skeleton, a stage of its own rewrites the blocks.
    rule.follow_sections = options.skeleton && !options.same_skeleton;
    const int a = static_cast<int>(rule.axis);
    rule.vertex_fields[0] = static_cast<uint8_t>(1 + a);
    rule.vertex_fields[1] = static_cast<uint8_t>(4 + a);
    for (uint8_t field : rule.vertex_fields)
        rule.vertex_flip[field - 1] = UINT32_C(1) << 31;
    rule.bone_negate[1 + a] = true;
    for (int b = 0; b < 3; ++b)
        rule.bone_negate[4 + b] = b != a;
    rule.animation_negate[1 + a] = rule.animation_negate[4 + a] = true;
    // First, third, second: the winding reverses, so the front stays outside.
    const uint8_t order[3] = {0, 2, 1};
    for (uint8_t p = 0; p < 3; ++p) {
        rule.corner_order[p] = order[p];
        rule.corner_position[order[p]] = p;
    }
    return rule;
}

bool find_vertex_fields(const char* line, size_t size, field_span_t spans[9])
{
    size_t at = 0;
    for (int k = 0; k < 9; ++k) {
        while (at < size && is_space(static_cast<unsigned char>(line[at])))
            ++at;
        const char* end = k == 0 ? int_token_end(line + at) : float_token_end(line + at);
        if (!end)
            return false;
        spans[k] = {at, static_cast<size_t>(end - line)};
        at = spans[k].end;
    }
    return true;
}

size_t mirror_vertex_text(const mirror_rule_t& rule, const char* line, size_t size, char* out)
{
    field_span_t spans[9];
    if (!find_vertex_fields(line, size, spans))
        return SIZE_MAX;
    char* at = out;
    size_t copied = 0;
    for (uint8_t field : rule.vertex_fields) {
        const field_span_t& span = spans[field];
        const field_span_t& before = spans[field - 1];
        const char* text = line + span.begin;
        size_t length = span.end - span.begin;
        at = put(at, line + copied, span.begin - copied);
        char* start = at;
        at = put_negated(at, text, length, false);
        copied = span.end;
        if (span.begin != before.end)
            continue;  // a blank between: the number before cannot run on
        // The fields touch. When the number before would now run on into
        // this one (`0-1.5` becoming `01.5`, `8e.5` becoming `8e-.5`), a
        // blank ends it: in place of the '-', or before the new one.
        *at = '\0';
        const char* previous = start - (before.end - before.begin);
        const char* previous_end = field == 1 ? int_token_end(previous) : float_token_end(previous);
        if (previous_end != start)
            at = put_negated(start, text, length, true);
    }
    return static_cast<size_t>(put(at, line + copied, size - copied) - out);
}

}  // namespace smd_internal

smd_vertex_t reflect_vertex(const smd_vertex_t& vertex)
{
    static const smd_internal::mirror_rule_t x_plane = smd_internal::make_mirror_rule(smd_options_t{});
    return smd_internal::mirror_vertex(x_plane, vertex);
}
