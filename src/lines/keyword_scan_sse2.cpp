// The keyword scanner in SSE2 lanes, 16 bytes at a time: every x86-64
// processor has them.
#include "lines/keyword_scan.h"

#if SMD_X86_64
#include <emmintrin.h>

#include "lines/keyword_scan_generic.h"

namespace smd_internal {
namespace {

struct sse2_lanes {
    using vector = uint8_t __attribute__((vector_size(16)));
    static uint64_t mask(vector a) { return static_cast<uint32_t>(_mm_movemask_epi8(__m128i(a))); }
    static uint64_t byte_sum(vector a)
    {
        __m128i sums = _mm_sad_epu8(__m128i(a), _mm_setzero_si128());
        return static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) + static_cast<uint64_t>(_mm_extract_epi16(sums, 4));
    }
};

}  // namespace

const char* keyword_scan_sse2(const char*& p, const char* end, unsigned& start, uint64_t& count, const char*& taken)
{
    return scan_in_lanes<sse2_lanes>(p, end, start, count, taken);
}

}  // namespace smd_internal
#endif
