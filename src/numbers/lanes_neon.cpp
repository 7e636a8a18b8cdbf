// The NEON kernel. The classifier finds a plain field in 16 bytes at once;
// the writer certifies a line's eight fields together: each field's digits
// are moved by its point into one register (the whole part's units in byte
// 7, the decimals from byte 8), summed into four-digit groups, and the
// certificate of write_certified is taken four fields to a register.
// Counting every field in 10^-8 (eight decimals, zeros appended) decides
// exactly as write_certified's k' = max(k, 5) decimals: with R - H an
// integer, |R - H| > floor(10^k' / 2^s) is |R - H| > 10^k' / 2^s, which
// scales with 10^k'.
#include "numbers/cpu.h"
#include "numbers/lanes_neon.h"

#if SMD_AARCH64
#include <arm_neon.h>

namespace smd_internal {
namespace {

constexpr uint8_t byte_index[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Where each byte of the layout comes from, from the point: eight whole
// digits before it, eight decimals after it.
constexpr int8_t from_point[16] = {-8, -7, -6, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr uint8_t tens_and_ones[16] = {10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1};
constexpr uint16_t hundreds_and_ones[8] = {100, 1, 100, 1, 100, 1, 100, 1};
constexpr uint32_t lane_bits[4] = {1, 2, 4, 8};

// The plain field `text` of `length` bytes as four groups of four digits:
// the whole part's last eight digits (two groups), the first four
// decimals, the next four, zeros where it has none. False when it has more
// than 16 bytes or more than eight digits a side.
inline bool digit_groups(const char* text, uint32_t length, uint32_t* groups)
{
    if (length == 0 || length > 16)
        return false;
    uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(text));
    uint8x16_t index = vld1q_u8(byte_index);
    uint8x16_t size = vdupq_n_u8(static_cast<uint8_t>(length));
    uint8x16_t dots = vandq_u8(vceqq_u8(bytes, vdupq_n_u8('.')), vcltq_u8(index, size));
    unsigned point = vminvq_u8(vbslq_u8(dots, index, size));  // the length when there is none
    unsigned sign = text[0] == '-';
    if (point - sign > 8 || length - point > 9)
        return false;
    // Bytes from outside the field's digits take index 0xff, which the
    // table lookup reads as 0.
    int8x16_t from = vaddq_s8(vld1q_s8(from_point), vdupq_n_s8(static_cast<int8_t>(point)));
    uint8x16_t inside = vandq_u8(vcgeq_s8(from, vdupq_n_s8(static_cast<int8_t>(sign))),
                                 vcltq_s8(from, vreinterpretq_s8_u8(size)));
    uint8x16_t digits = vqtbl1q_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vornq_u8(vreinterpretq_u8_s8(from), inside));
    uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, vld1q_u8(tens_and_ones)));
    vst1q_u32(groups, vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(hundreds_and_ones))));
    return true;
}

}  // namespace

unsigned plain_prefix_neon(const char* p)
{
    uint8x16_t bytes = vld1q_u8(reinterpret_cast<const uint8_t*>(p));
    uint8x16_t index = vld1q_u8(byte_index);
    uint8x16_t digit = vcltq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vdupq_n_u8(10));
    uint8x16_t dot = vceqq_u8(bytes, vdupq_n_u8('.'));
    uint8x16_t minus = vandq_u8(vceqq_u8(bytes, vdupq_n_u8('-')), vceqzq_u8(index));
    uint8x16_t inside = vorrq_u8(vorrq_u8(digit, dot), minus);
    unsigned size = vminvq_u8(vbslq_u8(inside, vdupq_n_u8(16), index));
    if (size == 16)
        return 16;
    uint8x16_t taken = vandq_u8(vcltq_u8(index, vdupq_n_u8(static_cast<uint8_t>(size))), vdupq_n_u8(1));
    unsigned dots = vaddvq_u8(vandq_u8(dot, taken));
    unsigned digits = vaddvq_u8(vandq_u8(digit, taken));
    return dots <= 1 && digits > 0 ? size : 0;
}

uint32_t certify_fields_neon(const char* const* texts, const uint32_t* lengths, uint32_t* scaled)
{
    uint32_t groups[8][4] = {};
    uint32_t fits[8];
    for (unsigned i = 0; i < 8; ++i)
        fits[i] = digit_groups(texts[i], lengths[i], groups[i]) ? ~0u : 0;
    uint32_t certified_fields = 0;
    for (unsigned half = 0; half < 2; ++half) {
        uint32x4x4_t group = vld4q_u32(groups[4 * half]);  // group.val[g]: group g of four fields
        uint32x4_t whole = vmlaq_n_u32(group.val[1], group.val[0], 10000);
        uint32x4_t rest = group.val[3];  // R, with H = 5000
        // The float's error bound in 10^-8: floor(10^8 / 2^(24 - floor(log2 W)))
        // for W of 1 to 99, floor(N / 2^24) for W = 0.
        int32x4_t magnitude = vsubq_s32(vdupq_n_s32(31), vreinterpretq_s32_u32(vclzq_u32(vorrq_u32(whole, vdupq_n_u32(1)))));
        uint32x4_t bound_whole = vshlq_u32(vdupq_n_u32(100000000), vsubq_s32(magnitude, vdupq_n_s32(24)));
        uint32x4_t bound_fraction = vshrq_n_u32(vmlaq_n_u32(rest, group.val[2], 10000), 24);
        uint32x4_t bound = vbslq_u32(vceqzq_u32(whole), bound_fraction, bound_whole);
        uint32x4_t certified = vandq_u32(vld1q_u32(fits + 4 * half), vcgtq_u32(vabdq_u32(rest, vdupq_n_u32(5000)), bound));
        // Past the midpoint, one up; 9.99995 carries to 10.0000.
        uint32x4_t up = vshrq_n_u32(vcgtq_u32(rest, vdupq_n_u32(5000)), 31);
        uint32x4_t value = vaddq_u32(vmlaq_n_u32(group.val[2], whole, 10000), up);
        certified = vandq_u32(certified, vcltq_u32(whole, vdupq_n_u32(100)));
        certified = vandq_u32(certified, vcltq_u32(value, vdupq_n_u32(1000000)));
        vst1q_u32(scaled + 4 * half, value);
        certified_fields |= vaddvq_u32(vandq_u32(certified, vld1q_u32(lane_bits))) << (4 * half);
    }
    return certified_fields;
}

}  // namespace smd_internal

#endif
