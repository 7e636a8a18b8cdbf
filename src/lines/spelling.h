// Words near a misspelt one: what the command line suggests for an option
// it does not know, and the pairs' check for a bone name no model has.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace smd_internal {

// The words of `known` at the fewest edits from `word`, in their order in
// `known`, when that is few enough for a slip of the keys (one edit for a
// word of up to 4 bytes, two up to 8, three beyond); none otherwise.
std::vector<std::string_view> nearest_words(std::string_view word, const std::vector<std::string_view>& known);

}  // namespace smd_internal
