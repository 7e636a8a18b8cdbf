// Words near a misspelt one. See spelling.h.
#include "lines/spelling.h"

#include <algorithm>
#include <cstdint>

namespace smd_internal {

namespace {

// Edits (insert, delete, replace, swap two neighbours) from `a` to `b`;
// SIZE_MAX for words of more than 255 bytes, which are not compared.
size_t edit_distance(std::string_view a, std::string_view b)
{
    constexpr size_t longest = 255;
    if (a.size() > longest || b.size() > longest)
        return SIZE_MAX;
    // Three rows of the distance table suffice, since a swap looks back two rows and the other
    // edits one.
    size_t rows[3][longest + 1];
    size_t *before = rows[0], *previous = rows[1], *current = rows[2];
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            size_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap costs one edit: "ab" to "ba" gives before[0] + 1 = 1, where two replacements
            // give 2. The test `i > 1` also keeps `before` from being read while unfilled.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
        }
        // The oldest row is reused for the next; the row just finished becomes `previous`, where
        // the result is read.
        size_t* free_row = before;
        before = previous;
        previous = current;
        current = free_row;
    }
    return previous[b.size()];
}

}  // namespace

std::vector<std::string_view> nearest_words(std::string_view word, const std::vector<std::string_view>& known)
{
    size_t allowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
    std::vector<std::string_view> nearest;
    // Starting at the limit admits words exactly `allowed` edits away until a closer one drops
    // them: for six bytes and distances 2, 1, 1, the last two stay.
    size_t nearest_distance = allowed;
    for (std::string_view other : known) {
        size_t distance = edit_distance(word, other);
        if (distance > allowed)
            continue;
        if (distance < nearest_distance) {
            nearest.clear();
            nearest_distance = distance;
        }
        if (distance == nearest_distance)
            nearest.push_back(other);
    }
    return nearest;
}

}  // namespace smd_internal
