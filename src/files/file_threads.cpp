// See file_threads.h. Each direction is a ring of fixed buffers between one
// producer and one consumer: the reader thread fills buffers that the
// source's read copies out; the sink's write fills buffers that the writer
// thread writes in order. A failed write stops the next write of the pass.
#include "files/file_threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "pass/buffer.h"
#include <thread>

namespace smd_internal {

namespace {

// Measured: three buffers each way; a fourth gains a little more but takes
// the peak memory too close to its 8 MiB bound.
constexpr size_t buffer_count = 3;

struct slot_t {
    char* data;
    size_t size;
    ptrdiff_t status;  // what the read returned: > 0, 0 at the end, -1
};

// Buffers `produced - consumed` are full, in order.
struct ring_t {
    slot_t slots[buffer_count];
    size_t produced;
    size_t consumed;
    bool stop;  // the producer stops (reader) or has no more (writer)
    bool failed;  // a write failed
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool running;
};

slot_t& at(ring_t& ring, size_t sequence) { return ring.slots[sequence % buffer_count]; }

}  // namespace

struct threaded_io_t {
    sys_file_t* in;
    smd_sink_t sink;
    bool allowed;
    size_t threshold;
    size_t buffer_size;
    size_t read_directly;  // bytes read on the calling thread before the threads start
    size_t offset;  // bytes of the oldest read buffer already copied out
    slot_t* filling;  // the write buffer being filled, null when none
    buffer_t memory;  // the buffers of both rings
    ring_t reads;
    ring_t writes;
};

namespace {

void read_ahead(threaded_io_t* io)
{
    ring_t& ring = io->reads;
    std::unique_lock lock(ring.mutex);
    for (;;) {
        ring.changed.wait(lock, [&] { return ring.stop || ring.produced - ring.consumed < buffer_count; });
        if (ring.stop)
            return;
        slot_t& slot = at(ring, ring.produced);
        lock.unlock();
        ptrdiff_t got = sys_read(io->in, slot.data, io->buffer_size);
        lock.lock();
        slot.status = got;
        slot.size = got > 0 ? static_cast<size_t>(got) : 0;
        ++ring.produced;
        ring.changed.notify_all();
        if (got <= 0)
            return;
    }
}

void write_behind(threaded_io_t* io)
{
    ring_t& ring = io->writes;
    std::unique_lock lock(ring.mutex);
    for (;;) {
        ring.changed.wait(lock, [&] { return ring.stop || ring.produced != ring.consumed; });
        if (ring.produced == ring.consumed)
            return;
        slot_t& slot = at(ring, ring.consumed);
        lock.unlock();
        int put = io->sink.write(io->sink.context, slot.data, slot.size);
        lock.lock();
        ++ring.consumed;
        if (put != 0)
            ring.failed = true;
        ring.changed.notify_all();
        if (put != 0)
            return;
    }
}

bool start_threads(threaded_io_t* io)
{
    size_t buffer_size = io->buffer_size;
    if (!io->memory.resize(2 * buffer_count * buffer_size))
        return false;  // the calling thread goes on reading and writing
    char* memory = io->memory.data;
    for (size_t i = 0; i < buffer_count; ++i) {
        io->reads.slots[i].data = memory + i * buffer_size;
        io->writes.slots[i].data = memory + (buffer_count + i) * buffer_size;
    }
    try {
        io->reads.thread = std::thread(read_ahead, io);
        io->reads.running = true;
        io->writes.thread = std::thread(write_behind, io);
        io->writes.running = true;
        return true;
    } catch (...) {
        // Too few threads: the calling thread goes on reading and writing.
        return false;
    }
}

void stop(ring_t& ring)
{
    if (!ring.running)
        return;
    {
        std::lock_guard lock(ring.mutex);
        ring.stop = true;
    }
    ring.changed.notify_all();
    ring.thread.join();
    ring.running = false;
}

ptrdiff_t read_input(void* context, char* buffer, size_t capacity)
{
    auto* io = static_cast<threaded_io_t*>(context);
    ring_t& ring = io->reads;
    if (!ring.running) {
        ptrdiff_t got = sys_read(io->in, buffer, capacity);
        if (got > 0 && io->allowed && (io->read_directly += static_cast<size_t>(got)) > io->threshold)
            io->allowed = start_threads(io);
        return got;
    }
    slot_t* slot;
    {
        std::unique_lock lock(ring.mutex);
        ring.changed.wait(lock, [&] { return ring.produced != ring.consumed; });
        slot = &at(ring, ring.consumed);
    }
    if (slot->status <= 0)
        return slot->status;  // kept: every later read says the same
    size_t size = std::min(capacity, slot->size - io->offset);
    std::memcpy(buffer, slot->data + io->offset, size);
    io->offset += size;
    if (io->offset == slot->size) {
        io->offset = 0;
        {
            std::lock_guard lock(ring.mutex);
            ++ring.consumed;
        }
        ring.changed.notify_all();
    }
    return static_cast<ptrdiff_t>(size);
}

// Hands the buffer being filled to the writer thread.
void hand_over(threaded_io_t* io)
{
    ring_t& ring = io->writes;
    {
        std::lock_guard lock(ring.mutex);
        ++ring.produced;
    }
    ring.changed.notify_all();
    io->filling = nullptr;
}

int write_output(void* context, const char* data, size_t size)
{
    auto* io = static_cast<threaded_io_t*>(context);
    ring_t& ring = io->writes;
    if (!ring.running)
        return io->sink.write(io->sink.context, data, size);
    while (size > 0) {
        if (!io->filling) {
            std::unique_lock lock(ring.mutex);
            ring.changed.wait(lock, [&] { return ring.failed || ring.produced - ring.consumed < buffer_count; });
            if (ring.failed)
                return -1;
            io->filling = &at(ring, ring.produced);
            io->filling->size = 0;
        }
        size_t room = std::min(size, io->buffer_size - io->filling->size);
        std::memcpy(io->filling->data + io->filling->size, data, room);
        io->filling->size += room;
        data += room;
        size -= room;
        if (io->filling->size == io->buffer_size)
            hand_over(io);
    }
    std::lock_guard lock(ring.mutex);
    return ring.failed ? -1 : 0;
}

int finish_output(void* context)
{
    auto* io = static_cast<threaded_io_t*>(context);
    if (io->filling && io->filling->size > 0)
        hand_over(io);
    stop(io->writes);
    int finished = io->sink.finish ? io->sink.finish(io->sink.context) : 0;
    return io->writes.failed ? -1 : finished;
}

}  // namespace

threaded_io_t* threaded_io_start(sys_file_t* in, smd_sink_t sink, bool allowed, size_t threshold,
                                 size_t buffer_size)
{
    return new (std::nothrow) threaded_io_t{in, sink, allowed, threshold, buffer_size, 0, 0, nullptr, {}, {}, {}};
}

smd_source_t threaded_io_source(threaded_io_t* io) { return {read_input, io}; }

smd_sink_t threaded_io_sink(threaded_io_t* io) { return {write_output, finish_output, io}; }

bool threaded_io_end(threaded_io_t* io)
{
    stop(io->reads);
    stop(io->writes);  // the sink's finish stopped it already, unless the pass never called it
    bool write_failed = io->writes.failed;
    delete io;
    return write_failed;
}

}  // namespace smd_internal
