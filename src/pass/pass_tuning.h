// The pass's sizes, for its own tuning and for tests that need the
// threaded and chunk-crossing paths whatever the machine. Not part of the
// library's interface.
#pragma once

#include <cstddef>

#include "smd_reflect.h"

namespace smd_internal {

struct pass_tuning_t {
    size_t chunk;  // input bytes read and mirrored at a time
    int threads;  // threads that mirror, the calling thread among them; 0 picks (as smd_options_t::workers)
    int depth;  // chunks in flight at most; 0 picks from the threads
    // The sink may be called on any of the pass's threads, one call at a
    // time, not only on the calling thread: the file layer's own sinks.
    bool write_anywhere = false;
    // How long a thread left without work spins, in microseconds, before it
    // sleeps; 0 never; below 0 picks (only where CPUs are left to spare).
    int spin_us = -1;
};

// The measured sizes: 256 KiB chunks (128 KiB took 10 to 15 % longer on
// one CPU and on all, in hand-overs and calls), threads picked from the
// usable CPUs.
inline constexpr pass_tuning_t default_pass_tuning = {256 * 1024, 0, 0};

// `tuning` with the threads `options` ask for, where they ask; 0 leaves
// them to `tuning`.
inline pass_tuning_t with_threads(pass_tuning_t tuning, const smd_options_t& options)
{
    if (options.workers != 0)
        tuning.threads = options.workers;
    return tuning;
}

// `tuning` with what it leaves to the pass picked for this process's CPUs:
// what the pass runs with.
pass_tuning_t resolve_tuning(pass_tuning_t tuning);

// reflect_stream with the given sizes. The threads beside the calling one
// start once the input is longer than one chunk.
int reflect_stream_tuned(smd_source_t source, smd_sink_t sink, const smd_options_t& options, smd_report_t* report,
                         const pass_tuning_t& tuning);

// The same on `input[0, size)` in memory, read where it lies (reflect_buffer).
int reflect_memory_tuned(const char* input, size_t size, smd_sink_t sink, const smd_options_t& options,
                         smd_report_t* report, const pass_tuning_t& tuning);

}  // namespace smd_internal
