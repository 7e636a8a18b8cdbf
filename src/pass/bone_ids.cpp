// A written vertex line's bone and link ids replaced by their pairs'. See
// bone_ids.h.
#include "pass/bone_ids.h"

#include <cstring>

#include "pass/bone_math.h"

namespace smd_internal {

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct word_t {
    size_t begin;
    size_t end;
};

struct replacement_t {
    word_t word;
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
        while (at < size && is_blank(text[at]))
            ++at;
        return at < size;
    }

    // The word here as an id, [+-]digits with at most 9 digits; false
    // (and the word passed) when it is none.
    bool id(word_t* word, int64_t* value)
    {
        word->begin = at;
        bool negative = text[at] == '-';
        at += text[at] == '+' || negative;
        size_t digits = at;
        int64_t n = 0;
        // Digits past the ninth only make the word no id: not summed, so a
        // long run cannot overflow.
        for (; at < size && text[at] >= '0' && text[at] <= '9'; ++at)
            if (at - digits < 9)
                n = n * 10 + (text[at] - '0');
        bool whole = at == size || is_blank(text[at]);
        size_t count = at - digits;
        pass();
        word->end = at;
        *value = negative ? -n : n;
        return whole && count > 0 && count <= 9;
    }

    // Passes the word here when it is a decimal as read_decimal reads one,
    // plain ones ([+-]digits[.digits]) at once; false otherwise.
    bool decimal()
    {
        size_t begin = at;
        size_t i = at + (text[at] == '-' || text[at] == '+');
        size_t whole = i;
        while (i < size && text[i] >= '0' && text[i] <= '9')
            ++i;
        bool any = i > whole;
        if (i < size && text[i] == '.') {
            size_t fraction = ++i;
            while (i < size && text[i] >= '0' && text[i] <= '9')
                ++i;
            any = any || i > fraction;
        }
        if (any && (i == size || is_blank(text[i]))) {
            at = i;
            return true;
        }
        pass();
        return is_decimal(text + begin, at - begin);
    }

    // Passes the word here.
    void pass()
    {
        while (at < size && !is_blank(text[at]))
            ++at;
    }
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The links at `at` in their common form, read at once: COUNT and COUNT
// times an id of at most 9 digits and a plain decimal ([-]digits[.digits]),
// single spaces between, then only blanks; each id given to `take`. Every
// form it reads the words' reading takes the same way; on false the ids it
// gave are to be dropped and the line read by the words.
template <typename take_t>
bool take_plain_links(const char* text, size_t at, size_t size, take_t&& take)
{
    int64_t link_count = 0;
    size_t i = at;
    while (i < size && is_digit(text[i]) && i - at < 2)
        link_count = link_count * 10 + (text[i++] - '0');
    if (i == at || link_count > 64)
        return false;
    for (int64_t k = 0; k < link_count; ++k) {
        if (i >= size || text[i] != ' ')
            return false;
        size_t begin = ++i;
        int64_t id = 0;
        while (i < size && is_digit(text[i]) && i - begin < 9)
            id = id * 10 + (text[i++] - '0');
        if (i == begin || i >= size || text[i] != ' ')
            return false;
        take(word_t{begin, i}, id);
        ++i;
        i += i < size && text[i] == '-';
        size_t digits = i;
        while (i < size && is_digit(text[i]))
            ++i;
        bool any = i > digits;
        if (i < size && text[i] == '.') {
            size_t fraction = ++i;
            while (i < size && is_digit(text[i]))
                ++i;
            any = any || i > fraction;
        }
        if (!any)
            return false;
    }
    for (; i < size; ++i)
        if (!is_blank(text[i]))
            return false;
    return true;
}

}  // namespace

char* pair_bone_ids(const mirror_rule_t& rule, char* line, char* end, size_t links_size, bool padded,
                    uint64_t* unknown, uint64_t* odd_links)
{
    constexpr int most_links = 64;
    replacement_t replace[most_links + 1];
    int count = 0;
    uint64_t unknown_links = 0;
    // An id's pair to `replace`, or counted in `*missing` when it names no bone.
    auto take = [&](const word_t& word, int64_t id, uint64_t* missing) {
        if (id < 0 || static_cast<uint64_t>(id) >= rule.bone_pair_count || rule.bone_pair[id] < 0)
            ++*missing;
        else if (rule.bone_pair[id] != id)
            replace[count++] = {word, rule.bone_pair[id]};
    };
    const size_t size = static_cast<size_t>(end - line);
    words_t words{line, size, 0};
    word_t word;
    int64_t id;
    // The writer's "%3d " of 0 to 999 read at once.
    auto digit = [&](size_t k) { return line[k] >= '0' && line[k] <= '9'; };
    bool small_bone = size >= 4 && line[3] == ' ' && digit(2) &&
                      (digit(1) ? digit(0) || line[0] == ' ' : line[1] == ' ' && line[0] == ' ');
    if (padded && small_bone) {
        auto value = [&](size_t k) { return line[k] == ' ' ? 0 : line[k] - '0'; };
        take(word_t{0, 3}, value(0) * 100 + value(1) * 10 + value(2), unknown);
    } else if (words.next() && words.id(&word, &id)) {
        if (padded)
            word.begin = 0;  // rewritten as "%3d", its blanks with it
        take(word, id, unknown);
    }
    // The links: COUNT, then COUNT times BONE WEIGHT, then only blanks.
    words.at = size - links_size;
    int64_t link_count = 0;
    const int parent = count;
    if (words.next() &&
        take_plain_links(line, words.at, size, [&](const word_t& w, int64_t i) { take(w, i, &unknown_links); })) {
        *unknown += unknown_links;
    } else if (words.at < size) {
        count = parent;
        unknown_links = 0;
        bool valid = words.id(&word, &link_count) && link_count >= 0 && link_count <= most_links;
        int first = count;
        for (int64_t k = 0; k < link_count && valid; ++k) {
            valid = words.next() && words.id(&word, &id) && words.next() && words.decimal();
            if (valid)
                take(word, id, &unknown_links);
        }
        valid = valid && !words.next();
        if (valid) {
            *unknown += unknown_links;
        } else {
            ++*odd_links;
            count = first;  // links of another form stay as they are, ids and all
        }
    }
    // From the last to the first, so that earlier offsets hold.
    for (int k = count; k-- > 0;) {
        char digits[12];
        int n = 0;
        for (int32_t v = replace[k].id; n == 0 || v > 0; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        const word_t& w = replace[k].word;
        if (padded && w.begin == 0)
            while (n < 3)
                digits[n++] = ' ';
        size_t old_size = w.end - w.begin;
        std::memmove(line + w.begin + static_cast<size_t>(n), line + w.end, static_cast<size_t>(end - (line + w.end)));
        end += static_cast<ptrdiff_t>(n) - static_cast<ptrdiff_t>(old_size);
        for (int d = 0; d < n; ++d)
            line[w.begin + static_cast<size_t>(d)] = digits[n - 1 - d];
    }
    return end;
}

}  // namespace smd_internal
