// Bones paired by side from their names: the bone whose name is a bone's
// own with a side token swapped, found both ways, or a pair given by name;
// every other bone is its own pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "smd_reflect.h"

namespace smd_internal {

// A side token of a name: where it lies, and the other side's spellings of
// it in lower case (two for "rt": "lf" and "lt"; else the second is null).
struct side_token_t {
    size_t begin;
    size_t size;
    const char* other[2];
};

// The side tokens of `name`, in the order its partner is looked for. A run
// is a longest stretch of ASCII letters. Tokens: a whole run, in any case,
// that is l, r, left, right (the earlier conventions), le, ri, lf, lt, rt,
// lft, rgt, lh or rh; or a camel-case part of a longer run: "Left" or
// "Right" at the run's start or after a lower-case letter, ending the run
// or followed by a capital, "left" or "right" starting the run and
// followed by a capital, a capital L or R starting the run before a
// capital and a lower-case letter, or ending it after a lower-case letter.
// Order: the earlier conventions' tokens first, then the others, each
// nearest the end first (runs from the last, in a run the right-most part
// first), so that a name pairs as it did before wherever it did.
std::vector<side_token_t> side_tokens(std::string_view name);

// `name` with `token` replaced by `other` (one of its spellings), in the
// token's case pattern letter by letter (past its end, its last letter's).
std::string swap_side(std::string_view name, const side_token_t& token, const char* other);

// The bone that `name` names: the one of exactly that name, else the one
// bone whose name matches without regard to case; -1 when none or several.
int32_t find_bone(const std::string_view* names, size_t count, std::string_view name);

struct given_pair_t {
    std::string_view first;
    std::string_view second;
};

// The pairs given among the options (--pair, --pairs), viewing their names.
std::vector<given_pair_t> given_pairs(const smd_options_t& options);

// What pairing found, for the warnings and notes of a file. Each list is
// of names, ", " between. Single-letter tokens glued to a digit (a model
// number such as r700) are no side for these lists.
struct pairing_notes_t {
    std::string alone;     // bones with a side token whose other side names no bone
    std::string unpaired;  // bones with a side token whose other side's bone is taken or not one bone
    std::string missing;   // given names this file lacks
};

// A name of a given pair that names no bone of the models it was looked
// for in.
struct unfound_name_t {
    std::string_view name;
    given_pair_t pair;
};

// The names of `given` that name no bone of `names[0, count)` (find_bone),
// each once, in the order given, for each the first pair that gives it.
std::vector<unfound_name_t> unfound_names(const std::string_view* names, size_t count, const given_pair_t* given,
                                          size_t given_count);

// Why `unfound` is refused, a line for each name without its line end,
// "\n" between: `--pair FIRST=SECOND: no bone "NAME" WHERE; did you mean
// "BONE"?`, with the names of `bones` nearest to it (the first three in
// byte order) where any is near.
std::string unfound_names_reason(const std::vector<unfound_name_t>& unfound,
                                 const std::vector<std::string_view>& bones, const char* where);

// Fills `pair[0, count)`: the name rule, then each given pair both ways
// (later ones over earlier); a bone whose partner was taken is its own
// pair. Always symmetric: pair[pair[b]] == b. By the name rule, a bone's
// partner is found by its tokens in order: for the first token whose
// spellings name any bone other than itself, that bone when they name one,
// none when they name two; the pair holds when found from both sides.
void pair_bones(const std::string_view* names, size_t count, const given_pair_t* given, size_t given_count,
                int32_t* pair, pairing_notes_t* notes);

}  // namespace smd_internal
