// Which input line each output line of the mirror onto the same skeleton
// came from, for the messages that name a line: frames are written with
// other bone lines than they were read with, every other line is handed on
// as it is, so the output's lines shift against the input's only past
// skeleton blocks.
#pragma once

#include <cstdint>
#include <vector>

namespace smd_internal {

struct line_map_t {
    // From output line `from` on, up to the next shift, each output line is
    // input line `lines` later.
    struct shift_t {
        uint64_t from;
        int64_t lines;
    };
    std::vector<shift_t> shifts;
    bool full = false;  // past the most kept: later lines are not named
};

// Past a skeleton block that ends before input line `input_line`, the
// output's lines are `dropped` before the input's.
void note_line_shift(line_map_t& map, uint64_t input_line, int64_t dropped);

// The input line of output line `line`; 0 where that is not known.
uint64_t input_line(const line_map_t& map, int64_t line);

}  // namespace smd_internal
