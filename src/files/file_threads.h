// A reader thread and a writer thread for the pass on files, where the tool
// owns both descriptors: the calling thread then only copies between memory
// buffers while the system calls run beside it. Memory is fixed: a few
// buffers each way. Each read or write is made by one thread, which keeps
// its errno in the sys_file_t.
#pragma once

#include <cstddef>

#include "files/file_system.h"
#include "smd_reflect.h"

namespace smd_internal {

struct threaded_io_t;

// The file source and sink of one pass, which start their threads once the
// input proves longer than `threshold` bytes, and only when `allowed`; each
// of their buffers holds `buffer_size` bytes. Null when no memory is left.
threaded_io_t* threaded_io_start(sys_file_t* in, smd_sink_t sink, bool allowed, size_t threshold,
                                 size_t buffer_size);

// The source and sink for reflect_stream. The sink's finish writes what is
// left, stops the writer thread, then calls the given sink's finish on the
// calling thread.
smd_source_t threaded_io_source(threaded_io_t* io);
smd_sink_t threaded_io_sink(threaded_io_t* io);

// Stops the reader thread and frees everything. Returns true when a write
// failed on the writer thread (the failure may have come out of the
// sink's finish).
bool threaded_io_end(threaded_io_t* io);

}  // namespace smd_internal
