// Bones paired by side from their names: the bone whose name is a bone's
// own with its side token swapped, found both ways, or a pair given by
// name; every other bone is its own pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace smd_internal {

// Where the side token nearest the end of `name` lies; size 0 when it has
// none. Side tokens: a single letter L, R, l or r between non-letters or at
// the ends; a whole run of letters "left" or "right" in any case; "Left",
// "Right", "left" or "right" at the start of a run of letters and followed
// by a capital; "Left" or "Right" at the end of a run after a lower-case
// letter.
struct side_token_t {
    size_t begin;
    size_t size;
};
side_token_t find_side_token(std::string_view name);

// `name` with its side token swapped (L and R, left and right), keeping the
// token's case pattern; empty when it has none.
std::string swap_side(std::string_view name);

// The bone that `name` names: the one of exactly that name, else the one
// bone whose name matches without regard to case; -1 when none or several.
int32_t find_bone(const std::string_view* names, size_t count, std::string_view name);

struct given_pair_t {
    std::string_view first;
    std::string_view second;
};

// What pairing found, for the warnings and notes of a file.
struct pairing_notes_t {
    std::string unpaired;  // bones with a side token and no partner, by name, ", " between
    std::string missing;   // given names this file lacks
};

// Fills `pair[0, count)`: the name rule, then each given pair both ways
// (later ones over earlier); a bone whose partner was taken is its own
// pair. Always symmetric: pair[pair[b]] == b.
void pair_bones(const std::string_view* names, size_t count, const given_pair_t* given, size_t given_count,
                int32_t* pair, pairing_notes_t* notes);

}  // namespace smd_internal
