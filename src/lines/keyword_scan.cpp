// The keyword scanner: most of a model is lines that pass as they are up
// to the next keyword line. See lines_before_keyword in blocks.h.
#include <bit>
#include <cstring>
#include <string_view>

#include "lines/blocks.h"
#include "numbers/cpu.h"

#if SMD_X86_64
#include <immintrin.h>
#endif

namespace smd_internal {

namespace {

// Whether the whole line at `line` (its end found before `end`) is a
// keyword line; false too when it has no line end there.
bool keyword_line_at(const char* line, const char* end)
{
    auto* newline = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (!newline)
        return true;  // not whole: not taken here
    size_t text = static_cast<size_t>(newline - line);
    if (text > 0 && line[text - 1] == '\r')
        --text;
    block_t block;
    return keyword_line(line, text, &block);
}

#if SMD_X86_64
SMD_TARGET_AVX2 uint64_t lane_sum(__m256i counts)
{
    __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) + static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) + static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
}

// copied_lines' loop, 32 bytes at a time where AVX2 runs: moves `p`,
// `start`, `count` and `taken` on as that loop does, and returns the
// keyword line it stops at (null when it stops at none).
SMD_TARGET_AVX2 const char* copied_lines_avx2(const char*& p, const char* end, unsigned& start, uint64_t& count,
                                              const char*& taken)
{
    const __m256i newline = _mm256_set1_epi8('\n'), tab = _mm256_set1_epi8('\t'), four = _mm256_set1_epi8(4);
    const __m256i space = _mm256_set1_epi8(' '), e = _mm256_set1_epi8('e'), n = _mm256_set1_epi8('n');
    const __m256i s = _mm256_set1_epi8('s'), t = _mm256_set1_epi8('t'), v = _mm256_set1_epi8('v');
    __m256i counts = _mm256_setzero_si256();
    int counted = 0;
    for (; end - p >= 32; p += 32) {
        __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i is_end = _mm256_cmpeq_epi8(bytes, newline);
        auto ends = static_cast<uint32_t>(_mm256_movemask_epi8(is_end));
        uint32_t starts = start | ends << 1;
        start = ends >> 31;
        __m256i control = _mm256_sub_epi8(bytes, tab);
        __m256i may = _mm256_cmpeq_epi8(_mm256_min_epu8(control, four), control);
        may = _mm256_or_si256(may, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, space), _mm256_cmpeq_epi8(bytes, e)));
        may = _mm256_or_si256(may, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, n), _mm256_cmpeq_epi8(bytes, s)));
        may = _mm256_or_si256(may, _mm256_or_si256(_mm256_cmpeq_epi8(bytes, t), _mm256_cmpeq_epi8(bytes, v)));
        for (uint32_t hits = starts & static_cast<uint32_t>(_mm256_movemask_epi8(may)); hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(std::countr_zero(hits));
            if (keyword_line_at(p + at, end)) {
                count += lane_sum(counts) + static_cast<unsigned>(std::popcount(ends & ((1u << at) - 1)));
                return p + at;
            }
        }
        counts = _mm256_sub_epi8(counts, is_end);
        if (++counted == 255) {
            count += lane_sum(counts);
            counts = _mm256_setzero_si256();
            counted = 0;
        }
        if (ends != 0)
            taken = p + 32 - std::countl_zero(ends);
    }
    count += lane_sum(counts);
    return nullptr;
}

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

// copied_lines_avx2's loop 64 bytes at a time where the AVX-512 line kernel
// runs (a byte permute finds the lines to look at closely), with the same
// contract.
SMD_TARGET_AVX512_LANES const char* copied_lines_avx512(const char*& p, const char* end, unsigned& start,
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
#endif

}  // namespace

const char* lines_before_keyword(const char* from, const char* end, bool line_start, uint64_t* lines)
{
    const char* p = from;
    const char* taken = from;  // the end of the last whole line passed
    uint64_t count = 0;
    unsigned start = line_start;  // a line starts at p
#if SMD_X86_64
    const __m128i newline = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8(4);
    const __m128i space = _mm_set1_epi8(' '), e = _mm_set1_epi8('e'), n = _mm_set1_epi8('n');
    const __m128i s = _mm_set1_epi8('s'), t = _mm_set1_epi8('t'), v = _mm_set1_epi8('v');
    static const bool avx2 = cpu_features().avx2, avx512 = cpu_features().avx512_lanes;
    if (avx512) {
        if (const char* keyword = copied_lines_avx512(p, end, start, count, taken)) {
            *lines = count;
            return keyword;
        }
    }
    if (avx2) {
        if (const char* keyword = copied_lines_avx2(p, end, start, count, taken)) {
            *lines = count;
            return keyword;
        }
    }
    // Line ends counted in byte lanes (a compare gives -1), summed before
    // a lane can overflow.
    __m128i counts = _mm_setzero_si128();
    int counted = 0;
    auto sum_counts = [&] {
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_extract_epi16(sums, 4));
        counts = _mm_setzero_si128();
        counted = 0;
    };
    for (; end - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i is_end = _mm_cmpeq_epi8(bytes, newline);
        auto ends = static_cast<unsigned>(_mm_movemask_epi8(is_end));
        unsigned starts = start | (ends << 1 & 0xffff);
        start = ends >> 15;
        __m128i control = _mm_sub_epi8(bytes, tab);  // \t to \r as 0 to 4
        __m128i may = _mm_cmpeq_epi8(_mm_min_epu8(control, four), control);
        may = _mm_or_si128(may, _mm_or_si128(_mm_cmpeq_epi8(bytes, space), _mm_cmpeq_epi8(bytes, e)));
        may = _mm_or_si128(may, _mm_or_si128(_mm_cmpeq_epi8(bytes, n), _mm_cmpeq_epi8(bytes, s)));
        may = _mm_or_si128(may, _mm_or_si128(_mm_cmpeq_epi8(bytes, t), _mm_cmpeq_epi8(bytes, v)));
        for (unsigned hits = starts & static_cast<unsigned>(_mm_movemask_epi8(may)); hits != 0; hits &= hits - 1) {
            auto at = static_cast<unsigned>(std::countr_zero(hits));
            if (keyword_line_at(p + at, end)) {
                sum_counts();
                *lines = count + static_cast<unsigned>(std::popcount(ends & ((1u << at) - 1)));
                return p + at;
            }
        }
        counts = _mm_sub_epi8(counts, is_end);
        if (++counted == 255)
            sum_counts();
        if (ends != 0)
            taken = p + 16 - std::countl_zero(ends << 16);
    }
    sum_counts();
#endif
    if (!start) {
        // The rest of a line begun before: taken with its line end.
        auto* line_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!line_end) {
            *lines = count;
            return taken;
        }
        p = taken = line_end + 1;
        ++count;
    }
    while (p < end && !keyword_line_at(p, end)) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))) + 1;
        taken = p;
        ++count;
    }
    *lines = count;
    return taken;
}

}  // namespace smd_internal
