// Onto the same skeleton, in the triangle rule: a written vertex line's
// bone and link ids replaced by their pairs', on the workers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pass/mirror.h"

namespace smd_internal {

// Room pair_bone_ids may need past the line: up to 64 links, each id a few
// digits longer.
inline constexpr size_t bone_ids_growth = 8 * 65;

// Rewrites the written vertex line text [line, end) in place: its first
// word (the bone) and, in its last `links_size` bytes, the links (COUNT, then
// COUNT times BONE WEIGHT, then only blanks) get their pairs' ids by
// `rule.bone_pair`; with `padded` the bone is written as "%3d" over the
// blanks before it (the default writer's form), else in its place. Ids that
// name no bone are kept and counted in `*unknown`; links of another form are
// kept, ids and all, and counted in `*odd_links`. Returns the new end.
char* pair_bone_ids(const mirror_rule_t& rule, char* line, char* end, size_t links_size, bool padded,
                    uint64_t* unknown, uint64_t* odd_links);

}  // namespace smd_internal
