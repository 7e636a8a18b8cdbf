// The keyword scanner's loop in byte lanes, written once for every width
// with the compiler's vector types: a file that includes this gives the
// lanes' two operations its processor has no operator for and is built for
// that processor (keyword_scan_sse2.cpp, keyword_scan_avx2.cpp). A type
// `lanes` gives `vector` (unsigned bytes, `width` of them), `mask` (a bit a
// byte, from its top bit) and `byte_sum` (of every byte, unsigned).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "lines/keyword_scan.h"

namespace smd_internal {
namespace {

template <typename lanes>
const char* scan_in_lanes(const char*& p, const char* end, unsigned& start, uint64_t& count, const char*& taken)
{
    using vector = typename lanes::vector;
    constexpr int width = sizeof(vector);
    // Line ends counted in byte lanes (a compare gives all ones, -1),
    // summed before a lane can overflow.
    vector counts = {};
    int counted = 0;
    for (; end - p >= width; p += width) {
        vector bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        vector is_end = bytes == '\n';
        uint64_t ends = lanes::mask(is_end);
        uint64_t starts = (start | ends << 1) & (~uint64_t{0} >> (64 - width));
        start = static_cast<unsigned>(ends >> (width - 1));
        // A line may start a keyword line where its first byte is a blank
        // (\t to \r, or the space) or e, n, s, t, v.
        vector may = (bytes - '\t' <= 4) | (bytes == ' ') | (bytes == 'e') | (bytes == 'n') | (bytes == 's') |
                     (bytes == 't') | (bytes == 'v');
        for (uint64_t hits = starts & lanes::mask(may); hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(std::countr_zero(hits));
            if (keyword_line_at(p + at, end)) {
                count += lanes::byte_sum(counts) + static_cast<uint64_t>(std::popcount(ends & ((uint64_t{1} << at) - 1)));
                return p + at;
            }
        }
        counts -= is_end;
        if (++counted == 255) {
            count += lanes::byte_sum(counts);
            counts = vector{};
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
