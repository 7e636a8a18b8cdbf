// The reflection rule, and the sign change on a vertex line's own text.
//
// Conjugating a bone's transform T(p)·Rz·Ry·Rx by the reflection S in the
// plane a = 0 gives T(Sp) and the same rotations, those about the two other
// axes reversed: a rotation about a commutes with S, one about another axis
// is turned the other way. So a bone line changes the a position and the
// two other angles; children follow, being relative to a mirrored parent.
#include "pass/mirror.h"

#include <cstring>

#include "lines/text.h"
#include "numbers/numbers.h"

namespace smd_internal {

mirror_rule_t make_mirror_rule(const smd_options_t& options, const bone_map_t* bones, const triangle_tap_t* tap)
{
    mirror_rule_t rule{};
    rule.bones = bones;
    rule.tap = tap;
    rule.axis = options.axis <= smd_axis_t::z ? options.axis : smd_axis_t::x;
    rule.keep_digits = options.keep_digits;
    // Onto the same skeleton, a stage of its own rewrites the blocks.
    rule.follow_blocks = options.skeleton && !options.same_skeleton;
    rule.measure_extent = options.measure_extent;
    const int a = static_cast<int>(rule.axis);
    rule.vertex_fields[0] = static_cast<uint8_t>(1 + a);
    rule.vertex_fields[1] = static_cast<uint8_t>(4 + a);
    for (uint8_t field : rule.vertex_fields)
        rule.vertex_flip[field - 1] = UINT32_C(1) << 31;
    rule.frames.bone_negate[1 + a] = true;
    for (int b = 0; b < 3; ++b)
        rule.frames.bone_negate[4 + b] = b != a;
    rule.frames.corner_negate[1 + a] = rule.frames.corner_negate[4 + a] = true;
    rule.frames.keep_digits = options.keep_digits;
    // First, third, second: the winding reverses, so the front stays outside.
    const uint8_t order[3] = {0, 2, 1};
    for (uint8_t p = 0; p < 3; ++p) {
        rule.corner_order[p] = order[p];
        rule.frames.corner_position[order[p]] = p;
    }
    return rule;
}

size_t mirror_vertex_text(const mirror_rule_t& rule, const char* line, size_t size, const vertex_fields_t& fields,
                          char* out)
{
    char* at = out;
    size_t copied = 0;
    for (uint8_t field : rule.vertex_fields) {
        const span_t span{fields.begin[field], fields.end[field]};
        const span_t before{fields.begin[field - 1], fields.end[field - 1]};
        const char* text = line + span.begin;
        size_t length = span.end - span.begin;
        copy_text(at, line + copied, span.begin - copied);
        at += span.begin - copied;
        if (span.begin != before.end) {
            // A blank between: the number before cannot run on. Only the
            // sign changes, the rest is copied with what follows.
            *at = '-';
            at += text[0] != '-';
            copied = span.begin + (text[0] == '-' || text[0] == '+');
            continue;
        }
        char* start = at;
        at = put_negated(at, text, length);
        copied = span.end;
        // The fields touch. When the number before would now run on into
        // this one (`0-1.5` becoming `01.5`, `8e.5` becoming `8e-.5`), a
        // blank ends it: in place of the '-', or before the new one.
        *at = '\0';
        const char* previous = start - (before.end - before.begin);
        field_class kind;
        const char* previous_end = field == 1 ? integer_end(previous) : real_end(previous, &kind);
        if (previous_end != start)
            at = put_negated(start, text, length, true);
    }
    copy_text(at, line + copied, size - copied);
    return static_cast<size_t>(at + (size - copied) - out);
}

}  // namespace smd_internal

smd_vertex_t reflect_vertex(const smd_vertex_t& vertex)
{
    static const smd_internal::mirror_rule_t x_plane = smd_internal::make_mirror_rule(smd_options_t{});
    return smd_internal::mirror_vertex(x_plane, vertex);
}
