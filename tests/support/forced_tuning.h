// Tunings of the pass on files that run its threads, or none, whatever the
// machine: for the tests that set them themselves and for the test builds
// of the tool and of the file tests, which take one for every pass.
#pragma once

#include "files/file_tuning.h"

// The reader thread from the first read on, four threads mirroring,
// and buffers and chunks small enough that small files cross many of them.
inline constexpr smd_internal::file_tuning_t threads_always = {smd_internal::io_threads_t::always, 0, 4096,
                                                               {4096, 4, 0}};
// No reader thread, and the calling thread mirroring alone, on the
// same small chunks.
inline constexpr smd_internal::file_tuning_t threads_never = {smd_internal::io_threads_t::never, 0, 4096,
                                                              {4096, 1, 1}};

// Sets the tuning of every pass on files for the life of this object.
struct scoped_file_tuning_t {
    explicit scoped_file_tuning_t(const smd_internal::file_tuning_t& tuning) : saved(smd_internal::file_tuning())
    {
        smd_internal::file_tuning() = tuning;
    }
    ~scoped_file_tuning_t() { smd_internal::file_tuning() = saved; }
    scoped_file_tuning_t(const scoped_file_tuning_t&) = delete;
    scoped_file_tuning_t& operator=(const scoped_file_tuning_t&) = delete;

    smd_internal::file_tuning_t saved;
};
