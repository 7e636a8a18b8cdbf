// See file_threads.h. A ring of fixed buffers between one producer and one
// consumer: the reader thread fills buffers that the source's read copies
// out.
#include "files/file_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "pass/buffer.h"
#include "pass/spin.h"

namespace smd_internal {

namespace {

// Measured: three buffers; a fourth gains nothing the pass can use.
constexpr size_t buffer_count = 3;

struct slot_t {
    char* data;
    size_t size;
    ptrdiff_t status;  // what the read returned: > 0, 0 at the end, -1
};

}  // namespace

struct threaded_input_t {
    sys_file_t* in;
    bool allowed;
    size_t threshold;
    size_t buffer_size;
    int spin_us;  // how long either side watches for the other before it sleeps
    size_t read_directly;  // bytes read on the calling thread before the thread starts
    size_t offset;  // bytes of the oldest buffer already copied out
    buffer_t memory;  // the buffers
    // Buffers `produced - consumed` are full, in order. Changed under the
    // lock; atomic for the side that spins to read them without it.
    slot_t slots[buffer_count];
    std::atomic<size_t> produced;
    std::atomic<size_t> consumed;
    bool stop;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool running;
};

namespace {

slot_t& at(threaded_input_t* input, size_t sequence) { return input->slots[sequence % buffer_count]; }

void read_ahead(threaded_input_t* input)
{
    std::unique_lock lock(input->mutex);
    for (;;) {
        if (input->produced - input->consumed == buffer_count) {
            size_t produced = input->produced;
            lock.unlock();
            spin_until(input->spin_us, [&] {
                return produced - input->consumed.load(std::memory_order_acquire) < buffer_count;
            });
            lock.lock();
        }
        input->changed.wait(lock, [&] { return input->stop || input->produced - input->consumed < buffer_count; });
        if (input->stop)
            return;
        slot_t& slot = at(input, input->produced);
        lock.unlock();
        ptrdiff_t got = sys_read(input->in, slot.data, input->buffer_size);
        lock.lock();
        slot.status = got;
        slot.size = got > 0 ? static_cast<size_t>(got) : 0;
        ++input->produced;
        input->changed.notify_all();
        if (got <= 0)
            return;
    }
}

bool start_thread(threaded_input_t* input)
{
    size_t buffer_size = input->buffer_size;
    if (!input->memory.resize(buffer_count * buffer_size))
        return false;  // the calling thread goes on reading
    for (size_t i = 0; i < buffer_count; ++i)
        input->slots[i].data = input->memory.data + i * buffer_size;
    try {
        input->thread = std::thread(read_ahead, input);
        input->running = true;
        return true;
    } catch (...) {
        return false;  // no thread: the calling thread goes on reading
    }
}

ptrdiff_t read_input(void* context, char* buffer, size_t capacity)
{
    auto* input = static_cast<threaded_input_t*>(context);
    if (!input->running) {
        ptrdiff_t got = sys_read(input->in, buffer, capacity);
        if (got > 0 && input->allowed && (input->read_directly += static_cast<size_t>(got)) > input->threshold)
            input->allowed = start_thread(input);
        return got;
    }
    slot_t* slot;
    {
        size_t consumed = input->consumed;  // changed by this thread only
        spin_until(input->spin_us,
                   [&] { return input->produced.load(std::memory_order_acquire) != consumed; });
        std::unique_lock lock(input->mutex);
        input->changed.wait(lock, [&] { return input->produced != input->consumed; });
        slot = &at(input, input->consumed);
    }
    if (slot->status <= 0)
        return slot->status;  // kept: every later read says the same
    size_t size = std::min(capacity, slot->size - input->offset);
    std::memcpy(buffer, slot->data + input->offset, size);
    input->offset += size;
    if (input->offset == slot->size) {
        input->offset = 0;
        {
            std::lock_guard lock(input->mutex);
            ++input->consumed;
        }
        input->changed.notify_all();
    }
    return static_cast<ptrdiff_t>(size);
}

}  // namespace

threaded_input_t* threaded_input_start(sys_file_t* in, bool allowed, size_t threshold, size_t buffer_size,
                                       int spin_us)
{
    return new (std::nothrow) threaded_input_t{
        in, allowed, threshold, buffer_size, spin_us, 0, 0, {}, {}, {0}, {0}, false, {}, {}, {}, false};
}

smd_source_t threaded_input_source(threaded_input_t* input) { return {read_input, input}; }

void threaded_input_end(threaded_input_t* input)
{
    if (input->running) {
        {
            std::lock_guard lock(input->mutex);
            input->stop = true;
        }
        input->changed.notify_all();
        input->thread.join();
    }
    delete input;
}

void run_side_by_side(size_t threads, void (*work)(void* context), void* context)
{
    std::vector<std::thread> started;
    try {
        started.reserve(threads);
        while (started.size() + 1 < threads)
            started.emplace_back(work, context);
    } catch (...) {
        // Fewer threads: the work runs on what there is.
    }
    work(context);
    for (std::thread& thread : started)
        thread.join();
}

}  // namespace smd_internal
