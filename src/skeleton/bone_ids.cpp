// A written vertex line's bone and link ids replaced by their pairs'. See
// bone_map.h.
#include <bit>
#include <cstring>

#include "lines/fields.h"
#include "lines/text.h"
#include "numbers/cpu.h"
#include "numbers/kernel.h"
#include "numbers/numbers.h"
#include "skeleton/bone_ids.h"
#include "skeleton/bone_map.h"


namespace smd_internal {

namespace {

// The blank-separated words of a line's text, read from the front.
struct words_t {
    const char* text;
    size_t size;
    size_t at;

    // Past the blanks; false at the end.
    bool next()
    {
        at = skip_blanks(text, size, at);
        return at < size;
    }

    // The word here as an id, [+-]digits; false (and the word passed) when
    // it is none. An id of more than 9 digits names no bone: it is given
    // as -1, its digits not summed, so a long run cannot overflow.
    bool id(span_t* word, int64_t* value)
    {
        word->begin = at;
        bool negative = text[at] == '-';
        size_t digits = at + (text[at] == '+' || negative);
        int64_t n;
        size_t past = digits_end(text, read_digits(text, digits, size, 9, &n), size);
        bool whole = past == size || is_blank(text[past]);
        at = word->end = word_end(text, size, past);
        *value = past - digits > 9 ? -1 : negative ? -n : n;
        return whole && past > digits;
    }

    // Passes the word here when it is a decimal as read_decimal reads one,
    // plain ones at once; false otherwise.
    bool decimal()
    {
        size_t begin = at;
        size_t plain = plain_decimal_end(text, at, size);
        if (plain > at && (plain == size || is_blank(text[plain]))) {
            at = plain;
            return true;
        }
        at = word_end(text, size, at);
        return is_decimal(text + begin, at - begin);
    }
};

// The links at `at` in their common form, read at once: COUNT and COUNT
// times an id of at most 9 digits and a plain decimal, single spaces
// between, then only blanks; each id given to `take`. Every form it reads
// the words' reading takes the same way; on false the ids it gave are to
// be dropped and the line read by the words.
template <typename take_t>
bool take_plain_links(const char* text, size_t at, size_t size, take_t&& take)
{
    int64_t link_count;
    size_t i = read_digits(text, at, size, 2, &link_count);
    if (i == at || link_count > 64)
        return false;
    for (int64_t k = 0; k < link_count; ++k) {
        if (i >= size || text[i] != ' ')
            return false;
        size_t begin = ++i;
        int64_t id;
        i = read_digits(text, begin, size, 9, &id);
        if (i == begin || i >= size || text[i] != ' ')
            return false;
        take(span_t{begin, i}, id);
        size_t weight = ++i;
        i = plain_decimal_end(text, weight, size);
        if (i == weight)
            return false;
    }
    return only_blanks(text + i, size - i);
}


// The links of `text` from `at` to its end (COUNT, then COUNT times BONE
// WEIGHT, then only blanks) to `replace`; counted in odd_links, and none
// taken, when they are of another form.
void take_links(const bone_map_t& map, const char* text, size_t at, size_t size, id_replacements_t& replace,
                bone_id_counts_t& counts)
{
    words_t words{text, size, at};
    if (!words.next())
        return;
    const int first = replace.count;
    uint64_t unknown_links = 0;
    if (take_plain_links(text, words.at, size,
                         [&](const span_t& w, int64_t i) { replace.take(map, w, i, &unknown_links); })) {
        counts.unknown += unknown_links;
        return;
    }
    replace.count = first;
    unknown_links = 0;
    span_t word;
    int64_t link_count = 0, id;
    bool valid = words.id(&word, &link_count) && link_count >= 0 && link_count <= most_links;
    for (int64_t k = 0; k < link_count && valid; ++k) {
        valid = words.next() && words.id(&word, &id) && words.next() && words.decimal();
        if (valid)
            replace.take(map, word, id, &unknown_links);
    }
    valid = valid && !words.next();
    if (valid) {
        counts.unknown += unknown_links;
    } else {
        ++counts.odd_links;
        replace.count = first;  // links of another form stay as they are, ids and all
    }
}

}  // namespace

void note_kept_bones(bone_map_t& map)
{
    for (size_t id = 0; id < sizeof map.kept; ++id)
        map.kept[id] = id < map.count && map.pair[id] == static_cast<int32_t>(id);
}

char* rewrite_written_bone(char* line, char* end, int32_t bone, int32_t pair)
{
    char old_text[16], new_text[16];
    auto old_size = static_cast<size_t>(put_bone_id(old_text, bone) - old_text);
    auto new_size = static_cast<size_t>(put_bone_id(new_text, pair) - new_text);
    std::memmove(line + new_size, line + old_size, static_cast<size_t>(end - line) - old_size);
    std::memcpy(line, new_text, new_size);
    return end + static_cast<ptrdiff_t>(new_size) - static_cast<ptrdiff_t>(old_size);
}

char* put_paired_links(const bone_map_t& map, const char* links, size_t size, char* out, bone_id_counts_t& counts)
{
    id_replacements_t replace;
#if SMD_X86_64
    // The common form at once: most links need no rewrite, only their ids
    // looked up.
    uint64_t missing = 0;
    if (kernel_includes(kernel_t::avx512) && size - 1 < 63 && pair_common_links_avx512(map, links, size, out, replace, &missing)) {
        counts.unknown += missing;
        return replace.count == 0 ? out + size : replace.write(out, out + size);
    }
#endif
    std::memcpy(out, links, size);
    take_links(map, out, 0, size, replace, counts);
    return replace.write(out, out + size);
}

char* pair_bone_ids(const bone_map_t& map, char* line, char* end, size_t links_size, bone_id_counts_t& counts)
{
    id_replacements_t replace;
    const size_t size = static_cast<size_t>(end - line);
    words_t words{line, size, 0};
    span_t word;
    int64_t id;
    if (words.next() && words.id(&word, &id))
        replace.take(map, word, id, &counts.unknown);
    take_links(map, line, size - links_size, size, replace, counts);
    return replace.write(line, end);
}

void add_bone_id_counts(bone_id_counts_t& sum, const bone_id_counts_t& counts, uint64_t lines_before)
{
    if (sum.unknown == 0 && counts.unknown > 0)
        sum.first_unknown_line = static_cast<int64_t>(lines_before) + counts.first_unknown_line + 1;
    if (sum.odd_links == 0 && counts.odd_links > 0)
        sum.first_odd_links_line = static_cast<int64_t>(lines_before) + counts.first_odd_links_line + 1;
    sum.unknown += counts.unknown;
    sum.odd_links += counts.odd_links;
}

}  // namespace smd_internal
