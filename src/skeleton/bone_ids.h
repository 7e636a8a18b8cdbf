// The ids of a vertex's links given their pairs', for bone_ids.cpp and its
// kernels: the words to replace, found by the portable reading or in
// lanes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lines/text.h"
#include "numbers/cpu.h"
#include "numbers/numbers.h"
#include "skeleton/bone_map.h"

namespace smd_internal {

struct id_replacement_t {
    span_t word;
    int32_t id;
};

inline constexpr int most_links = 64;

// The ids to replace, in text order: words of one text.
struct id_replacements_t {
    id_replacement_t at[most_links + 1];
    int count = 0;

    // An id's pair to replace it, or counted in `*missing` when it names
    // no bone.
    void take(const bone_map_t& map, const span_t& word, int64_t id, uint64_t* missing)
    {
        if (id < 0 || static_cast<uint64_t>(id) >= map.count || map.pair[id] < 0)
            ++*missing;
        else if (map.pair[id] != id)
            at[count++] = {word, map.pair[id]};
    }

    // Writes them into `text`, which ends at `end`; returns the new end.
    char* write(char* text, char* end) const
    {
        // From the last to the first, so that earlier offsets hold.
        for (int k = count; k-- > 0;) {
            char digits[24];
            auto n = static_cast<size_t>(put_whole_number(digits, static_cast<uint32_t>(at[k].id)) - digits);
            const span_t& w = at[k].word;
            size_t old_size = w.end - w.begin;
            std::memmove(text + w.begin + n, text + w.end, static_cast<size_t>(end - (text + w.end)));
            end += static_cast<ptrdiff_t>(n) - static_cast<ptrdiff_t>(old_size);
            std::memcpy(text + w.begin, digits, n);
        }
        return end;
    }
};

#if SMD_X86_64
// Copies the links [0, size) (size 1 to 63) to `out`, which has room for
// 64 bytes, and, where they are in the form exporters write them, gives
// their ids to `replace`, counting in `*missing` those that name no bone;
// false (nothing taken) for any other form.
bool pair_common_links_avx512(const bone_map_t& map, const char* text, size_t size, char* out,
                              id_replacements_t& replace, uint64_t* missing);
#endif

}  // namespace smd_internal
