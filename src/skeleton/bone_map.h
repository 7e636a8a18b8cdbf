// The bone map of the mirror onto the same skeleton: each bone id's pair,
// which the triangle rule gives every written vertex line's bone and link
// ids, on the pass's workers. The stage that reads the nodes fills it
// before any vertex line reaches the rule; the rule reads it through a
// pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smd_internal {

struct bone_map_t {
    // By id, -1 for an id that is no bone; null while no nodes have ended
    // (a file without nodes keeps its ids).
    const int32_t* pair = nullptr;
    size_t count = 0;  // ids in `pair`
    // Byte v 1 where id v names a bone that is its own pair (a link to it
    // needs no change), 0 otherwise or not known.
    uint8_t kept[128] = {};
};

// Sets `map.kept` from its pairs.
void note_kept_bones(bone_map_t& map);

// What giving the ids their pairs met, counted line by line as the pass
// counts everything, so that any range of lines can be counted on its own.
struct bone_id_counts_t {
    uint64_t unknown;  // vertex bone or link ids naming no bone, kept
    uint64_t odd_links;  // vertex lines whose links are of another form, kept as they are
    // The first line of each kind where there is one: in a range, counted
    // from its first line (0, the context lines before it -1 and -2); in
    // the pass's sum, its number in the input (from 1).
    int64_t first_unknown_line;
    int64_t first_odd_links_line;
};

// Adds a range's counts, whose lines come after `lines_before` lines.
void add_bone_id_counts(bone_id_counts_t& sum, const bone_id_counts_t& counts, uint64_t lines_before);

// Room the pairs' ids may need past a line: up to 64 links, each id a few
// digits longer.
inline constexpr size_t bone_ids_growth = 8 * 65;

// The bone id a vertex written by the default writer ("%3d") gets: `bone`'s
// pair. An id that names no bone, however long, is kept and counted.
inline int32_t paired_bone(const bone_map_t& map, int32_t bone, bone_id_counts_t& counts)
{
    if (bone < 0 || static_cast<uint64_t>(bone) >= map.count || map.pair[bone] < 0) {
        ++counts.unknown;
        return bone;
    }
    return map.pair[bone];
}

// The written line [line, end), which starts with "%3d" of `bone`, with
// that replaced by "%3d" of `pair`. Returns the new end; the line has room
// for the longer text.
char* rewrite_written_bone(char* line, char* end, int32_t bone, int32_t pair);

// Writes a vertex's link text [links, links + size) (blanks, COUNT, then
// COUNT times BONE WEIGHT, then only blanks) to `out`, its ids replaced by
// their pairs'. Ids that name no bone are kept and counted; links of
// another form are kept, ids and all, and counted in odd_links. `out` has
// room for size + bone_ids_growth bytes. Returns the end of what it wrote.
char* put_paired_links(const bone_map_t& map, const char* links, size_t size, char* out, bone_id_counts_t& counts);

// Rewrites the vertex line text [line, end) in place, as written with its
// own digits: its first word (the bone), in its place, and in its last
// `links_size` bytes the links, as put_paired_links does.
char* pair_bone_ids(const bone_map_t& map, char* line, char* end, size_t links_size, bone_id_counts_t& counts);

}  // namespace smd_internal
