// Bones paired by side. See pairing.h.
#include "skeleton/pairing.h"

#include <algorithm>

#include "lines/spelling.h"
#include "lines/text.h"

namespace smd_internal {

// Finds each bone's counterpart on the other side from the names alone. side_tokens lists the
// places in a name that may mean a side, and partner_by_name swaps each in turn and looks the
// result up with find_bone. pair_bones keeps the partners that agree from both ends, lays the
// given pairs over them and restores symmetry. unfound_names and unfound_names_reason deal with
// given names that match no bone. Names travel as string views, so the text behind them must
// outlive the pairs and lists made here.
std::vector<given_pair_t> given_pairs(const smd_options_t& options)
{
    std::vector<given_pair_t> given;
    for (size_t k = 0; k < options.pair_count; ++k)
        given.push_back({options.pairs[k].first, options.pairs[k].second});
    return given;
}

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
// 32 is the ASCII distance from 'A' (65) to 'a' (97); other characters pass unchanged.
char upper(char c) { return is_lower(c) ? static_cast<char>(c - 32) : c; }

// One row for each spelling, leading to its opposite. Rows need not mirror each other one to one:
// lf and lt both lead to rt, so rt leads back to two. `earlier` picks the list a token goes to,
// and so how soon it is tried.
struct run_token_t {
    const char* token;
    const char* other[2];
    bool earlier;  // a convention the rule has always read
};

// Whole runs of letters that are side tokens, in any case.
constexpr run_token_t whole_runs[] = {
    {"l", {"r", nullptr}, true},     {"r", {"l", nullptr}, true},     {"left", {"right", nullptr}, true},
    {"right", {"left", nullptr}, true}, {"le", {"ri", nullptr}, false}, {"ri", {"le", nullptr}, false},
    {"lf", {"rt", nullptr}, false},  {"lt", {"rt", nullptr}, false},  {"rt", {"lf", "lt"}, false},
    {"lft", {"rgt", nullptr}, false}, {"rgt", {"lft", nullptr}, false}, {"lh", {"rh", nullptr}, false},
    {"rh", {"lh", nullptr}, false},
};

// The side tokens of the run [begin, end) of `name`, added to `earlier`
// or `later` by their convention, the right-most first.
void run_tokens(std::string_view name, size_t begin, size_t end, std::vector<side_token_t>& earlier,
                std::vector<side_token_t>& later)
{
    const std::string_view run = name.substr(begin, end - begin);
    for (const run_token_t& t : whole_runs) {
        // A whole-run match ends the work on this run; otherwise "Left" would be added a second
        // time as a camel-case part.
        if (same_word(run, t.token)) {
            (t.earlier ? earlier : later).push_back({begin, run.size(), {t.other[0], t.other[1]}});
            return;
        }
    }
    // Camel-case parts: a word's capital starts a part, so a part is
    // delimited by the run's ends, a lower-case letter before it and a
    // capital after it.
    const size_t n = run.size();
    // Goes from the last letter to the first, because the order of adding is the order in which
    // partners are tried.
    for (size_t i = n; i-- > 0;) {
        const bool after_lower = i > 0 && is_lower(run[i - 1]);
        for (std::string_view word : {"Left", "Right"}) {
            size_t j = i + word.size();
            // "LeftArm" has a token, as the word is followed by 'A'; "Lefty" has none, as 'y' is
            // no capital. run[j] is read only after the word has matched and j is not n, so it
            // stays inside the run.
            if (run.substr(i, word.size()) == word && (i == 0 || after_lower) && (j == n || is_upper(run[j]))) {
                const char* other = word == "Left" ? "right" : "left";
                // At the run's start or end, as the rule has always read it.
                (i == 0 || j == n ? earlier : later).push_back({begin + i, word.size(), {other, nullptr}});
            }
        }
        for (std::string_view word : {"left", "right"}) {
            // "leftHand" matches and "leftover" does not. The size test keeps the look at the next
            // letter inside the run.
            if (i == 0 && n > word.size() && run.substr(0, word.size()) == word && is_upper(run[word.size()]))
                earlier.push_back({begin, word.size(), {word == "left" ? "right" : "left", nullptr}});
        }
        if (run[i] == 'L' || run[i] == 'R') {
            // "LArm" passes with 'A' then 'r', while "LOD" fails because its third letter is a
            // capital. At the other end, "ArmL" passes because 'm' is lower case.
            bool before_word = i == 0 && n >= 3 && is_upper(run[1]) && is_lower(run[2]);
            bool ends_word = i + 1 == n && after_lower;
            if (before_word || ends_word)
                later.push_back({begin + i, 1, {run[i] == 'L' ? "r" : "l", nullptr}});
        }
    }
}

// A single letter beside a digit reads as part of a number (r700, l85).
bool is_glued_to_digit(std::string_view name, const side_token_t& token)
{
    // In "r700" the r is followed by 7, so it is glued. pair_bones asks this for its notes alone;
    // partner_by_name still tries such a token.
    return token.size == 1 && ((token.begin > 0 && is_digit(name[token.begin - 1])) ||
                               (token.begin + 1 < name.size() && is_digit(name[token.begin + 1])));
}

// The bone the tokens of bone `b`'s name lead to, one way; -1 when none
// or not one.
int32_t partner_by_name(const std::string_view* names, size_t count, size_t b)
{
    for (const side_token_t& token : side_tokens(names[b])) {
        int32_t found = -1;
        for (const char* other : token.other) {
            if (!other)
                continue;
            // A swapped name that fits several bones by case alone also gives -1 here, so the next
            // spelling or token gets its turn.
            int32_t id = find_bone(names, count, swap_side(names[b], token, other));
            if (id < 0 || static_cast<size_t>(id) == b)
                continue;
            // When "arm_rt" meets both "arm_lf" and "arm_lt" the choice is open, and the search
            // stops without trying the remaining tokens.
            if (found >= 0 && found != id)
                return -1;
            found = id;
        }
        if (found >= 0)
            return found;
    }
    return -1;
}

// Whether any swapped name of bone `b` matches another bone's, in any case.
bool other_side_named(const std::string_view* names, size_t count, size_t b)
{
    // Unlike find_bone, this counts a name shared by several bones as present, which is what tells
    // an unpaired bone from one that is alone.
    for (const side_token_t& token : side_tokens(names[b])) {
        for (const char* other : token.other) {
            if (!other)
                continue;
            std::string swapped = swap_side(names[b], token, other);
            for (size_t k = 0; k < count; ++k)
                if (k != b && same_word(names[k], swapped))
                    return true;
        }
    }
    return false;
}

void add_name(std::string& list, std::string_view name)
{
    if (!list.empty())
        list += ", ";
    list += name;
}

}  // namespace

std::vector<side_token_t> side_tokens(std::string_view name)
{
    std::vector<side_token_t> earlier, later;
    size_t end = name.size();
    // Takes the runs from the end of the name: "Bip01_L_Hand" gives "Hand", then "L", then "Bip".
    while (end > 0) {
        while (end > 0 && !is_letter(name[end - 1]))
            --end;
        size_t begin = end;
        while (begin > 0 && is_letter(name[begin - 1]))
            --begin;
        if (begin == end)
            break;
        run_tokens(name, begin, end, earlier, later);
        end = begin;
    }
    // Joining the lists last puts the earlier conventions in front wherever they stand: in
    // "l_arm_rt" the l is tried before the rt, though rt is nearer the end.
    earlier.insert(earlier.end(), later.begin(), later.end());
    return earlier;
}

std::string swap_side(std::string_view name, const side_token_t& token, const char* other)
{
    std::string_view old_token = name.substr(token.begin, token.size);
    std::string result(name.substr(0, token.begin));
    for (size_t i = 0; other[i] != '\0'; ++i) {
        // Turning "Left" into "Right" takes R from L, "igh" from "eft", and the final t from the
        // last letter again; "LEFT" gives "RIGHT". The token must not be empty, or size() - 1
        // would wrap around.
        char model = old_token[i < old_token.size() ? i : old_token.size() - 1];
        result += is_upper(model) ? upper(other[i]) : other[i];
    }
    result += name.substr(token.begin + token.size);
    return result;
}

int32_t find_bone(const std::string_view* names, size_t count, std::string_view name)
{
    // Exact names go first, so "hand_l" is found even beside "Hand_L". Among equal exact names the
    // first wins.
    for (size_t b = 0; b < count; ++b)
        if (names[b] == name)
            return static_cast<int32_t>(b);
    int32_t found = -1;
    for (size_t b = 0; b < count; ++b) {
        if (!same_word(names[b], name))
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
        partner[b] = partner_by_name(names, count, b);
    }
    // Both ends must agree. With "arm_lf", "arm_lt" and "arm_rt", the first two lead to the third,
    // which leads to neither, so each stays its own pair.
    for (size_t b = 0; b < count; ++b) {
        int32_t other = partner[b];
        if (other >= 0 && partner[static_cast<size_t>(other)] == static_cast<int32_t>(b))
            pair[b] = other;
    }
    // A given pair overwrites what stood there and may leave an old partner pointing one way. If
    // bones 0 and 1 are paired and 0=2 is given, the table reads {2, 0, 0}; the later loop sees
    // pair[pair[1]] is 2 and sets bone 1 back to itself.
    for (size_t g = 0; g < given_count; ++g) {
        int32_t first = find_bone(names, count, given[g].first);
        int32_t second = find_bone(names, count, given[g].second);
        // Both names are looked at before the pair is skipped, so two missing names are both
        // noted.
        for (auto [id, name] : {std::pair{first, given[g].first}, std::pair{second, given[g].second}})
            if (id < 0 && notes)
                add_name(notes->missing, name);
        if (first < 0 || second < 0)
            continue;
        pair[first] = second;
        pair[second] = first;
    }
    // A bone whose partner was taken by another pair stands alone.
    for (size_t b = 0; b < count; ++b)
        if (pair[static_cast<size_t>(pair[b])] != static_cast<int32_t>(b))
            pair[b] = static_cast<int32_t>(b);
    // The table is complete by now; the rest serves the notes.
    if (!notes)
        return;
    for (size_t b = 0; b < count; ++b) {
        if (pair[b] != static_cast<int32_t>(b))
            continue;
        bool named_for_a_side = false;
        for (const side_token_t& token : side_tokens(names[b]))
            named_for_a_side = named_for_a_side || !is_glued_to_digit(names[b], token);
        if (named_for_a_side)
            add_name(other_side_named(names, count, b) ? notes->unpaired : notes->alone, names[b]);
    }
}

std::vector<unfound_name_t> unfound_names(const std::string_view* names, size_t count, const given_pair_t* given,
                                          size_t given_count)
{
    std::vector<unfound_name_t> unfound;
    // Compares with what is already listed, so a repeated name keeps the first pair that gave it.
    auto said = [&](std::string_view name) {
        return std::any_of(unfound.begin(), unfound.end(), [&](const unfound_name_t& u) { return u.name == name; });
    };
    for (size_t g = 0; g < given_count; ++g)
        for (std::string_view name : {given[g].first, given[g].second})
            if (!said(name) && find_bone(names, count, name) < 0)
                unfound.push_back({name, given[g]});
    return unfound;
}

std::string unfound_names_reason(const std::vector<unfound_name_t>& unfound,
                                 const std::vector<std::string_view>& bones, const char* where)
{
    std::string reason;
    for (const unfound_name_t& u : unfound) {
        if (!reason.empty())
            reason += '\n';
        reason += "--pair ";
        reason.append(u.pair.first).append("=").append(u.pair.second);
        reason.append(": no bone \"").append(u.name).append("\" ").append(where);
        // In the order of their names, however the models list them.
        std::vector<std::string_view> nearest = nearest_words(u.name, bones);
        std::sort(nearest.begin(), nearest.end());
        // unique needs the sorted order, and runs before the cut to three so that a name shared by
        // several models takes one place.
        nearest.erase(std::unique(nearest.begin(), nearest.end()), nearest.end());
        nearest.resize(std::min<size_t>(nearest.size(), 3));
        for (size_t k = 0; k < nearest.size(); ++k) {
            // Three names read as "A", "B" or "C"; a single name takes the first branch, though it
            // is also the last.
            reason += k == 0 ? "; did you mean \"" : k + 1 == nearest.size() ? " or \"" : ", \"";
            reason.append(nearest[k]).append("\"");
        }
        if (!nearest.empty())
            reason += '?';
    }
    return reason;
}

}  // namespace smd_internal
