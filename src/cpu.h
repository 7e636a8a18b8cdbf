// What the processor can run, asked once (cpuid on x86-64).
#pragma once

struct cpu_features_t {
    bool avx2;
    bool avx512bw;  // with AVX-512F, and the operating system saving the registers
};

const cpu_features_t& cpu_features();
