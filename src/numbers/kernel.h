// The library's one kernel switch: which instructions every path chosen at
// run time may use, for the numbers and for every other layer's SIMD code.
// The pass runs the widest kernel this build has and this processor runs;
// the tests and the benchmarks force another with use_kernel.
//
// A SIMD site above numbers/ is built under the macros of numbers/cpu.h
// (SMD_X86_64, SMD_AARCH64, SMD_WASM_SIMD128, SMD_LANES_AVX2,
// SMD_LANES_AVX512: all off in a build with -DSMD_REFLECT_PORTABLE=ON) and
// takes its path from kernel_includes, asked where it runs, never kept in a
// static:
//
//     #if SMD_X86_64
//         if (kernel_includes(kernel_t::avx512))
//             return scan_avx512(...);   // SMD_TARGET_AVX512_LANES
//         if (kernel_includes(kernel_t::avx2))
//             return scan_avx2(...);     // SMD_TARGET_AVX2
//         if (kernel_includes(kernel_t::sse2))
//             return scan_sse2(...);
//     #endif
//         return scan_portable(...);
//
// The check is one load of a byte and a predictable branch: fine per call
// of a loop over a line or a block, not per byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smd_internal {

// By processor family, each family's narrowest first: x86-64 sse2 (every
// x86-64 processor has it), avx2, avx512 (AVX-512 F, BW, VL, CD, VBMI and
// VBMI2 with BMI2: cpu_features().avx512_lanes, with AVX2); ARM64 neon (every
// ARM64 processor has it); WebAssembly wasm_simd128 (a module built with
// -msimd128, which loads only where the engine has SIMD). portable is plain
// C++ on every one.
enum class kernel_t : uint8_t { portable, sse2, avx2, avx512, neon, wasm_simd128 };

struct kernels_t {
    kernel_t kernel[6];
    size_t count;
};

// The kernels this build has and this processor runs, portable first and
// the widest, which the pass runs unless told otherwise, last.
kernels_t available_kernels();

// "portable", "sse2", "avx2", "avx512", "neon", "wasm_simd128".
const char* kernel_name(kernel_t kernel);

// Makes `kernel` the one every path runs from now on, for the whole
// process; false, changing nothing, when it is not available. Not to be
// called while a pass runs.
bool use_kernel(kernel_t kernel);

extern kernel_t running_kernel;  // set by use_kernel alone

// The kernel the paths run now.
inline kernel_t active_kernel() { return running_kernel; }

// Whether the active kernel is `level` or a wider kernel of the same
// family, so that a path written for `level` may run: kernel_includes(sse2)
// holds under avx2 and avx512, kernel_includes(neon) under neon alone, and
// kernel_includes(portable) always.
inline bool kernel_includes(kernel_t level)
{
    // Bit l of entry k: kernel k runs level l's paths.
    constexpr uint8_t includes[] = {0x01, 0x03, 0x07, 0x0f, 0x11, 0x21};
    return (includes[static_cast<unsigned>(running_kernel)] >> static_cast<unsigned>(level)) & 1;
}

}  // namespace smd_internal
