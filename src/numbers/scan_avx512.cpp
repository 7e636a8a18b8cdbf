// The whole-line classifier with AVX-512BW, run only where cpu_features()
// finds it: masked loads take the line without copying it byte by byte, and
// each compare gives its 64 mask bits directly. Enabled per function, like
// the AVX2 one.
#include "numbers/cpu.h"
#include "numbers/scan_window.h"

#if SMD_X86_64
#include <immintrin.h>

SMD_TARGET_AVX512 void window_avx512(const char* line, size_t size, char* window, line_masks_t* masks)
{
    // Masked loads: no byte past the line is read, and the window is filled
    // with whole-register stores that the field loads can be served from.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(window - 16), _mm_setzero_si128());
    for (unsigned half = 0; half < 2; ++half) {
        size_t from = 64 * half;
        size_t count = size > from ? size - from : 0;
        __mmask64 take = count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
        __m512i bytes = _mm512_maskz_loadu_epi8(take, line + (count ? from : 0));
        _mm512_storeu_si512(window + from, bytes);
        masks->blank[half] = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
                             _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4));
        masks->digit[half] = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
        masks->dot[half] = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('.'));
        masks->minus[half] = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(window + 128), _mm_setzero_si128());
    masks->blank[2] = masks->digit[2] = masks->dot[2] = masks->minus[2] = 0;
}

#endif
