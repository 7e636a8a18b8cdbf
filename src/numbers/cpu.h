// What the processor can run, asked once (cpuid on x86-64), and which SIMD
// code the build holds: every SIMD site of the library is built under these
// macros alone, so that a build with SMD_REFLECT_PORTABLE (CMake's
// -DSMD_REFLECT_PORTABLE=ON) holds no SIMD code at all.
#pragma once

#if !defined(SMD_REFLECT_PORTABLE)
#if defined(__x86_64__) || defined(_M_X64)
#define SMD_X86_64 1
#endif
// Every ARM64 processor has NEON: nothing to ask.
#if defined(__aarch64__) || defined(_M_ARM64)
#define SMD_AARCH64 1
#endif
// A WebAssembly module built with SIMD (-msimd128) cannot ask: it loads
// only where the engine has SIMD.
#if defined(__wasm_simd128__)
#define SMD_WASM_SIMD128 1
#endif
#endif

// Turns on wider instructions for one function, so that nothing else in the
// program (inline functions of headers included) is built with them. MSVC
// needs no switch for intrinsics.
#if defined(__GNUC__) || defined(__clang__)
#define SMD_TARGET_AVX2 __attribute__((target("avx2")))
#define SMD_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))
// The line kernel in lanes: byte permutes (VBMI), compress and expand
// (VBMI2), leading-zero counts (CD), pext (BMI2).
#define SMD_TARGET_AVX512_LANES \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512cd,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
#else
#define SMD_TARGET_AVX2
#define SMD_TARGET_AVX512
#define SMD_TARGET_AVX512_LANES
#endif

// The same for a region of a file: every function defined between the two
// (templates instantiated there among them) is built for AVX2. For code
// written once for several widths, included in such a region.
#if defined(__clang__)
#define SMD_TARGET_REGION_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define SMD_TARGET_REGION_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define SMD_TARGET_REGION_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define SMD_TARGET_REGION_END _Pragma("GCC pop_options")
#else
#define SMD_TARGET_REGION_AVX2_BEGIN
#define SMD_TARGET_REGION_END
#endif

// The AVX-512 line kernel is written for GCC and Clang (128-bit masks).
#if SMD_X86_64 && (defined(__GNUC__) || defined(__clang__))
#define SMD_LANES_AVX512 1
#endif
// So is the AVX2 one.
#if SMD_X86_64 && (defined(__GNUC__) || defined(__clang__))
#define SMD_LANES_AVX2 1
#endif

namespace smd_internal {

struct cpu_features_t {
    bool avx2;
    bool avx512bw;  // with AVX-512F, and the operating system saving the registers
    // AVX-512 F, BW, VL, CD, VBMI and VBMI2 with BMI2, the operating system
    // saving the mask and 512-bit registers: what the line kernel runs on.
    bool avx512_lanes;
};

const cpu_features_t& cpu_features();

}  // namespace smd_internal
