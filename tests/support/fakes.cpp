/*
 * Callbacks over in-memory state that let tests drive a pass with chunked input and chosen
 * failures; each keeps its progress in the caller's fake object.
 */
#include "fakes.h"

#include <algorithm>
#include <cstring>

namespace {

ptrdiff_t read_fake(void* context, char* buffer, size_t capacity)
{
    auto* source = static_cast<fake_source_t*>(context);
    size_t size = std::min({capacity, source->chunk, source->data.size()});
    if (source->random_sizes)
        size = std::min(size, size_t{1} + source->rng() % (2 * capacity));
    // The end counts as one byte: with 10 bytes and `fail_at` 10, the data arrives, then the read
    // returning 0 fails instead.
    if (source->delivered + std::max<size_t>(size, 1) > source->fail_at)
        return -1;
    source->data.copy(buffer, size);
    source->data.remove_prefix(size);
    source->delivered += size;
    return static_cast<ptrdiff_t>(size);
}

int write_fake(void* context, const char* data, size_t size)
{
    auto* sink = static_cast<fake_sink_t*>(context);
    if (sink->taken.size() + size > sink->fail_at) {
        // `taken` never outgrows `fail_at`, so this cannot wrap: 3 taken, limit 5, 4 offered
        // appends 2.
        sink->taken.append(data, sink->fail_at - sink->taken.size());
        return -1;
    }
    sink->taken.append(data, size);
    return 0;
}

int finish_fake(void* context)
{
    auto* sink = static_cast<fake_sink_t*>(context);
    ++sink->finishes;
    return sink->fail_finish ? -1 : 0;
}

}  // namespace

// Holds a pointer, so `source` must outlive the result.
smd_source_t source_of(fake_source_t& source) { return {read_fake, &source}; }

smd_sink_t sink_of(fake_sink_t& sink) { return {write_fake, finish_fake, &sink}; }

std::unique_ptr<char[]> heap_copy(std::string_view data, bool digit_after)
{
    // The bool adds 0 or 1 byte; no terminator is written.
    std::unique_ptr<char[]> block(new char[data.size() + digit_after]);
    std::memcpy(block.get(), data.data(), data.size());
    if (digit_after)
        block[data.size()] = '7';
    return block;
}
