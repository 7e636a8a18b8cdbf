// The line kernel in AVX-512 lanes: a vertex line's first 128 bytes in two
// registers, every field found, checked and converted at once, the
// certificate of format.cpp (see certify) in eight 32-bit lanes, and the
// output text put together by one byte permute and one compress a half.
// Enabled per function (SMD_TARGET_AVX512_LANES), so that nothing shared is
// ever built for AVX-512.
#include "numbers/lanes_avx512.h"

#include <cmath>
#include <cstring>

#include "numbers/cpu.h"
#include "numbers/digits.h"

#if SMD_LANES_AVX512
// GCC 12's AVX-512 intrinsics, enabled per function, pass an undefined
// register through their unmasked forms and warn about it there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace smd_internal {
namespace {

// Bit i for byte i of the window.
__extension__ typedef unsigned __int128 bits128;

struct byte_table_t {
    alignas(64) uint8_t bytes[64];
};

template <typename F>
constexpr byte_table_t table_of(F byte)
{
    byte_table_t table{};
    for (int i = 0; i < 64; ++i)
        table.bytes[i] = static_cast<uint8_t>(byte(i));
    return table;
}

constexpr byte_table_t byte_index = table_of([](int i) { return i; });
constexpr byte_table_t even_bytes = table_of([](int i) { return 2 * i % 64; });
constexpr byte_table_t odd_bytes = table_of([](int i) { return (2 * i + 1) % 64; });
// The digit layout: four fields a register, a 16-byte lane each, the whole
// part's digits right-aligned in bytes 0 to 7 (the point's place is 8) and
// the decimals left-aligned from byte 8. Which field a byte holds, how far
// from the field's point it is read, and its rank among the digits of its
// side (from the point outwards).
constexpr byte_table_t first_fields = table_of([](int i) { return 1 + i / 16; });
constexpr byte_table_t last_fields = table_of([](int i) { return 5 + i / 16; });
constexpr byte_table_t from_point = table_of([](int i) { return i % 16 < 8 ? i % 16 - 8 : i % 16 - 7; });
constexpr byte_table_t digit_rank = table_of([](int i) { return i % 16 < 8 ? 7 - i % 16 : i % 16 - 8; });

// The printed digits of the eight fields, eight bytes a field, least
// significant first (four decimals from the last, then the whole part's
// last four), from the digit layout: byte j of field f is byte 11 - j of
// the field's lane, in the first register for fields 0 to 3, else in the
// second.
constexpr byte_table_t printed_digits = table_of([](int i) { return 16 * (i / 8) + 11 - i % 8; });

// The text layout: the written field f in a 16-byte lane, from the printed
// digits (bytes 8f to 8f + 7, least significant first) and the marks (byte
// f: its sign or 0, 8: the blank, 9: the point, 10: 0). Zero bytes are
// dropped afterwards.
constexpr uint8_t marks = 64;
constexpr byte_table_t text_layout(int first)
{
    return table_of([first](int i) {
        int f = first + i / 16, j = i % 16;
        return j == 0 ? marks + 8 : j == 1 ? marks + f : j < 6 ? 8 * f + 9 - j : j == 6 ? marks + 9 : j < 11 ? 8 * f + 10 - j : marks + 10;
    });
}
constexpr byte_table_t first_text = text_layout(0);
constexpr byte_table_t last_text = text_layout(4);
constexpr byte_table_t mark_bytes = table_of([](int i) { return i == 8 ? ' ' : i == 9 ? '.' : 0; });

SMD_TARGET_AVX512_LANES inline __m512i load(const byte_table_t& table)
{
    return _mm512_load_si512(reinterpret_cast<const void*>(table.bytes));
}

inline bits128 join(uint64_t low, uint64_t high) { return low | static_cast<bits128>(high) << 64; }

SMD_TARGET_AVX512_LANES inline uint64_t bit_count(bits128 bits)
{
    return static_cast<uint64_t>(_mm_popcnt_u64(static_cast<uint64_t>(bits)) + _mm_popcnt_u64(static_cast<uint64_t>(bits >> 64)));
}

SMD_TARGET_AVX512_LANES inline unsigned lowest(bits128 bits)
{
    uint64_t low = static_cast<uint64_t>(bits);
    return low ? static_cast<unsigned>(_tzcnt_u64(low)) : 64 + static_cast<unsigned>(_tzcnt_u64(static_cast<uint64_t>(bits >> 64)));
}

// The positions of the set bits, in order, one a byte (the first 64).
SMD_TARGET_AVX512_LANES inline __m512i positions(bits128 bits)
{
    __m512i index = load(byte_index);
    uint64_t low = static_cast<uint64_t>(bits);
    __m512i first = _mm512_maskz_compress_epi8(low, index);
    __m512i second = _mm512_maskz_compress_epi8(static_cast<uint64_t>(bits >> 64), _mm512_add_epi8(index, _mm512_set1_epi8(64)));
    unsigned count = static_cast<unsigned>(_mm_popcnt_u64(low));
    return _mm512_mask_expand_epi8(first, count < 64 ? ~UINT64_C(0) << count : 0, second);
}

// White space as isspace sees it in the C locale.
SMD_TARGET_AVX512_LANES inline uint64_t blanks(__m512i bytes)
{
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
           _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(5));
}

SMD_TARGET_AVX512_LANES inline uint64_t digits(__m512i bytes)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
}

SMD_TARGET_AVX512_LANES inline uint64_t bytes_of(__m512i bytes, char c)
{
    return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(c));
}

// Four fields' digit values in the digit layout, from the line's window.
SMD_TARGET_AVX512_LANES inline __m512i gathered_digits(const byte_table_t& fields, __m512i low, __m512i high,
                                                      __m512i point_at, __m512i whole_digits, __m512i decimals)
{
    __m512i field = load(fields);
    __m512i point = _mm512_permutexvar_epi8(field, point_at);
    __m512i count = _mm512_mask_blend_epi8(0xff00ff00ff00ff00, _mm512_permutexvar_epi8(field, whole_digits),
                                           _mm512_permutexvar_epi8(field, decimals));
    __mmask64 present = _mm512_cmplt_epu8_mask(load(digit_rank), count);
    __m512i bytes = _mm512_permutex2var_epi8(low, _mm512_add_epi8(point, load(from_point)), high);
    return _mm512_maskz_sub_epi8(present, bytes, _mm512_set1_epi8('0'));
}

// The digit values as 4-digit groups, four 32-bit lanes a field: the whole
// part's high and low four, the first four decimals, the next four.
SMD_TARGET_AVX512_LANES inline __m512i groups_of_four(__m512i digit_values)
{
    __m512i pairs = _mm512_maddubs_epi16(digit_values, _mm512_set1_epi16(0x010a));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
}

}  // namespace

SMD_TARGET_AVX512_LANES bool classify_in_lanes_avx512(const char* line, size_t size, vertex_fields_t* fields, bool values)
{
    // Most other lines (a material's name) end here: nine fields take 17
    // bytes, and the first is a digit, a minus or a blank.
    unsigned lead = size >= 17 ? static_cast<unsigned char>(line[0]) : 'x';
    if (lead - '0' > 9 && lead != '-' && lead != ' ' && lead - '\t' > 4)
        return false;
    size_t window = size < 128 ? size : 128;
    uint64_t valid_low = window >= 64 ? ~UINT64_C(0) : (UINT64_C(1) << window) - 1;
    uint64_t valid_high = window <= 64 ? 0 : window == 128 ? ~UINT64_C(0) : (UINT64_C(1) << (window - 64)) - 1;
    __m512i low = _mm512_maskz_loadu_epi8(valid_low, line);
    __m512i high = _mm512_maskz_loadu_epi8(valid_high, line + (valid_high ? 64 : 0));
    // Past the line's end counts as blank.
    bits128 text = ~join(blanks(low), blanks(high)) & join(valid_low, valid_high);
    bits128 starts = text & ~(text << 1);
    bits128 ends = (text << 1) & ~text;  // the blank after each field
    // The ninth field's end, from the bits (pdep puts a bit on the ninth
    // set one): 128 when there are fewer.
    uint64_t low_ends = static_cast<uint64_t>(ends);
    unsigned low_count = static_cast<unsigned>(_mm_popcnt_u64(low_ends));
    unsigned last = low_count > 8 ? static_cast<unsigned>(_tzcnt_u64(_pdep_u64(1u << 8, low_ends)))
                                  : 64 + static_cast<unsigned>(_tzcnt_u64(
                                             _pdep_u64(UINT64_C(1) << (8 - low_count), static_cast<uint64_t>(ends >> 64))));
    if (last >= 128)
        return false;
    bits128 inside = (static_cast<bits128>(1) << last) - 1;  // the nine fields and the blanks between
    bits128 digit = join(digits(low), digits(high));
    bits128 point = join(bytes_of(low, '.'), bytes_of(high, '.')) & inside;
    bits128 minus = join(bytes_of(low, '-'), bytes_of(high, '-')) & inside;
    // Digits, points and minus signs only; at most one point a field: the
    // byte after the digits that follow each point is the field's end,
    // unless a second point stands there. (Where the signs and points
    // stand is checked below, on the fields' lanes.)
    bits128 after_decimals = (digit + (point << 1)) & ~digit;
    if ((text & inside & ~(digit | point | minus)) | (after_decimals & point))
        return false;
    bits128 field_ends = ends & (inside | static_cast<bits128>(1) << last);
    // Each field's start and end, and its point or, where it has none, its
    // end. Starts and ends alternate: their positions in one compress, then
    // apart.
    __m512i bounds = positions(starts | ends);
    __m512i start_at = _mm512_permutexvar_epi8(load(even_bytes), bounds);
    __m512i end_at = _mm512_permutexvar_epi8(load(odd_bytes), bounds);
    __m512i point_at = positions(point | (field_ends & ~after_decimals));
    uint64_t negative = _mm512_mask_cmpeq_epi8_mask(0x1ff, _mm512_permutex2var_epi8(low, start_at, high), _mm512_set1_epi8('-'));
    __m512i whole_digits = _mm512_sub_epi8(point_at, _mm512_mask_add_epi8(start_at, negative, start_at, _mm512_set1_epi8(1)));
    __mmask64 has_point = _mm512_mask_cmpneq_epi8_mask(0x1ff, point_at, end_at);
    __m512i decimals = _mm512_subs_epu8(_mm512_sub_epi8(end_at, point_at), _mm512_set1_epi8(1));
    // Every minus starts a field, and digits stand before each field's
    // point (or end) and after its point; 1 to 8 a side; the bone is a
    // whole number.
    if (bit_count(minus) != static_cast<uint64_t>(_mm_popcnt_u64(negative)) || (has_point & 1) ||
        _mm512_mask_cmpeq_epi8_mask(0x1ff, whole_digits, _mm512_setzero_si512()) |
            _mm512_mask_cmpeq_epi8_mask(has_point, decimals, _mm512_setzero_si512()) |
            _mm512_mask_cmpgt_epu8_mask(0x1ff, whole_digits, _mm512_set1_epi8(8)) |
            _mm512_mask_cmpgt_epu8_mask(0x1ff, decimals, _mm512_set1_epi8(8)))
        return false;
    // Plain stores, not masked ones: the caller reads them back at once.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fields->begin), _mm256_cvtepu8_epi32(_mm512_castsi512_si128(start_at)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fields->end), _mm256_cvtepu8_epi32(_mm512_castsi512_si128(end_at)));
    fields->begin[8] = static_cast<uint8_t>(_mm_extract_epi8(_mm512_castsi512_si128(start_at), 8));
    fields->end[8] = static_cast<uint8_t>(_mm_extract_epi8(_mm512_castsi512_si128(end_at), 8));
    unsigned bone_at = lowest(starts) + (negative & 1);
    // Eight more fields follow the bone: its word is inside the line.
    int32_t bone = static_cast<int32_t>(digits_value(load_word(line + bone_at), lowest(ends) - bone_at));
    fields->bone = negative & 1 ? -bone : bone;
    fields->plain = 0x1fe;
    fields->converted = false;
    fields->negative = static_cast<uint32_t>(negative & 0x1fe);
    fields->certified = 0;
    if (!values)
        return true;

    // Each side's digits in 4-digit groups, then per field in 32-bit lanes.
    __m512i first_digits = gathered_digits(first_fields, low, high, point_at, whole_digits, decimals);
    __m512i second_digits = gathered_digits(last_fields, low, high, point_at, whole_digits, decimals);
    _mm512_storeu_si512(fields->lane_digits, _mm512_permutex2var_epi8(first_digits, load(printed_digits), second_digits));
    __m512i first = groups_of_four(first_digits);
    __m512i second = groups_of_four(second_digits);
    __m512i wholes = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29), second);
    __m512i fractions = _mm512_permutex2var_epi32(
        first, _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31), second);
    const __m256i ten_thousand = _mm256_set1_epi32(10000);
    __m256i whole = _mm256_add_epi32(_mm256_mullo_epi32(_mm512_castsi512_si256(wholes), ten_thousand),
                                     _mm512_extracti64x4_epi64(wholes, 1));
    __m256i four = _mm512_castsi512_si256(fractions);      // the first four decimals
    __m256i rest = _mm512_extracti64x4_epi64(fractions, 1);  // the next four: R in units of 10^-8
    // The certificate with k' = 8 for every field: the bound in units of
    // 10^-8 is the same condition as in the field's own k' (both sides
    // scale alike, and an integer exceeds a floor exactly when it exceeds
    // the quotient). H = 5000.
    const __m256i half = _mm256_set1_epi32(5000);
    __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(rest, half));
    // 10^8 >> (24 - floor(log2 W)) for W >= 1; floor(N / 2^24) for W = 0.
    __m256i whole_bound = _mm256_srlv_epi32(_mm256_set1_epi32(100000000),
                                            _mm256_sub_epi32(_mm256_lzcnt_epi32(whole), _mm256_set1_epi32(7)));
    __m256i fraction = _mm256_add_epi32(_mm256_mullo_epi32(four, ten_thousand), rest);
    __m256i bound = _mm256_mask_blend_epi32(_mm256_cmpeq_epi32_mask(whole, _mm256_setzero_si256()), whole_bound,
                                            _mm256_srli_epi32(fraction, 24));
    __mmask8 certified = _mm256_cmpgt_epu32_mask(distance, bound) &
                         _mm256_cmplt_epu32_mask(whole, _mm256_set1_epi32(1 << 24));
    __m256i up = _mm256_srli_epi32(_mm256_sub_epi32(half, rest), 31);  // past the midpoint
    __m256i scaled = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(whole, ten_thousand), four), up);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fields->scaled), scaled);
    fields->rounds_up = static_cast<uint8_t>(_mm256_cmpgt_epi32_mask(rest, half));
    fields->below_ten_thousand = _mm256_cmplt_epu32_mask(scaled, _mm256_set1_epi32(100000000)) == 0xff;
    fields->certified = static_cast<uint32_t>(certified) << 1 | 1;
    return true;
}

namespace {

// " %.4f" of the eight fields from their printed digits (`printed`, as
// lane_digits), rounded up where their bit (0 to 7) in `rounds_up` is set,
// with the sign where their bit in `signs` is.
SMD_TARGET_AVX512_LANES inline char* put_digits(__m512i printed, unsigned rounds_up, uint64_t signs, char* out)
{
    // Rounding up adds one to the field's last digit, carried through its
    // nines in one 64-bit add: a digit d is held as d - 10 (mod 256), so a
    // 9 wraps to 0 and carries; the digits come back by a saturating
    // subtract. Below 10^4 no carry leaves the field.
    const __m512i minus_ten = _mm512_set1_epi8(-10);
    __m512i offset = _mm512_add_epi8(printed, minus_ten);
    offset = _mm512_mask_add_epi64(offset, static_cast<__mmask8>(rounds_up), offset, _mm512_set1_epi64(1));
    __m512i digit_values = _mm512_subs_epu8(offset, minus_ten);
    // The whole part's leading zeros go, its last digit stays: bytes 4 to 7
    // of a field are its units to its thousands.
    uint64_t nonzero = _mm512_test_epi8_mask(digit_values, digit_values);
    uint64_t kept = nonzero | ((nonzero >> 1) & 0x4040404040404040);
    kept |= (kept >> 1) & 0x2020202020202020;
    kept |= 0x1f1f1f1f1f1f1f1f;
    __m512i text = _mm512_maskz_add_epi8(kept, digit_values, _mm512_set1_epi8('0'));
    __m512i mark = _mm512_mask_blend_epi8(signs, load(mark_bytes), _mm512_set1_epi8('-'));
    for (const byte_table_t* layout : {&first_text, &last_text}) {
        __m512i lanes = _mm512_permutex2var_epi8(text, load(*layout), mark);
        __mmask64 keep = _mm512_test_epi8_mask(lanes, lanes);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, lanes));
        out += _mm_popcnt_u64(keep);
    }
    return out;
}

// put_fields_avx512 for a line with fields the certificate left (exact ties
// in the text, about one in a hundred fields), away from the usual path:
// their digits from their float, |value| * 10^4 rounded as printf rounds,
// to nearest, ties to even (exact in double: 24 bits times 14, and below
// 2^52 adding 2^52 rounds to a whole number).
[[gnu::noinline]] SMD_TARGET_AVX512_LANES char* put_through_floats(const char* line, const vertex_fields_t& fields,
                                                                 uint64_t signs, char* out)
{
    alignas(64) uint64_t digits[8];
    std::memcpy(digits, fields.lane_digits, sizeof digits);
    unsigned rounds_up = fields.rounds_up;
    for (uint32_t left = ~fields.certified & 0x1fe; left; left &= left - 1) {
        unsigned k = static_cast<unsigned>(_tzcnt_u32(left));
        float value;
        if (!plain_value_quickly(line + fields.begin[k], line + fields.end[k], &value))
            return nullptr;
        uint32_t rest;  // below 10^8
        if (!ten_thousandths(value, 99999999.5, &rest))
            return nullptr;
        uint64_t word = 0;
        for (unsigned j = 0; j < 8; ++j, rest /= 10)
            word |= static_cast<uint64_t>(rest % 10) << (8 * j);
        digits[k - 1] = word;
        rounds_up &= ~(1u << (k - 1));
    }
    return put_digits(_mm512_load_si512(digits), rounds_up, signs, out);
}

}  // namespace

SMD_TARGET_AVX512_LANES char* put_fields_avx512(const char* line, const vertex_fields_t& fields, uint32_t negate, char* out)
{
    if (!fields.below_ten_thousand)
        return nullptr;
    uint64_t signs = ((fields.negative ^ negate) >> 1) & 0xff;
    if (~fields.certified & 0x1fe)
        return put_through_floats(line, fields, signs, out);
    return put_digits(_mm512_loadu_si512(fields.lane_digits), fields.rounds_up, signs, out);
}

}  // namespace smd_internal

#endif
