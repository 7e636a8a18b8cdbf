// The keyword scanner in AVX2 lanes, 32 bytes at a time, run only where
// the active kernel has AVX2. The loop is keyword_scan_generic.h's, built
// for AVX2 here alone, so that nothing shared is.
#include <bit>
#include <cstdint>

#include "lines/keyword_scan.h"

#if SMD_X86_64
#include <immintrin.h>

SMD_TARGET_REGION_AVX2_BEGIN
#include "lines/keyword_scan_generic.h"

namespace smd_internal {
namespace {

// The sum of all 32 bytes in one lane: the four 64-bit sums of eight added.
struct avx2_lanes {
    using vector = uint8_t __attribute__((vector_size(32)));
    static uint64_t mask(vector a) { return static_cast<uint32_t>(_mm256_movemask_epi8(__m256i(a))); }
    static uint64_t byte_sum(vector a)
    {
        __m256i sums = _mm256_sad_epu8(__m256i(a), _mm256_setzero_si256());
        __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) + static_cast<uint64_t>(_mm_extract_epi64(halves, 1));
    }
};

}  // namespace

const char* keyword_scan_avx2(const char*& p, const char* end, unsigned& start, uint64_t& count, const char*& taken)
{
    return scan_in_lanes<avx2_lanes>(p, end, start, count, taken);
}

}  // namespace smd_internal
SMD_TARGET_REGION_END
#endif
