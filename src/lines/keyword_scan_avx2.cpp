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

struct avx2_lanes {
    using vector = __m256i;
    static constexpr int width = 32;
    static vector load(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static vector splat(char c) { return _mm256_set1_epi8(c); }
    static vector equal(vector a, vector b) { return _mm256_cmpeq_epi8(a, b); }
    static vector below_or_equal(vector a, vector b) { return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a); }
    static vector minus(vector a, vector b) { return _mm256_sub_epi8(a, b); }
    static vector either(vector a, vector b) { return _mm256_or_si256(a, b); }
    static uint64_t mask(vector a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
    static uint64_t byte_sum(vector a)
    {
        __m256i sums = _mm256_sad_epu8(a, _mm256_setzero_si256());
        return static_cast<uint64_t>(_mm256_extract_epi64(sums, 0)) + static_cast<uint64_t>(_mm256_extract_epi64(sums, 1)) +
               static_cast<uint64_t>(_mm256_extract_epi64(sums, 2)) + static_cast<uint64_t>(_mm256_extract_epi64(sums, 3));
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
