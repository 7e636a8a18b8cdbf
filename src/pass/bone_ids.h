// Onto the same skeleton, in the triangle rule: a written vertex line's
// bone and link ids replaced by their pairs', on the workers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pass/mirror.h"

namespace smd_internal {

// Room the pairs' ids may need past a line: up to 64 links, each id a few
// digits longer.
inline constexpr size_t bone_ids_growth = 8 * 65;

// Sets `rule.bone_kept` from its pairs.
void note_kept_bones(mirror_rule_t& rule);

// The bone id a vertex written by the default writer ("%3d") gets: `bone`'s
// pair by `rule.bone_pair`. An id that names no bone, however long, is
// kept and counted in `*unknown`.
inline int32_t paired_bone(const mirror_rule_t& rule, int32_t bone, uint64_t* unknown)
{
    if (bone < 0 || static_cast<uint64_t>(bone) >= rule.bone_pair_count || rule.bone_pair[bone] < 0) {
        ++*unknown;
        return bone;
    }
    return rule.bone_pair[bone];
}

// The written line [line, end), which starts with "%3d" of `bone`, with
// that replaced by "%3d" of `pair`. Returns the new end; the line has room
// for the longer text.
char* rewrite_written_bone(char* line, char* end, int32_t bone, int32_t pair);

// Writes a vertex's link text [links, links + size) (blanks, COUNT, then
// COUNT times BONE WEIGHT, then only blanks) to `out`, its ids replaced by
// their pairs' by `rule.bone_pair`. Ids that name no bone are kept and
// counted in `*unknown`; links of another form are kept, ids and all, and
// counted in `*odd_links`. `out` has room for size + bone_ids_growth bytes.
// Returns the end of what it wrote.
char* put_paired_links(const mirror_rule_t& rule, const char* links, size_t size, char* out, uint64_t* unknown,
                       uint64_t* odd_links);

// Rewrites the vertex line text [line, end) in place, as written with its
// own digits: its first word (the bone), in its place, and in its last
// `links_size` bytes the links, as put_paired_links does.
char* pair_bone_ids(const mirror_rule_t& rule, char* line, char* end, size_t links_size, uint64_t* unknown,
                    uint64_t* odd_links);

}  // namespace smd_internal
