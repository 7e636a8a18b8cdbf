// The file layer's sizes and its choice of the reader thread,
// for its own defaults and for tests that must run every path whatever the
// machine (a test build of the tool sets them before it starts). Not part
// of the library's interface.
#pragma once

#include <cstddef>

#include "pass/pass_tuning.h"

namespace smd_internal {

enum class io_threads_t : unsigned char {
    by_cpus,  // where the process may use eight CPUs or more
    never,
    always,
};

struct file_tuning_t {
    // The reader thread, for a regular input longer than
    // `io_threshold`, in a pass the options let have threads of its own.
    io_threads_t io_threads;
    size_t io_threshold;  // input read on the calling thread before they start
    size_t io_buffer;  // bytes in each of its buffers
    pass_tuning_t pass;  // its threads apply where the options leave them to the pass
};

// Measured: the thread gains only where CPUs are left over beside the
// workers (none with up to six); an input of one of the pass's chunks
// starts none; three buffers of 256 KiB (128 KiB loses most of the gain).
inline constexpr file_tuning_t default_file_tuning = {io_threads_t::by_cpus, default_pass_tuning.chunk,
                                                      256 * 1024, default_pass_tuning};

// What every pass on files takes. Changed only before any pass starts.
file_tuning_t& file_tuning();

}  // namespace smd_internal
