// One case on every kernel: the tests of the numbers, and of any SIMD path
// chosen at run time, run their checks through this, so that each kernel
// this build has and this processor runs is tested alike.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "numbers/kernel.h"

// Calls `check(kernel)` for each available kernel, portable first, with
// that kernel switched on for the whole library (use_kernel) and its name
// in every failure's trace; stops at a fatal failure. The kernel that ran
// before is put back.
template <class Check>
void for_each_kernel(Check&& check)
{
    const smd_internal::kernel_t before = smd_internal::active_kernel();
    const smd_internal::kernels_t kernels = smd_internal::available_kernels();
    for (size_t k = 0; k < kernels.count && !testing::Test::HasFatalFailure(); ++k) {
        SCOPED_TRACE(std::string("kernel ") + smd_internal::kernel_name(kernels.kernel[k]));
        smd_internal::use_kernel(kernels.kernel[k]);
        check(kernels.kernel[k]);
    }
    smd_internal::use_kernel(before);
}
