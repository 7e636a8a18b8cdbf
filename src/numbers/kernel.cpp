/*
 * Lists the kernels that can run here and switches the process to one of them. At start-up the
 * list's last entry goes to use_kernel, which looks it up in a fresh list before setting
 * running_kernel and the number paths together. A later call to use_kernel replaces that choice
 * the same way.
 */
#include "numbers/kernel.h"

#include <iterator>

#include "numbers/cpu.h"
#include "numbers/numbers.h"

namespace smd_internal {

// Constant-initialised: whatever runs before the choice below runs the
// portable paths, which give the same bytes.
kernel_t running_kernel = kernel_t::portable;

kernels_t available_kernels()
{
    kernels_t kernels{};
    kernels.kernel[kernels.count++] = kernel_t::portable;
#if SMD_X86_64
    kernels.kernel[kernels.count++] = kernel_t::sse2;
    if (cpu_features().avx2)
        kernels.kernel[kernels.count++] = kernel_t::avx2;
#if SMD_LANES_AVX512
    // kernel_includes lets avx2 paths run under avx512 too, so both features are required.
    if (cpu_features().avx512_lanes && cpu_features().avx2)
        kernels.kernel[kernels.count++] = kernel_t::avx512;
#endif
#endif
#if SMD_AARCH64
    kernels.kernel[kernels.count++] = kernel_t::neon;
#endif
#if SMD_WASM_SIMD128
    kernels.kernel[kernels.count++] = kernel_t::wasm_simd128;
#endif
    return kernels;
}

const char* kernel_name(kernel_t kernel)
{
    // Indexed by the enum's value: the order must match kernel_t.
    static constexpr const char* names[] = {"portable", "sse2", "avx2", "avx512", "neon", "wasm_simd128"};
    auto index = static_cast<size_t>(kernel);
    return index < std::size(names) ? names[index] : names[0];
}

bool use_kernel(kernel_t kernel)
{
    kernels_t kernels = available_kernels();
    for (size_t k = 0; k < kernels.count; ++k) {
        if (kernels.kernel[k] == kernel) {
            running_kernel = kernel;
            use_number_paths(kernel);
            return true;
        }
    }
    return false;
}

namespace {

kernel_t widest_kernel()
{
    kernels_t kernels = available_kernels();
    // portable is entered unconditionally, so count is at least 1 here.
    return kernels.kernel[kernels.count - 1];
}

// Picked once at start-up.
[[maybe_unused]] const bool widest_chosen = use_kernel(widest_kernel());

}  // namespace

}  // namespace smd_internal
