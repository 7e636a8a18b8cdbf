// The keyword scanner in AVX-512 lanes, 64 bytes at a time, run only where
// the active kernel has the AVX-512 line kernel's instructions: a byte
// permute finds the lines to look at closely.
#include "lines/keyword_scan.h"

#if SMD_X86_64
#include <string_view>

#include <immintrin.h>

namespace smd_internal {
namespace {

// Byte b may start a keyword line where this holds b at b & 63: \t to \r,
// the space, e, n, s, t and v. Every other slot holds a byte of another
// slot, which no byte matches.
struct keyword_starts_t {
    alignas(64) uint8_t at[64];
};
constexpr keyword_starts_t keyword_starts = [] {
    keyword_starts_t table{};
    for (int i = 0; i < 64; ++i)
        table.at[i] = static_cast<uint8_t>(i ^ 32);
    for (char c : std::string_view("\t\n\v\f\r envst"))
        table.at[c & 63] = static_cast<uint8_t>(c);
    return table;
}();

}  // namespace

SMD_TARGET_AVX512_LANES const char* keyword_scan_avx512(const char*& p, const char* end, unsigned& start,
                                                        uint64_t& count, const char*& taken)
{
    const __m512i newline = _mm512_set1_epi8('\n');
    const __m512i may_start = _mm512_load_si512(keyword_starts.at);
    const char* first = p;
    uint64_t lines = 0;
    for (; end - p >= 64; p += 64) {
        __m512i bytes = _mm512_loadu_si512(p);
        uint64_t ends = _mm512_cmpeq_epi8_mask(bytes, newline);
        uint64_t starts = start | ends << 1;
        start = static_cast<unsigned>(ends >> 63);
        uint64_t may = _mm512_cmpeq_epi8_mask(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, bytes, may_start), bytes);
        for (uint64_t hits = starts & may; hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(_tzcnt_u64(hits));
            if (keyword_line_at(p + at, end)) {
                count += lines + static_cast<uint64_t>(_mm_popcnt_u64(ends & ((uint64_t{1} << at) - 1)));
                return p + at;
            }
        }
        lines += static_cast<uint64_t>(_mm_popcnt_u64(ends));
    }
    count += lines;
    if (lines > 0) {
        const char* line_end = p;
        while (line_end > first && line_end[-1] != '\n')
            --line_end;
        taken = line_end;
    }
    return nullptr;
}

}  // namespace smd_internal
#endif
