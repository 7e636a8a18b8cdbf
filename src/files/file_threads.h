// A reader thread for the pass on files, where the tool owns the input's
// descriptor: the calling thread then only copies from memory buffers while
// the reads run beside it. (Writes need no thread of their own: the pass's
// threads write the file's sink in turn.) Memory is fixed: a few buffers.
// Every read is made by one thread, which keeps its errno in the sys_file_t.
#pragma once

#include <cstddef>

#include "files/file_system.h"
#include "smd_reflect.h"

namespace smd_internal {

struct threaded_input_t;

// The file source of one pass, which starts its thread once the input
// proves longer than `threshold` bytes, and only when `allowed`; each of
// its buffers holds `buffer_size` bytes. Either side spins `spin_us`
// microseconds for the other before it sleeps. Null when no memory is left.
threaded_input_t* threaded_input_start(sys_file_t* in, bool allowed, size_t threshold, size_t buffer_size,
                                       int spin_us);

// The source for reflect_stream.
smd_source_t threaded_input_source(threaded_input_t* input);

// Stops the reader thread and frees everything.
void threaded_input_end(threaded_input_t* input);

// Runs `work(context)` on `threads` threads at once, the calling thread one
// of them (fewer where no more can start), and returns when all are done.
void run_side_by_side(size_t threads, void (*work)(void* context), void* context);

}  // namespace smd_internal
