// A vertex's links read in AVX-512 lanes, run only where the active kernel
// has the AVX-512 line kernel's instructions. See bone_ids.h.
#include "skeleton/bone_ids.h"

#if SMD_X86_64
#include <immintrin.h>

#include "numbers/digits.h"

namespace smd_internal {
namespace {

// The value of the id of `length` digits (1 to 8) at `digits`: of one or
// two digits from those two bytes, of more from 8 readable bytes.
inline int64_t id_value(const char* digits, unsigned length)
{
    if (length > 2)
        return digits_value(load_word(digits), length);
    uint16_t pair;
    std::memcpy(&pair, digits, sizeof pair);
    unsigned first = pair & 0x0fu, second = (pair >> 8) & 0x0fu;
    return length == 2 ? first * 10 + second : first;
}

}  // namespace

// The form exporters write: a space, COUNT (one or two digits), then COUNT
// times a space, an id of one to eight digits, a space and a weight of
// digits with at most one point and digits on both sides of it, then
// perhaps a space. The words by pdep (fast where AVX-512 runs): the copy
// and the reading take the text in one load from the input (the output was
// just written, and a wide load of it would wait for those writes).
SMD_TARGET_AVX512_LANES bool pair_common_links_avx512(const bone_map_t& map, const char* text, size_t size,
                                                      char* out, id_replacements_t& replace, uint64_t* missing)
{
    const uint64_t valid = (UINT64_C(2) << (size - 1)) - 1;
    const __m512i bytes = _mm512_maskz_loadu_epi8(valid, text);
    _mm512_storeu_si512(out, bytes);
    const uint64_t space = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' '));
    const uint64_t digit =
        _mm512_mask_cmple_epu8_mask(valid, _mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    const uint64_t point = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('.'));
    const uint64_t word = valid & ~space;
    const uint64_t starts = word & ~(word << 1);
    const uint64_t after = (word << 1) & ~word;  // the byte after each word
    // Words 1, 3, ... are the ids; 2, 4, ... the weights, whose bytes run
    // from their starts up to the bytes after them.
    const uint64_t ids = _pdep_u64(UINT64_C(0xaaaaaaaaaaaaaaaa), starts);
    constexpr uint64_t weight_ranks = UINT64_C(0x5555555555555554);
    const uint64_t weights = _pdep_u64(weight_ranks, after) - _pdep_u64(weight_ranks, starts);
    // Only spaces, digits and points; a space first, single spaces; points
    // in the weights only, digits beside them, no second point after a
    // point and its digits.
    const bool odd = ((space | digit | point) != valid) | ((space & 1) == 0) | ((space & (space >> 1)) != 0) |
                     ((point & ~weights) != 0) | ((((point << 1) | (point >> 1)) & ~digit) != 0) |
                     (((digit + (point << 1)) & point) != 0);
    const auto count_size = static_cast<unsigned>(_tzcnt_u64(after)) - 1;
    const auto words = static_cast<unsigned>(_mm_popcnt_u64(starts));
    if (odd || count_size > 2 || words != 1 + 2 * static_cast<unsigned>(id_value(text + 1, count_size)))
        return false;
    // Ids of one or two digits, all at once: most name bones that are their
    // own pairs, and then nothing changes.
    const uint64_t id_bytes = _pdep_u64(UINT64_C(0xaaaaaaaaaaaaaaaa), after) - ids;
    if ((id_bytes & ~(ids | ids << 1)) == 0) {
        // In byte lanes, in id order: a digit's value shifted in 16-bit
        // lanes stays in its byte (9 << 3 is 72).
        const __m512i zero = _mm512_set1_epi8('0');
        __m512i first = _mm512_sub_epi8(_mm512_maskz_compress_epi8(ids, bytes), zero);
        __m512i second = _mm512_maskz_compress_epi8(ids << 1, bytes);  // a digit, or the space after the id
        __m512i tens = _mm512_add_epi8(_mm512_slli_epi16(first, 3), _mm512_slli_epi16(first, 1));
        __m512i value = _mm512_mask_add_epi8(first, _mm512_cmpge_epu8_mask(second, zero), tens,
                                             _mm512_sub_epi8(second, zero));
        __m512i kept = _mm512_permutex2var_epi8(_mm512_loadu_si512(map.kept), value,
                                                _mm512_loadu_si512(map.kept + 64));
        const uint64_t links = (words - 1) / 2;
        if (_mm512_mask_testn_epi8_mask((UINT64_C(1) << links) - 1, kept, kept) == 0)
            return true;
    }
    for (uint64_t left = ids; left != 0; left &= left - 1) {
        auto begin = static_cast<unsigned>(_tzcnt_u64(left));
        auto length = static_cast<unsigned>(_tzcnt_u64(after >> begin));
        if (length > 8) {
            replace.count = 0;
            return false;  // nine digits: read by the words
        }
        // Its digits from the input where 8 bytes are there, else from the copy.
        const char* digits = begin + 8 <= size ? text + begin : out + begin;
        replace.take(map, span_t{begin, begin + length}, id_value(digits, length), missing);
    }
    return true;
}

}  // namespace smd_internal
#endif
