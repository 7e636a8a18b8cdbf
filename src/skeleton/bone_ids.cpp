// A written vertex line's bone and link ids replaced by their pairs'. See
// bone_map.h.
#include <bit>
#include <cstring>

#include "lines/fields.h"
#include "lines/text.h"
#include "numbers/cpu.h"
#include "numbers/digits.h"
#include "numbers/numbers.h"
#include "skeleton/bone_map.h"

#if SMD_X86_64
#include <immintrin.h>
#endif

namespace smd_internal {

namespace {

struct replacement_t {
    span_t word;
    int32_t id;
};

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

constexpr int most_links = 64;

// The ids to replace, in text order: words of one text.
struct replacements_t {
    replacement_t at[most_links + 1];
    int count = 0;

    // An id's pair to replace it, or counted in `*missing` when it names
    // no bone.
    void take(const bone_map_t& map, const span_t& word, int64_t id, uint64_t* missing)
    {
        if (id < 0 || static_cast<uint64_t>(id) >= map.count || map.pair[id] < 0)
            ++*missing;
        else if (map.pair[id] != id)
            at[count++] = {word, map.pair[id]};
    }

    // Writes them into `text`, which ends at `end`; returns the new end.
    char* write(char* text, char* end) const
    {
        // From the last to the first, so that earlier offsets hold.
        for (int k = count; k-- > 0;) {
            char digits[24];
            auto n = static_cast<size_t>(put_whole_number(digits, static_cast<uint32_t>(at[k].id)) - digits);
            const span_t& w = at[k].word;
            size_t old_size = w.end - w.begin;
            std::memmove(text + w.begin + n, text + w.end, static_cast<size_t>(end - (text + w.end)));
            end += static_cast<ptrdiff_t>(n) - static_cast<ptrdiff_t>(old_size);
            std::memcpy(text + w.begin, digits, n);
        }
        return end;
    }
};

#if SMD_X86_64
// The value of the id of `length` digits (1 to 8) at `digits`: of one or
// two digits from those two bytes, of more from 8 readable bytes.
inline int64_t id_value(const char* digits, unsigned length)
{
    if (length > 2)
        return digits_value(load_word(digits), length);
    uint16_t pair;
    std::memcpy(&pair, digits, sizeof pair);
    unsigned first = pair & 0x0fu, second = (pair >> 8) & 0x0fu;
    return length == 2 ? first * 10 + second : first;
}

// Copies the links [0, size) (size 1 to 63) to `out`, which has room for
// 64 bytes, and, where they are in the form exporters write them, gives
// their ids to `replace`; false (nothing taken) for any other form. That
// form: a space, COUNT (one or two digits), then COUNT times a space, an id
// of one to eight digits, a space and a weight of digits with at most one
// point and digits on both sides of it, then perhaps a space. In AVX-512
// BW, the words by pdep (fast where AVX-512 runs): the copy and the reading
// take the text in one load from the input (the output was just written,
// and a wide load of it would wait for those writes).
SMD_TARGET_AVX512_LANES bool pair_common_links_avx512(const bone_map_t& map, const char* text, size_t size,
                                                      char* out, replacements_t& replace, uint64_t* missing)
{
    const uint64_t valid = (UINT64_C(2) << (size - 1)) - 1;
    const __m512i bytes = _mm512_maskz_loadu_epi8(valid, text);
    _mm512_storeu_si512(out, bytes);
    const uint64_t space = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' '));
    const uint64_t digit =
        _mm512_mask_cmple_epu8_mask(valid, _mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    const uint64_t point = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('.'));
    const uint64_t word = valid & ~space;
    const uint64_t starts = word & ~(word << 1);
    const uint64_t after = (word << 1) & ~word;  // the byte after each word
    // Words 1, 3, ... are the ids; 2, 4, ... the weights, whose bytes run
    // from their starts up to the bytes after them.
    const uint64_t ids = _pdep_u64(UINT64_C(0xaaaaaaaaaaaaaaaa), starts);
    constexpr uint64_t weight_ranks = UINT64_C(0x5555555555555554);
    const uint64_t weights = _pdep_u64(weight_ranks, after) - _pdep_u64(weight_ranks, starts);
    // Only spaces, digits and points; a space first, single spaces; points
    // in the weights only, digits beside them, no second point after a
    // point and its digits.
    const bool odd = ((space | digit | point) != valid) | ((space & 1) == 0) | ((space & (space >> 1)) != 0) |
                     ((point & ~weights) != 0) | ((((point << 1) | (point >> 1)) & ~digit) != 0) |
                     (((digit + (point << 1)) & point) != 0);
    const auto count_size = static_cast<unsigned>(_tzcnt_u64(after)) - 1;
    const auto words = static_cast<unsigned>(_mm_popcnt_u64(starts));
    if (odd || count_size > 2 || words != 1 + 2 * static_cast<unsigned>(id_value(text + 1, count_size)))
        return false;
    // Ids of one or two digits, all at once: most name bones that are their
    // own pairs, and then nothing changes.
    const uint64_t id_bytes = _pdep_u64(UINT64_C(0xaaaaaaaaaaaaaaaa), after) - ids;
    if ((id_bytes & ~(ids | ids << 1)) == 0) {
        // In byte lanes, in id order: a digit's value shifted in 16-bit
        // lanes stays in its byte (9 << 3 is 72).
        const __m512i zero = _mm512_set1_epi8('0');
        __m512i first = _mm512_sub_epi8(_mm512_maskz_compress_epi8(ids, bytes), zero);
        __m512i second = _mm512_maskz_compress_epi8(ids << 1, bytes);  // a digit, or the space after the id
        __m512i tens = _mm512_add_epi8(_mm512_slli_epi16(first, 3), _mm512_slli_epi16(first, 1));
        __m512i value = _mm512_mask_add_epi8(first, _mm512_cmpge_epu8_mask(second, zero), tens,
                                             _mm512_sub_epi8(second, zero));
        __m512i kept = _mm512_permutex2var_epi8(_mm512_loadu_si512(map.kept), value,
                                                _mm512_loadu_si512(map.kept + 64));
        const uint64_t links = (words - 1) / 2;
        if (_mm512_mask_testn_epi8_mask((UINT64_C(1) << links) - 1, kept, kept) == 0)
            return true;
    }
    for (uint64_t left = ids; left != 0; left &= left - 1) {
        auto begin = static_cast<unsigned>(_tzcnt_u64(left));
        auto length = static_cast<unsigned>(_tzcnt_u64(after >> begin));
        if (length > 8) {
            replace.count = 0;
            return false;  // nine digits: read by the words
        }
        // Its digits from the input where 8 bytes are there, else from the copy.
        const char* digits = begin + 8 <= size ? text + begin : out + begin;
        replace.take(map, span_t{begin, begin + length}, id_value(digits, length), missing);
    }
    return true;
}
#endif

// The links of `text` from `at` to its end (COUNT, then COUNT times BONE
// WEIGHT, then only blanks) to `replace`; counted in odd_links, and none
// taken, when they are of another form.
void take_links(const bone_map_t& map, const char* text, size_t at, size_t size, replacements_t& replace,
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
    replacements_t replace;
#if SMD_X86_64
    // The common form at once: most links need no rewrite, only their ids
    // looked up.
    static const bool avx512 = cpu_features().avx512_lanes;
    uint64_t missing = 0;
    if (avx512 && size - 1 < 63 && pair_common_links_avx512(map, links, size, out, replace, &missing)) {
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
    replacements_t replace;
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
