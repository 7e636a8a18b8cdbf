// The triangle rule: whole lines in, triangles and copies out. See
// triangles.h.
#include "pass/triangles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "lines/blocks.h"
#include "lines/fields.h"
#include "lines/frame_lines.h"
#include "lines/text.h"
#include "numbers/cpu.h"
#include "numbers/numbers.h"
#include "pass/window.h"
#include "skeleton/bone_map.h"

#if SMD_X86_64
#include <emmintrin.h>
#endif

namespace smd_internal {

bool out_reserve(out_buffer_t& out, size_t more)
{
    if (out.memory.capacity - out.size >= more)
        return true;
    if (out.failed)
        return false;
    if (!out.memory.resize(std::max(out.memory.capacity * 2, out.size + more + 4096)))
        out.failed = true;
    return !out.failed;
}

namespace {

// Most copied lines are short (a material name): copied without a call.
void out_append(out_buffer_t& out, const char* data, size_t size)
{
    if (!out_reserve(out, size))
        return;
    copy_text(out.memory.data + out.size, data, size);
    out.size += size;
}

// One vertex line of the current run, as needed to write it. (Offsets, not
// pointers, keep it small: runs copy it around.)
struct held_vertex_t {
    vertex_fields_t fields;
    const char* line;
    uint32_t text;  // the size of its text, up to smd_max_vertex_line
    uint32_t trailing;  // where the text after the ninth value starts
    uint32_t trailing_size;  // 0 when that is only blanks
    line_end_t line_end;
};

// The run of vertex lines: vindex counts its lines, up to 3. A line is
// classified in the place it takes in the run (the last, a scratch one, for
// the lines of a run longer than a triangle): held lines are not copied.
struct vertex_run_t {
    int vindex;
    held_vertex_t held[4];
};

// Classifies one whole line (its line end included when it has one). The
// byte after its text is its line end, or a NUL placed after the last line,
// so the scan may look one byte past the text.
bool classify(const char* line, size_t size, held_vertex_t* held, const mirror_rule_t& rule)
{
    size_t text = text_size(line, size, &held->line_end);
    // The box around the positions needs their floats.
    if (text > smd_max_vertex_line ||
        !(rule.measure_extent ? classify_vertex_line_converted(line, text, &held->fields)
                              : classify_vertex_line(line, text, &held->fields, !rule.keep_digits)))
        return false;
    size_t consumed = held->fields.end[8];
    held->line = line;
    held->text = static_cast<uint32_t>(text);
    held->trailing = static_cast<uint32_t>(consumed);
    held->trailing_size = only_blanks(line + consumed, text - consumed) ? 0 : static_cast<uint32_t>(text - consumed);
    return true;
}

// Whether written lines get their ids' pairs: onto the same skeleton, once
// the stage has read the nodes (a file without nodes keeps its ids).
bool maps_ids(const mirror_rule_t& rule) { return rule.bones && rule.bones->pair; }

// Onto the same skeleton: the earliest lines whose ids named no bone or
// whose links were of another form, once `held`'s were counted (the counts
// before given).
void note_paired(out_buffer_t& out, const held_vertex_t& held, const bone_id_counts_t& before)
{
    const bone_id_counts_t& counts = out.counts.bone_ids;
    if (counts.unknown != before.unknown && (!out.first_unknown_bone_id || held.line < out.first_unknown_bone_id))
        out.first_unknown_bone_id = held.line;
    if (counts.odd_links != before.odd_links && (!out.first_odd_links || held.line < out.first_odd_links))
        out.first_odd_links = held.line;
}

// Onto the same skeleton: the line the writer wrote from `start` to `at`
// gets its bone's pair, and `held`'s links follow it with their ids'
// pairs. Returns the new end.
char* put_paired_ids(out_buffer_t& out, const held_vertex_t& held, char* start, char* at, const bone_map_t& bones)
{
    bone_id_counts_t& counts = out.counts.bone_ids;
    const bone_id_counts_t before = counts;
    int32_t pair = paired_bone(bones, held.fields.bone, counts);
    if (pair != held.fields.bone)
        at = rewrite_written_bone(start, at, held.fields.bone, pair);
    if (held.trailing_size > 0)
        at = put_paired_links(bones, held.line + held.trailing, held.trailing_size, at, counts);
    note_paired(out, held, before);
    return at;
}

// Writes `held` re-formatted, its fields reflected by `rule`, with the line
// end of `position` ("\n" where that had none).
void write_formatted(out_buffer_t& out, const held_vertex_t& held, line_end_t position, const mirror_rule_t& rule)
{
    if (!out_reserve(out, smd_max_formatted_vertex + held.trailing_size + 3 + bone_ids_growth))
        return;
    char* const start = out.memory.data + out.size;
    uint32_t negate = (1u << rule.vertex_fields[0]) | (1u << rule.vertex_fields[1]);
    char* at = start + write_vertex_line(held.line, held.text, held.fields, negate, start);
    // After a v written as "inf", kept text starting with an i would read
    // on as "infinity" and the line would no longer be a vertex line.
    bool v_infinite = !(held.fields.plain >> 8 & 1) && std::isinf(held.fields.values[7]);
    if (held.trailing_size > 0 && v_infinite && (held.line[held.trailing] | 0x20) == 'i')
        *at++ = ' ';
    if (maps_ids(rule)) {
        at = put_paired_ids(out, held, start, at, *rule.bones);
    } else {
        copy_text(at, held.line + held.trailing, held.trailing_size);
        at += held.trailing_size;
    }
    if (position == line_end_t::crlf)
        *at++ = '\r';
    *at++ = '\n';
    out.size = static_cast<size_t>(at - out.memory.data);
}

// Writes `held` with its own digits and the line end of `position`, none
// where that had none.
void write_kept(out_buffer_t& out, const held_vertex_t& held, line_end_t position, const mirror_rule_t& rule)
{
    if (!out_reserve(out, held.text + mirror_text_growth + 2 + bone_ids_growth))
        return;
    char* at = out.memory.data + out.size;
    at += mirror_vertex_text(rule, held.line, held.text, held.fields, at);
    if (maps_ids(rule)) {
        bone_id_counts_t& counts = out.counts.bone_ids;
        const bone_id_counts_t before = counts;
        at = pair_bone_ids(*rule.bones, out.memory.data + out.size, at, held.text - held.trailing, counts);
        note_paired(out, held, before);
    }
    if (position == line_end_t::crlf)
        *at++ = '\r';
    if (position != line_end_t::none)
        *at++ = '\n';
    out.size = static_cast<size_t>(at - out.memory.data);
}

// Counts the lines that tell what kind of model this is: block keywords
// and the `time` lines of frames.
void count_kind(line_counts_t& counts, const char* line, size_t text)
{
    size_t i = 0;
    while (i < text && is_space_or_tab(line[i]))
        ++i;
    if (i == text)
        return;
    // Most lines here are material names: one look at the first letter.
    char first = line[i];
    if (first == 't' && is_time_line(line + i, text - i)) {
        ++counts.time_lines;
    } else if (first == 's' || first == 'v') {
        block_t keyword = block_after(block_t::none, line, text);
        counts.skeleton_blocks += keyword == block_t::skeleton;
        counts.vertex_animation_blocks += keyword == block_t::vertexanimation;
    }
}

// A line that is not a vertex line: copied, or with the whole-model mirror
// (the rule follows blocks) mirrored when it is a bone or a vertex
// animation line.
void take_other_line(out_buffer_t& out, const char* line, size_t size, block_t& block, const mirror_rule_t& rule)
{
    line_end_t line_end;
    size_t text = text_size(line, size, &line_end);
    count_kind(out.counts, line, text);
    if (!rule.follow_blocks) {
        out_append(out, line, size);
        ++out.counts.copied_lines;
        return;
    }
    block_t opened;
    span_t fields[7];
    block_line_t kind = text <= smd_max_vertex_line ? block_line(line, text, &opened, fields) : block_line_t::other;
    if (!out.keyword_seen) {
        out.keyword_seen = kind == block_line_t::keyword;
        out.guess_read = out.guess_read || kind == block_line_t::frame_shaped;
    }
    size_t mirrored = SIZE_MAX;
    bool frame = block == block_t::skeleton || block == block_t::vertexanimation;
    if (kind == block_line_t::frame_shaped && frame && out_reserve(out, size + 8))
        mirrored = mirror_frame_fields(rule.frames, block == block_t::skeleton ? frame_line_t::bone : frame_line_t::corner,
                                       line, text, fields, out.memory.data + out.size);
    if (mirrored == SIZE_MAX) {
        out_append(out, line, size);
        ++out.counts.copied_lines;
    } else {
        out.size += mirrored;
        out_append(out, line + text, size - text);  // its own line end
        ++(block == block_t::skeleton ? out.counts.bone_lines : out.counts.vertex_animation_lines);
    }
    if (kind == block_line_t::keyword)
        block = opened;
}

void count_bone(line_counts_t& counts, uint32_t bone)
{
    counts.bone_bits |= bone;
    counts.bone_bits_inverted |= ~bone;
}

// Reads a plain unsigned integer of at most 9 digits and the blank or
// end after it; false when the text there is none.
bool read_count(const char* text, size_t size, size_t* at, uint32_t* value)
{
    size_t digits = skip_blanks(text, size, *at);
    int64_t number;
    *at = read_digits(text, digits, size, 9, &number);
    *value = static_cast<uint32_t>(number);
    return *at > digits && (*at == size || is_blank(text[*at]));
}

// The bones of a vertex's links, `COUNT BONE WEIGHT...`, counted as the
// vertex's own bone is; text of another form counts for nothing.
void count_linked_bones(line_counts_t& counts, const char* text, size_t size)
{
    if (size == 2 && text[1] == '0')
        return;  // a blank and no links: the usual text of a static model
    size_t at = 0;
    uint32_t links;
    if (!read_count(text, size, &at, &links))
        return;
    for (uint32_t i = 0; i < links && i < 16; ++i) {
        uint32_t bone;
        if (!read_count(text, size, &at, &bone))
            return;
        count_bone(counts, bone);
        at = word_end(text, size, skip_blanks(text, size, at));  // the weight
    }
}

void take_line(vertex_run_t& run, out_buffer_t& out, const char* line, size_t size, block_t& block,
               const mirror_rule_t& rule)
{
    held_vertex_t& vertex = run.held[run.vindex < 3 ? run.vindex : 3];
    if (!classify(line, size, &vertex, rule)) {
        take_other_line(out, line, size, block, rule);
        run.vindex = 0;
        return;
    }
    out.counts.linked_vertices += vertex.trailing_size != 0;
    if (rule.measure_extent) {
        smd_vertex_t values = vertex_values(line, vertex.fields);
        extend(out.counts, {values.x, values.y, values.z});
    }
    // Once two bones are seen, what bones the rest are on says nothing new.
    if ((out.counts.bone_bits & out.counts.bone_bits_inverted) == 0) {
        count_bone(out.counts, static_cast<uint32_t>(vertex.fields.bone));
        if (vertex.trailing_size != 0)
            count_linked_bones(out.counts, vertex.line + vertex.trailing, vertex.trailing_size);
    }
    if (run.vindex >= 3)
        return;  // a run longer than a triangle writes nothing more
    if (++run.vindex < 3)
        return;
    // Each written line takes the line end of the input line in its
    // position.
    const uint8_t* order = rule.corner_order;
    if (rule.keep_digits) {
        for (int position = 0; position < 3; ++position)
            write_kept(out, run.held[order[position]], run.held[position].line_end, rule);
    } else {
        write_formatted(out, run.held[order[0]], run.held[0].line_end, rule);
        write_formatted(out, run.held[order[1]], run.held[1].line_end, rule);
        write_formatted(out, run.held[order[2]], run.held[2].line_end, rule);
    }
    ++out.counts.triangles;
    if (rule.tap) {
        written_corner_t corners[3];
        for (int k = 0; k < 3; ++k) {
            const held_vertex_t& held = run.held[k];
            corners[k] = {vertex_values(held.line, held.fields), held.line + held.trailing, held.trailing_size};
        }
        rule.tap->take(rule.tap->context, corners);
    }
}

// The first line end in [from, to), or null. Lines here are a few dozen
// bytes: a call to memchr for each costs more than the search.
inline const char* next_line_end(const char* from, const char* to)
{
#if SMD_X86_64
    if (kernel_includes(kernel_t::sse2)) {
        const __m128i newline = _mm_set1_epi8('\n');
        // Vertex lines are longer than 64 bytes: their first 64 in one test.
        if (to - from >= 64) {
            const __m128i* block = reinterpret_cast<const __m128i*>(from);
            __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(block), newline),
                                                    _mm_cmpeq_epi8(_mm_loadu_si128(block + 1), newline)),
                                       _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(block + 2), newline),
                                                    _mm_cmpeq_epi8(_mm_loadu_si128(block + 3), newline)));
            if (_mm_movemask_epi8(any) == 0)
                from += 64;
        }
        for (; to - from >= 16; from += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
            if (found)
                return from + std::countr_zero(found);
        }
    }
#endif
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(to - from)));
}

// The line ends in [from, to).
int64_t lines_between(const char* from, const char* to)
{
    int64_t count = 0;
    while (const char* newline = static_cast<const char*>(std::memchr(from, '\n', static_cast<size_t>(to - from)))) {
        ++count;
        from = newline + 1;
    }
    return count;
}

// The run as it stands at `begin`, from the lines before it back to
// `limit`. What lies before `limit` is not a vertex line: the start of the
// input, or a line too long to be one.
vertex_run_t run_at(const char* limit, const char* begin, const mirror_rule_t& rule)
{
    vertex_run_t run{};
    held_vertex_t before[3];
    int count = 0;
    const char* end = begin;
    while (count < 3 && end > limit) {
        const char* line = line_before(limit, end);
        if (!classify(line, static_cast<size_t>(end - line), &before[count], rule))
            break;
        ++count;
        end = line;
    }
    run.vindex = count;
    for (int i = 0; i < count && count < 3; ++i)
        run.held[i] = before[count - 1 - i];
    return run;
}

}  // namespace

const char* mirror_lines(const char* limit, const char* begin, const char* end, out_buffer_t& out,
                         block_t& block, const mirror_rule_t& rule, size_t out_bound)
{
    vertex_run_t run = run_at(limit, begin, rule);
    const char* first = begin;
    out.first_unknown_bone_id = out.first_odd_links = nullptr;
    const line_counts_t before = out.counts;
    uint64_t lines = 0;
    while (begin < end && !out.failed && out.size < out_bound) {
        const char* newline = next_line_end(begin, end);
        const char* next = newline ? newline + 1 : end;
        take_line(run, out, begin, static_cast<size_t>(next - begin), block, rule);
        begin = next;
        ++lines;
    }
    // The first lines noted, counted on from the lines counted before; the
    // context before `first` counts back.
    auto line_index = [&](const char* line) {
        int64_t from_first = line < first ? -lines_between(line, first) : lines_between(first, line);
        return static_cast<int64_t>(before.lines) + from_first;
    };
    if (out.first_unknown_bone_id && before.bone_ids.unknown == 0)
        out.counts.bone_ids.first_unknown_line = line_index(out.first_unknown_bone_id);
    if (out.first_odd_links && before.bone_ids.odd_links == 0)
        out.counts.bone_ids.first_odd_links_line = line_index(out.first_odd_links);
    out.counts.lines += lines;
    return begin;
}

}  // namespace smd_internal
