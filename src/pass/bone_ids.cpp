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

// The next blank-separated word from `*at`; false at the end.
bool next_word(const char* text, size_t size, size_t* at, word_t* word)
{
    size_t i = *at;
    while (i < size && is_blank(text[i]))
        ++i;
    if (i == size)
        return false;
    word->begin = i;
    while (i < size && !is_blank(text[i]))
        ++i;
    word->end = i;
    *at = i;
    return true;
}

// [+-]digits, at most 9 of them.
bool read_id(const char* text, const word_t& word, int64_t* id)
{
    size_t i = word.begin + (text[word.begin] == '+' || text[word.begin] == '-');
    if (i == word.end || word.end - i > 9)
        return false;
    int64_t n = 0;
    for (; i < word.end; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
    }
    *id = text[word.begin] == '-' ? -n : n;
    return true;
}

struct replacement_t {
    word_t word;
    int32_t id;
};

}  // namespace

char* pair_bone_ids(const mirror_rule_t& rule, char* line, char* end, size_t links_size, bool padded,
                    uint64_t* unknown, uint64_t* odd_links)
{
    constexpr int most_links = 64;
    replacement_t replace[most_links + 1];
    int count = 0;
    auto pair_of = [&](int64_t id) -> int32_t {
        if (id < 0 || static_cast<uint64_t>(id) >= rule.bone_pair_count || rule.bone_pair[id] < 0)
            return -1;
        return rule.bone_pair[id];
    };
    auto take = [&](const word_t& word, int64_t id) {
        int32_t pair = pair_of(id);
        if (pair < 0)
            ++*unknown;
        else if (pair != id)
            replace[count++] = {word, pair};
    };
    const size_t size = static_cast<size_t>(end - line);
    size_t at = 0;
    word_t word;
    int64_t id;
    if (next_word(line, size, &at, &word) && read_id(line, word, &id)) {
        if (padded)
            word.begin = 0;  // rewritten as "%3d", its blanks with it
        take(word, id);
    }
    // The links.
    size_t links = size - links_size;
    at = links;
    int64_t link_count = 0;
    if (next_word(line, size, &at, &word)) {
        bool valid = read_id(line, word, &link_count) && link_count >= 0 && link_count <= most_links;
        int first = count;
        for (int64_t k = 0; k < link_count && valid; ++k) {
            word_t weight;
            valid = next_word(line, size, &at, &word) && read_id(line, word, &id) &&
                    next_word(line, size, &at, &weight) && is_decimal(line + weight.begin, weight.end - weight.begin);
            if (valid)
                take(word, id);
        }
        valid = valid && !next_word(line, size, &at, &word);
        if (!valid) {
            ++*odd_links;
            count = first;  // links of another form stay as they are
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
