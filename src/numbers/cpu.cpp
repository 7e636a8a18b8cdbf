#include "numbers/cpu.h"

// Nothing is asked where the build holds no x86-64 kernel.
#if SMD_X86_64 && defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#elif SMD_X86_64 && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif
// The C library found out at start-up what the processor and the system
// run: asking again (the compiler's run-time check asks cpuid a dozen
// times, each a trap to the hypervisor in a virtual machine) costs a short
// run a good part of its time.
#if SMD_X86_64 && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header's inline functions return C's _Bool, which clang's C++ lacks.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define SMD_CPU_FROM_GLIBC 1
#endif

namespace smd_internal {
namespace {

cpu_features_t detect()
{
    cpu_features_t features{};
#if defined(SMD_CPU_FROM_GLIBC)
    // Active: the processor has it and the operating system saves its registers.
    features.avx2 = CPU_FEATURE_ACTIVE(AVX2);
    features.avx512bw = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW);
    features.avx512_lanes = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL) &&
                            CPU_FEATURE_ACTIVE(AVX512CD) && CPU_FEATURE_ACTIVE(AVX512_VBMI) &&
                            CPU_FEATURE_ACTIVE(AVX512_VBMI2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) &&
                            CPU_FEATURE_ACTIVE(POPCNT);
#elif SMD_X86_64 && (defined(__GNUC__) || defined(__clang__))
    // Checks the operating system's support (xgetbv) as well as cpuid.
    __builtin_cpu_init();
    features.avx2 = __builtin_cpu_supports("avx2");
    features.avx512bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    // Asked directly, to see the operating system's switch for the mask and
    // 512-bit registers as well.
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) && ((c >> 27) & 1) && ((c >> 23) & 1) &&  // OSXSAVE, POPCNT
        __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        bool zmm = (low & 0xe6) == 0xe6;
        bool leaf7 = ((b >> 16) & 1) && ((b >> 30) & 1) && ((b >> 31) & 1) && ((b >> 28) & 1) && ((b >> 8) & 1) &&
                     ((b >> 3) & 1) && ((c >> 1) & 1) && ((c >> 6) & 1);  // F BW VL CD BMI2 BMI1, VBMI VBMI2
        features.avx512_lanes = zmm && leaf7;
    }
#elif SMD_X86_64 && defined(_MSC_VER)
    int regs[4];
    __cpuid(regs, 0);
    int highest = regs[0];
    __cpuid(regs, 1);
    bool osxsave = (regs[2] >> 27) & 1;
    bool avx = (regs[2] >> 28) & 1;
    if (highest >= 7 && osxsave && avx) {
        unsigned long long saved = _xgetbv(0);
        __cpuidex(regs, 7, 0);
        bool ymm = (saved & 0x6) == 0x6;
        bool zmm = (saved & 0xe6) == 0xe6;
        features.avx2 = ymm && ((regs[1] >> 5) & 1);
        features.avx512bw = zmm && ((regs[1] >> 16) & 1) && ((regs[1] >> 30) & 1);
        // The line kernel is not built by MSVC: see SMD_LANES_AVX512.
    }
#endif
    return features;
}

}  // namespace

const cpu_features_t& cpu_features()
{
    static const cpu_features_t features = detect();
    return features;
}

}  // namespace smd_internal
