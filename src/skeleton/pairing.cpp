// Bones paired by side. See pairing.h.
#include "skeleton/pairing.h"

#include <vector>

namespace smd_internal {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char lower(char c) { return is_upper(c) ? static_cast<char>(c + 32) : c; }
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 32) : c; }

bool same_letters(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != word[i])
            return false;
    return true;
}

bool is_side_word(std::string_view text) { return same_letters(text, "left") || same_letters(text, "right"); }

// "Left"/"left"/"Right"/"right" exactly: a capital first or none at all.
bool is_camel_side(std::string_view text)
{
    return text == "Left" || text == "left" || text == "Right" || text == "right";
}

// The side token of one run of letters [begin, end) of `name`, nearest its
// end; size 0 when none.
side_token_t token_in_run(std::string_view name, size_t begin, size_t end)
{
    std::string_view run = name.substr(begin, end - begin);
    if (run.size() == 1 && (lower(run[0]) == 'l' || lower(run[0]) == 'r'))
        return {begin, 1};
    if (is_side_word(run))
        return {begin, run.size()};
    for (size_t length : {size_t{4}, size_t{5}}) {
        if (run.size() > length && is_lower(run[run.size() - length - 1])) {
            std::string_view tail = run.substr(run.size() - length);
            if (tail == "Left" || tail == "Right")
                return {end - length, length};
        }
    }
    for (size_t length : {size_t{4}, size_t{5}})
        if (run.size() > length && is_camel_side(run.substr(0, length)) && is_upper(run[length]))
            return {begin, length};
    return {0, 0};
}

}  // namespace

side_token_t find_side_token(std::string_view name)
{
    size_t end = name.size();
    while (end > 0) {
        while (end > 0 && !is_letter(name[end - 1]))
            --end;
        size_t begin = end;
        while (begin > 0 && is_letter(name[begin - 1]))
            --begin;
        if (begin == end)
            break;
        side_token_t token = token_in_run(name, begin, end);
        if (token.size > 0)
            return token;
        end = begin;
    }
    return {0, 0};
}

std::string swap_side(std::string_view name)
{
    side_token_t token = find_side_token(name);
    if (token.size == 0)
        return {};
    std::string_view old_token = name.substr(token.begin, token.size);
    std::string_view swapped;
    if (token.size == 1)
        swapped = lower(old_token[0]) == 'l' ? "r" : "l";
    else
        swapped = lower(old_token[0]) == 'l' ? "right" : "left";
    std::string result(name.substr(0, token.begin));
    // Letter by letter the old token's case; past its end, its last letter's.
    for (size_t i = 0; i < swapped.size(); ++i) {
        char model = old_token[i < old_token.size() ? i : old_token.size() - 1];
        result += is_upper(model) ? upper(swapped[i]) : swapped[i];
    }
    result += name.substr(token.begin + token.size);
    return result;
}

int32_t find_bone(const std::string_view* names, size_t count, std::string_view name)
{
    for (size_t b = 0; b < count; ++b)
        if (names[b] == name)
            return static_cast<int32_t>(b);
    int32_t found = -1;
    for (size_t b = 0; b < count; ++b) {
        if (names[b].size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = lower(names[b][i]) == lower(name[i]);
        if (!same)
            continue;
        if (found >= 0)
            return -1;
        found = static_cast<int32_t>(b);
    }
    return found;
}

void pair_bones(const std::string_view* names, size_t count, const given_pair_t* given, size_t given_count,
                int32_t* pair, pairing_notes_t* notes)
{
    std::vector<int32_t> partner(count, -1);  // by the name rule, one way
    for (size_t b = 0; b < count; ++b) {
        pair[b] = static_cast<int32_t>(b);
        std::string swapped = swap_side(names[b]);
        if (!swapped.empty())
            partner[b] = find_bone(names, count, swapped);
    }
    for (size_t b = 0; b < count; ++b) {
        int32_t other = partner[b];
        if (other >= 0 && other != static_cast<int32_t>(b) && partner[static_cast<size_t>(other)] == static_cast<int32_t>(b))
            pair[b] = other;
    }
    for (size_t g = 0; g < given_count; ++g) {
        int32_t first = find_bone(names, count, given[g].first);
        int32_t second = find_bone(names, count, given[g].second);
        for (auto [id, name] : {std::pair{first, given[g].first}, std::pair{second, given[g].second}}) {
            if (id < 0 && notes) {
                if (!notes->missing.empty())
                    notes->missing += ", ";
                notes->missing += name;
            }
        }
        if (first < 0 || second < 0)
            continue;
        pair[first] = second;
        pair[second] = first;
    }
    // A bone whose partner was taken by another pair stands alone.
    for (size_t b = 0; b < count; ++b)
        if (pair[static_cast<size_t>(pair[b])] != static_cast<int32_t>(b))
            pair[b] = static_cast<int32_t>(b);
    if (notes) {
        for (size_t b = 0; b < count; ++b) {
            if (pair[b] != static_cast<int32_t>(b) || find_side_token(names[b]).size == 0)
                continue;
            if (!notes->unpaired.empty())
                notes->unpaired += ", ";
            notes->unpaired += names[b];
        }
    }
}

}  // namespace smd_internal
