// The line kernel in AVX2 lanes: a vertex line's first 128 bytes as four
// byte masks (movemask), the fields walked by their lowest set bits, each
// field's digits loaded around its point, and the certificate of
// format.cpp (see certify) for eight fields in eight 32-bit lanes, as in
// lanes_avx512.cpp. The text is put together field by field, by pshufb and
// a table for each count of leading zeros and sign. No pdep or pext: they
// are slow on some AVX2 processors.
#include "numbers/lanes_avx2.h"

#include <cstring>

#include "numbers/cpu.h"
#include "numbers/digits.h"
#include "numbers/digits_avx2.h"

#if SMD_LANES_AVX2
#include <immintrin.h>

namespace smd_internal {
namespace {

// Bit i for byte i of the window.
__extension__ typedef unsigned __int128 bits128;

inline bits128 join(uint64_t low, uint64_t high) { return low | static_cast<bits128>(high) << 64; }

inline unsigned lowest(bits128 bits)
{
    uint64_t low = static_cast<uint64_t>(bits);
    return low ? static_cast<unsigned>(__builtin_ctzll(low))
               : 64 + static_cast<unsigned>(__builtin_ctzll(static_cast<uint64_t>(bits >> 64)));
}

inline bits128 below(unsigned at) { return at >= 128 ? ~static_cast<bits128>(0) : (static_cast<bits128>(1) << at) - 1; }

struct masks_t {
    uint64_t blank, digit, point, minus;
};

SMD_TARGET_AVX2 inline uint64_t bits_of(__m256i is, unsigned shift)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(is))) << shift;
}

SMD_TARGET_AVX2 inline void add_masks(__m256i bytes, unsigned shift, masks_t* masks)
{
    // White space as isspace sees it in the C locale: ' ' and \t to \r.
    __m256i control = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
    __m256i blank = _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')),
                                    _mm256_cmpeq_epi8(_mm256_min_epu8(control, _mm256_set1_epi8(4)), control));
    __m256i number = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
    masks->blank |= bits_of(blank, shift);
    masks->digit |= bits_of(_mm256_cmpeq_epi8(_mm256_min_epu8(number, _mm256_set1_epi8(9)), number), shift);
    masks->point |= bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('.')), shift);
    masks->minus |= bits_of(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')), shift);
}

// The digit layout of one field: the whole part's digits right-aligned in
// bytes 0 to 7 (each byte's rank counted from the point outwards) and the
// decimals left-aligned from byte 8.
alignas(16) constexpr int8_t digit_rank[16] = {7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7};

SMD_TARGET_AVX2 inline __m128i field_digits(const char* point, unsigned whole_digits, unsigned decimals)
{
    // Bytes past the field's digits are read and masked out.
    __m128i bytes = _mm_set_epi64x(static_cast<long long>(load_word(point + 1)),
                                   static_cast<long long>(load_word(point - 8)));
    __m128i count = _mm_set_epi64x(static_cast<long long>(decimals * UINT64_C(0x0101010101010101)),
                                   static_cast<long long>(whole_digits * UINT64_C(0x0101010101010101)));
    __m128i present = _mm_cmpgt_epi8(count, _mm_load_si128(reinterpret_cast<const __m128i*>(digit_rank)));
    return _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), present);
}

// The text of one field from its eight digits (four whole, four decimals,
// first digit first) and marks: bytes 8 to 10 of the source are ' ', '-'
// and '.'. One layout for each count of leading zeros dropped (0 to 3) and
// sign; bytes past the field are zero.
struct layout_t {
    alignas(16) uint8_t index[16];
    uint32_t size;
};

constexpr layout_t layout_of(unsigned zeros, bool negative)
{
    layout_t layout{};
    for (uint8_t& byte : layout.index)
        byte = 0x80;
    unsigned at = 0;
    layout.index[at++] = 8;
    if (negative)
        layout.index[at++] = 9;
    for (unsigned d = zeros; d < 4; ++d)
        layout.index[at++] = static_cast<uint8_t>(d);
    layout.index[at++] = 10;
    for (unsigned d = 4; d < 8; ++d)
        layout.index[at++] = static_cast<uint8_t>(d);
    layout.size = at;
    return layout;
}

constexpr layout_t layouts[8] = {layout_of(0, false), layout_of(1, false), layout_of(2, false), layout_of(3, false),
                                 layout_of(0, true),  layout_of(1, true),  layout_of(2, true),  layout_of(3, true)};

// Four fields' eight digit values each (64-bit lanes, first digit first),
// from their scaled values below 10^8.
SMD_TARGET_AVX2 inline __m256i digits_of(__m256i scaled)
{
    // Q / 10^4 by a multiply: exact below 3 * 10^10.
    __m256i whole = _mm256_srli_epi64(_mm256_mul_epu32(scaled, _mm256_set1_epi64x(3518437209)), 45);
    __m256i decimals = _mm256_sub_epi64(scaled, _mm256_mul_epu32(whole, _mm256_set1_epi64x(10000)));
    // Both below 10^4, as two pairs of digits each, in 16-bit lanes: x / 100
    // is x * 5243 >> 19.
    __m256i parts = _mm256_or_si256(whole, _mm256_slli_epi64(decimals, 32));
    __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(parts, _mm256_set1_epi16(5243)), 3);
    return pair_digits_avx2(_mm256_or_si256(
        hundreds, _mm256_slli_epi32(_mm256_sub_epi16(parts, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100))), 16)));
}

}  // namespace

SMD_TARGET_AVX2 bool classify_in_lanes_avx2(const char* line, size_t size, vertex_fields_t* fields)
{
    // The window's bytes straight from the line, whole 4-byte words by
    // masked loads (which read nothing masked out), the last 1 to 3 bytes
    // from the word ending at the line's end; zeros after.
    size_t length = size < 128 ? size : 128;
    unsigned words = static_cast<unsigned>(length / 4), left = static_cast<unsigned>(length % 4);
    uint32_t last_word = 0;
    if (left != 0) {
        if (length >= 4) {
            std::memcpy(&last_word, line + length - 4, 4);
            last_word >>= 8 * (4 - left);
        } else {
            for (unsigned i = 0; i < left; ++i)
                last_word |= static_cast<uint32_t>(static_cast<uint8_t>(line[i])) << 8 * i;
        }
    }
    const __m256i word_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i bytes[4];
    for (unsigned r = 0; r < 4; ++r) {
        __m256i index = _mm256_add_epi32(word_index, _mm256_set1_epi32(static_cast<int>(8 * r)));
        __m256i whole = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(words)), index);
        __m256i loaded = _mm256_maskload_epi32(reinterpret_cast<const int*>(line + 32 * r), whole);
        bytes[r] = _mm256_blendv_epi8(loaded, _mm256_set1_epi32(static_cast<int>(last_word)),
                                      _mm256_cmpeq_epi32(_mm256_set1_epi32(static_cast<int>(words)), index));
    }
    // A copy with 16 zero bytes before and after it, so that every field's
    // digits are read around its point without a check.
    constexpr unsigned margin = 16;
    alignas(32) char window[margin + 128 + margin];
    _mm_store_si128(reinterpret_cast<__m128i*>(window), _mm_setzero_si128());
    for (unsigned r = 0; r < 4; ++r)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + margin + 32 * r), bytes[r]);
    _mm_store_si128(reinterpret_cast<__m128i*>(window + margin + 128), _mm_setzero_si128());
    const char* text_at = window + margin;
    masks_t low{}, high{};
    add_masks(bytes[0], 0, &low);
    add_masks(bytes[1], 32, &low);
    add_masks(bytes[2], 0, &high);
    add_masks(bytes[3], 32, &high);
    // Past the line's end counts as blank.
    bits128 text = ~join(low.blank, high.blank) & below(static_cast<unsigned>(length));
    bits128 starts = text & ~(text << 1);
    bits128 ends = (text << 1) & ~text;  // the blank after each field
    uint32_t begin[9], end[9];
    for (unsigned k = 0; k < 9; ++k) {
        if (!ends)
            return false;  // fewer than nine fields end inside the window
        begin[k] = lowest(starts);
        end[k] = lowest(ends);
        starts &= starts - 1;
        ends &= ends - 1;
    }
    bits128 inside = below(end[8]);  // the nine fields and the blanks between
    bits128 digit = join(low.digit, high.digit);
    bits128 point = join(low.point, high.point) & inside;
    bits128 minus = join(low.minus, high.minus) & inside;
    bits128 first = text & ~(text << 1);
    // Digits, points between digits, a minus before a field's first digit.
    bits128 odd = (text & inside & ~(digit | point | minus)) | (minus & ~first) | (minus & ~(digit >> 1)) |
                  (point & ~(digit << 1)) | (point & ~(digit >> 1));
    if (odd)
        return false;
    // The points in order against the fields' ends: at most one a field.
    uint32_t point_at[9], whole_digits[9], decimals[9];
    uint32_t negative = 0;
    unsigned next_point = point ? lowest(point) : 128;
    for (unsigned k = 0; k < 9; ++k) {
        bool own = next_point < end[k];
        point_at[k] = own ? next_point : end[k];
        if (own) {
            point &= point - 1;
            next_point = point ? lowest(point) : 128;
            if (next_point < end[k] || k == 0)
                return false;  // two points, or a point in the bone
        }
        uint32_t sign = static_cast<uint32_t>(line[begin[k]] == '-');
        negative |= sign << k;
        whole_digits[k] = point_at[k] - begin[k] - sign;
        decimals[k] = own ? end[k] - point_at[k] - 1 : 0;
        if (whole_digits[k] > 8 || decimals[k] > 8)
            return false;
    }
    std::memcpy(fields->begin, begin, sizeof begin);
    std::memcpy(fields->end, end, sizeof end);
    unsigned bone_at = begin[0] + (negative & 1);
    int32_t bone = static_cast<int32_t>(digits_value(load_word(text_at + bone_at), end[0] - bone_at));
    fields->bone = negative & 1 ? -bone : bone;
    fields->plain = 0x1fe;
    fields->converted = false;
    fields->negative = negative & 0x1fe;
    fields->certified = 0;

    // Each field's digits as 4-digit groups in four 32-bit lanes: the whole
    // part's high and low four, the first four decimals, the next four.
    // Register r holds fields r + 1 and r + 5, so that the groups come out
    // of the transpose below in the fields' order.
    // Read from the line where the 8 bytes on each side of the point are
    // inside it, from the zero-margined copy elsewhere.
    auto around = [&](unsigned k) {
        return point_at[k] >= 8 && point_at[k] + 9 <= size ? line + point_at[k] : text_at + point_at[k];
    };
    __m256i groups[4];
    for (unsigned r = 0; r < 4; ++r) {
        unsigned a = r + 1, b = r + 5;
        __m256i digit_values =
            _mm256_inserti128_si256(_mm256_castsi128_si256(field_digits(around(a), whole_digits[a], decimals[a])),
                                    field_digits(around(b), whole_digits[b], decimals[b]), 1);
        __m256i pairs = _mm256_maddubs_epi16(digit_values, _mm256_set1_epi16(0x010a));
        groups[r] = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
    }
    __m256i low_pairs = _mm256_unpacklo_epi32(groups[0], groups[1]);
    __m256i low_pairs2 = _mm256_unpacklo_epi32(groups[2], groups[3]);
    __m256i high_pairs = _mm256_unpackhi_epi32(groups[0], groups[1]);
    __m256i high_pairs2 = _mm256_unpackhi_epi32(groups[2], groups[3]);
    const __m256i ten_thousand = _mm256_set1_epi32(10000);
    __m256i whole = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_unpacklo_epi64(low_pairs, low_pairs2), ten_thousand),
                                     _mm256_unpackhi_epi64(low_pairs, low_pairs2));
    __m256i four = _mm256_unpacklo_epi64(high_pairs, high_pairs2);  // the first four decimals
    __m256i rest = _mm256_unpackhi_epi64(high_pairs, high_pairs2);  // the next four: R in units of 10^-8
    // The certificate with k' = 8 for every field, as in lanes_avx512.cpp.
    // H = 5000.
    const __m256i half = _mm256_set1_epi32(5000);
    __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(rest, half));
    // 10^8 >> (24 - floor(log2 W)) for 1 <= W < 2^24, floor(log2 W) being
    // the exponent of W's float (exact there); floor(N / 2^24) for W = 0.
    __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(whole)), 23);
    __m256i whole_bound =
        _mm256_srlv_epi32(_mm256_set1_epi32(100000000), _mm256_sub_epi32(_mm256_set1_epi32(127 + 24), exponent));
    __m256i fraction = _mm256_add_epi32(_mm256_mullo_epi32(four, ten_thousand), rest);
    __m256i bound = _mm256_blendv_epi8(whole_bound, _mm256_srli_epi32(fraction, 24),
                                       _mm256_cmpeq_epi32(whole, _mm256_setzero_si256()));
    // All below 2^31: the signed comparisons are the unsigned ones.
    __m256i passed = _mm256_and_si256(_mm256_cmpgt_epi32(distance, bound),
                                      _mm256_cmpgt_epi32(_mm256_set1_epi32(1 << 24), whole));
    uint32_t certified = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(passed)));
    __m256i up = _mm256_srli_epi32(_mm256_sub_epi32(half, rest), 31);  // past the midpoint
    __m256i scaled = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(whole, ten_thousand), four), up);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fields->scaled), scaled);
    fields->certified = certified << 1 | 1;
    return true;
}

SMD_TARGET_AVX2 char* put_certified_avx2(const vertex_fields_t& fields, uint32_t negate, char* out)
{
    __m256i scaled = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fields.scaled));
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(scaled, _mm256_set1_epi32(100000000 - 1))))
        return nullptr;  // all certified fields are below 2^31
    alignas(32) uint64_t digit_words[8];
    __m256i first = digits_of(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(scaled)));
    __m256i second = digits_of(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(scaled, 1)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(digit_words), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(digit_words + 4), second);
    // The whole part's leading zeros go, its last digit stays.
    uint64_t nonzero =
        static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(first, _mm256_setzero_si256()))) |
        static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(_mm256_cmpeq_epi8(second, _mm256_setzero_si256()))))
            << 32;
    uint32_t signs = (fields.negative ^ negate) >> 1;
    const __m128i marks = _mm_set_epi64x(0x2e2d20, 0);  // ' ', '-', '.' in bytes 8 to 10
    for (unsigned f = 0; f < 8; ++f) {
        unsigned zeros = static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(nonzero >> (8 * f)) | 8));
        const layout_t& layout = layouts[zeros + 4 * ((signs >> f) & 1)];
        __m128i source = _mm_or_si128(_mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(digit_words + f)),
                                                   _mm_set_epi64x(0, 0x3030303030303030)),
                                      marks);
        __m128i text = _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(layout.index)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
        out += layout.size;
    }
    return out;
}

}  // namespace smd_internal

#endif
