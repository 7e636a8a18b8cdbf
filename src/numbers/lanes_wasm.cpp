// The WebAssembly SIMD kernel's writer: eight fields' text from their
// floats at once, format_avx2.cpp's arithmetic on 16-byte registers (two
// doubles, four 32-bit integers or eight 16-bit ones a register). Its
// classifier is portable's: in Chromium, a plain field read 16 bytes at
// once (scan.cpp's SSE2 reader in WebAssembly lanes) took about 104 ns a
// Wuson line against 87 byte by byte, and in node a whole line in lanes
// (lanes_avx2.cpp's classifier) 88 against 74.
// WebAssembly SIMD has no multiply-high and no lane-wise shift by a lane's
// own count: divisions by 10 are a multiply and a shift in lanes wide
// enough for the product, and the sign and the point are put in place by
// selects.
#include "numbers/lanes_wasm.h"

#include <cstdint>
#include <cstring>

#include "numbers/cpu.h"
#include "numbers/digits.h"

#if SMD_WASM_SIMD128
#include <wasm_simd128.h>

namespace smd_internal {
namespace {

// Two floats (lanes 0 and 1 of `reals`) widened, times 10^4 (exact),
// rounded to integers by adding 2^52 (to nearest, ties to even, as printf
// rounds); `usual` loses a lane's bits when it is not below 999999.5 (or
// not a number).
inline v128_t scaled_pair(v128_t reals, v128_t* usual)
{
    v128_t scaled = wasm_f64x2_mul(wasm_f64x2_abs(wasm_f64x2_promote_low_f32x4(reals)), wasm_f64x2_splat(10000.0));
    *usual = wasm_v128_and(*usual, wasm_f64x2_lt(scaled, wasm_f64x2_splat(999999.5)));
    return wasm_f64x2_add(scaled, wasm_f64x2_splat(0x1p52));
}

// The low 32 bits of four doubles' bits, in order.
inline v128_t low_words(v128_t first, v128_t second) { return wasm_i32x4_shuffle(first, second, 0, 2, 4, 6); }

// x / 10 for x below 1029, in lanes of 16 bits (x below 160) or 32.
inline v128_t tenth16(v128_t x) { return wasm_u16x8_shr(wasm_i16x8_mul(x, wasm_i16x8_splat(205)), 11); }
inline v128_t tenth32(v128_t x) { return wasm_u32x4_shr(wasm_i32x4_mul(x, wasm_i32x4_splat(205)), 11); }

// Four fields' heads and decimals: `value` their values times 10^4 (each
// below 10^6), `sign` 1 for a negative one, 0 otherwise.
struct texts_t {
    v128_t head;      // [-]d[d]. in up to four bytes
    v128_t decimals;  // the four decimals
    v128_t head_size;
};

inline texts_t texts_of(v128_t value, v128_t sign)
{
    // value / 10^4: exact in float, as (value + 0.5) / 10^4 lies at least
    // 5e-5 from an integer and the float product is off by less than 1e-5.
    v128_t whole = wasm_i32x4_trunc_sat_f32x4(
        wasm_f32x4_mul(wasm_f32x4_add(wasm_f32x4_convert_i32x4(value), wasm_f32x4_splat(0.5f)), wasm_f32x4_splat(1e-4f)));
    v128_t decimals = wasm_i32x4_sub(value, wasm_i32x4_mul(whole, wasm_i32x4_splat(10000)));
    // The four decimals: a division by 100 (x * 5243 >> 19 below 43699),
    // then both halves' tens at once in 16-bit lanes.
    v128_t hundreds = wasm_u32x4_shr(wasm_i32x4_mul(decimals, wasm_i32x4_splat(5243)), 19);
    v128_t pairs = wasm_v128_or(hundreds, wasm_i32x4_shl(wasm_i32x4_sub(decimals, wasm_i32x4_mul(hundreds, wasm_i32x4_splat(100))), 16));
    v128_t tens = tenth16(pairs);
    v128_t ones = wasm_i16x8_sub(pairs, wasm_i16x8_mul(tens, wasm_i16x8_splat(10)));
    texts_t texts;
    texts.decimals = wasm_v128_or(wasm_v128_or(tens, wasm_i16x8_shl(ones, 8)), wasm_i32x4_splat(0x30303030));
    // The whole part, 0 to 99: one digit or two.
    v128_t whole_tens = tenth32(whole);
    v128_t whole_ones = wasm_i32x4_add(wasm_i32x4_sub(whole, wasm_i32x4_mul(whole_tens, wasm_i32x4_splat(10))), wasm_i32x4_splat('0'));
    v128_t one_digit = wasm_i32x4_lt(whole, wasm_i32x4_splat(10));
    v128_t whole_text = wasm_v128_bitselect(
        whole_ones, wasm_v128_or(wasm_i32x4_add(whole_tens, wasm_i32x4_splat('0')), wasm_i32x4_shl(whole_ones, 8)), one_digit);
    // [-]digits. in the head's up to four bytes: the point after one, two
    // or three bytes.
    v128_t negative = wasm_i32x4_eq(sign, wasm_i32x4_splat(1));
    v128_t size = wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_splat(2), one_digit), sign);  // before the point
    v128_t point = wasm_v128_bitselect(wasm_i32x4_splat('.' << 8), wasm_i32x4_splat('.' << 16),
                                       wasm_i32x4_eq(size, wasm_i32x4_splat(1)));
    point = wasm_v128_bitselect(wasm_i32x4_splat('.' << 24), point, wasm_i32x4_eq(size, wasm_i32x4_splat(3)));
    v128_t signed_text = wasm_v128_bitselect(wasm_v128_or(wasm_i32x4_shl(whole_text, 8), wasm_i32x4_splat('-')), whole_text, negative);
    texts.head = wasm_v128_or(signed_text, point);
    texts.head_size = wasm_i32x4_add(size, wasm_i32x4_splat(1));
    return texts;
}

}  // namespace

char* put_usual_reals_wasm(const float* reals, char* out)
{
    v128_t low = wasm_v128_load(reals), high = wasm_v128_load(reals + 4);
    v128_t usual = wasm_i32x4_splat(-1);
    v128_t values[2] = {
        low_words(scaled_pair(low, &usual), scaled_pair(wasm_i32x4_shuffle(low, low, 2, 3, 2, 3), &usual)),
        low_words(scaled_pair(high, &usual), scaled_pair(wasm_i32x4_shuffle(high, high, 2, 3, 2, 3), &usual))};
    if (!wasm_i8x16_all_true(usual))
        return nullptr;
    alignas(16) uint32_t heads[8], decimals[8], sizes[8];
    for (unsigned half = 0; half < 2; ++half) {
        texts_t texts = texts_of(values[half], wasm_u32x4_shr(half ? high : low, 31));
        wasm_v128_store(heads + 4 * half, texts.head);
        wasm_v128_store(decimals + 4 * half, texts.decimals);
        wasm_v128_store(sizes + 4 * half, texts.head_size);
    }
    return put_field_parts(heads, decimals, sizes, out);
}

}  // namespace smd_internal

#endif
