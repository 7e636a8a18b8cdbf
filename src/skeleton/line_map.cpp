// Output lines to input lines. See line_map.h.
#include "skeleton/line_map.h"

#include <algorithm>

namespace smd_internal {

namespace {

// Skeleton blocks after which the output's lines are no longer told by
// their input lines: real files have one or two.
constexpr size_t most_shifts = 64 * 1024;

}  // namespace

void note_line_shift(line_map_t& map, uint64_t input_line, int64_t dropped)
{
    int64_t last = map.shifts.empty() ? 0 : map.shifts.back().lines;
    if (dropped == last || map.full)
        return;
    if (map.shifts.size() == most_shifts) {
        map.full = true;
        return;
    }
    map.shifts.push_back({input_line - static_cast<uint64_t>(dropped), dropped});
}

uint64_t input_line(const line_map_t& map, int64_t line)
{
    if (line <= 0)
        return 0;
    auto output = static_cast<uint64_t>(line);
    auto after = std::upper_bound(map.shifts.begin(), map.shifts.end(), output,
                                  [](uint64_t at, const line_map_t::shift_t& shift) { return at < shift.from; });
    if (map.full && after == map.shifts.end())
        return 0;  // past the shifts kept
    return after == map.shifts.begin() ? output : output + static_cast<uint64_t>((after - 1)->lines);
}

}  // namespace smd_internal
