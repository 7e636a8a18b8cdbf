// The keyword scanner's loop in byte lanes, written once for every width:
// a file that includes this gives the lanes' operations for its processor
// and is built for it (keyword_scan_sse2.cpp, keyword_scan_avx2.cpp). The
// operations, of a type `lanes`: `vector`, `width` (bytes), `load`,
// `splat`, `equal` and `below_or_equal` (of unsigned bytes: all ones where
// they hold), `minus`, `either`, `mask` (a bit a byte, from its top bit)
// and `byte_sum` (of every byte, unsigned).
#pragma once

#include <bit>
#include <cstdint>

#include "lines/keyword_scan.h"

namespace smd_internal {
namespace {

template <typename lanes>
const char* scan_in_lanes(const char*& p, const char* end, unsigned& start, uint64_t& count, const char*& taken)
{
    using vector = typename lanes::vector;
    constexpr int width = lanes::width;
    const vector newline = lanes::splat('\n'), tab = lanes::splat('\t'), four = lanes::splat(4);
    const vector space = lanes::splat(' '), e = lanes::splat('e'), n = lanes::splat('n');
    const vector s = lanes::splat('s'), t = lanes::splat('t'), v = lanes::splat('v');
    // Line ends counted in byte lanes (an equal gives -1), summed before a
    // lane can overflow.
    vector counts = lanes::splat(0);
    int counted = 0;
    for (; end - p >= width; p += width) {
        vector bytes = lanes::load(p);
        vector is_end = lanes::equal(bytes, newline);
        uint64_t ends = lanes::mask(is_end);
        uint64_t starts = (start | ends << 1) & (~uint64_t{0} >> (64 - width));
        start = static_cast<unsigned>(ends >> (width - 1));
        // A line may start a keyword line where its first byte is a blank
        // (\t to \r as 0 to 4 past the tab, or the space) or e, n, s, t, v.
        vector may = lanes::below_or_equal(lanes::minus(bytes, tab), four);
        may = lanes::either(may, lanes::either(lanes::equal(bytes, space), lanes::equal(bytes, e)));
        may = lanes::either(may, lanes::either(lanes::equal(bytes, n), lanes::equal(bytes, s)));
        may = lanes::either(may, lanes::either(lanes::equal(bytes, t), lanes::equal(bytes, v)));
        for (uint64_t hits = starts & lanes::mask(may); hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(std::countr_zero(hits));
            if (keyword_line_at(p + at, end)) {
                count += lanes::byte_sum(counts) + static_cast<uint64_t>(std::popcount(ends & ((uint64_t{1} << at) - 1)));
                return p + at;
            }
        }
        counts = lanes::minus(counts, is_end);
        if (++counted == 255) {
            count += lanes::byte_sum(counts);
            counts = lanes::splat(0);
            counted = 0;
        }
        if (ends != 0)
            taken = p + 64 - std::countl_zero(ends);
    }
    count += lanes::byte_sum(counts);
    return nullptr;
}

}  // namespace
}  // namespace smd_internal
