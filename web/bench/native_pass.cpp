// The native side of the page's benchmark: the same pass as the page's
// worker, on one thread with the portable kernel (whose classifier the
// page's wasm_simd128 kernel runs), from a file, the output taken and
// dropped. Prints the milliseconds of the pass and the bytes written.
#include <chrono>
#include <cstdio>

#include "numbers/kernel.h"
#include "smd_reflect.h"

namespace {

ptrdiff_t read_file(void* context, char* buffer, size_t capacity)
{
    FILE* file = static_cast<FILE*>(context);
    size_t size = std::fread(buffer, 1, capacity, file);
    return std::ferror(file) ? -1 : static_cast<ptrdiff_t>(size);
}

int drop(void* context, const char*, size_t size)
{
    *static_cast<size_t*>(context) += size;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODEL\n", argv[0]);
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    smd_internal::use_kernel(smd_internal::kernel_t::portable);
    smd_options_t options;
    options.workers = 1;
    size_t written = 0;
    auto start = std::chrono::steady_clock::now();
    int result = reflect_stream({read_file, file}, {drop, nullptr, &written}, options);
    auto stop = std::chrono::steady_clock::now();
    std::fclose(file);
    std::printf("%.3f %zu\n", std::chrono::duration<double, std::milli>(stop - start).count(), written);
    return result == 0 ? 0 : 1;
}
