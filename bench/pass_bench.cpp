// The single-thread pass in memory, in MB/s of input, for each number kernel
// this processor runs and for the default run, kept digits and the
// whole-model mirror: rounds interleaved, the median printed. A kernel's
// name, and an option's, run those alone (for a profile).
//   smd_pass_bench MODEL [ROUNDS [KERNEL [OPTION]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "numbers/kernel.h"
#include "smd_reflect.h"

namespace {

// One kernel and option pair with its speeds, one added per round. The rates stay in round order
// until the report sorts them in place.
struct run_t {
    smd_internal::kernel_t kernel;
    // Serves both as the text that argv[4] must equal and as the label in the table.
    const char* option;
    smd_options_t options;
    std::vector<double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: smd_pass_bench MODEL [ROUNDS [KERNEL [OPTION]]]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    std::vector<run_t> runs;
    smd_internal::kernels_t kernels = smd_internal::available_kernels();
    for (size_t k = 0; k < kernels.count; ++k) {
        // A name that matches no available kernel leaves runs empty, and the table then has just
        // its header.
        if (argc > 3 && std::strcmp(argv[3], smd_internal::kernel_name(kernels.kernel[k])) != 0)
            continue;
        smd_options_t plain, kept, skeleton;
        plain.workers = kept.workers = skeleton.workers = 1;
        kept.keep_digits = true;
        skeleton.skeleton = true;
        for (run_t run : {run_t{kernels.kernel[k], "default", plain, {}}, run_t{kernels.kernel[k], "--keep-digits", kept, {}},
                          run_t{kernels.kernel[k], "--skeleton", skeleton, {}}}) {
            if (argc <= 4 || std::strcmp(argv[4], run.option) == 0)
                runs.push_back(run);
        }
    }
    std::string output;
    // Reserved once and shared by all runs, so growth of the output stays out of the timings.
    output.reserve(model.size() + model.size() / 4);
    for (int round = 0; round < rounds; ++round) {
        // Every run takes its turn in each round, so a slow spell of the machine is spread over
        // all of them instead of falling on one.
        for (run_t& run : runs) {
            // reflect_buffer is not told the kernel, so it is selected anew before each run, ahead
            // of the clock's start.
            smd_internal::use_kernel(run.kernel);
            output.clear();
            auto start = std::chrono::steady_clock::now();
            int status = reflect_buffer(model.data(), model.size(), &output, run.options);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (status != 0) {
                std::fprintf(stderr, "the pass failed (%d)\n", status);
                return 1;
            }
            // Millions of input bytes per second: 300,000,000 bytes in 0.2 s give 300 / 0.2 =
            // 1500.
            run.rates.push_back(static_cast<double>(model.size()) / 1e6 / seconds);
        }
    }
    std::printf("%-13s %-15s %10s   (%zu MB, median of %d interleaved rounds, one thread)\n", "kernel", "option",
                "MB/s", model.size() / 1000000, rounds);
    for (run_t& run : runs) {
        std::sort(run.rates.begin(), run.rates.end());
        // With 9 rounds this is index 4, the fifth of the sorted rates; with 8 it is also index 4,
        // the higher of the two middle ones.
        std::printf("%-13s %-15s %10.0f\n", smd_internal::kernel_name(run.kernel), run.option,
                    run.rates[run.rates.size() / 2]);
    }
    return 0;
}
