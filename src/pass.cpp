// The mirroring pass: bytes in, lines classified, triangles reflected, bytes
// out.
//
// Input is read in blocks of whole lines. A block is cut into parts that are
// mirrored independently, by worker threads when the input is large, and
// their outputs are written in order. A part needs nothing from the parts
// before it: the state of the run of vertex lines at its start is read off
// the (at most three) lines just before it, which is all the run depends on.
// So that the first part of a block can look back too, each block starts
// with a copy of the last lines of the block before.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "triangles.h"
#include "smd_reflect.h"

namespace {

constexpr size_t block_capacity = 512 * 1024;  // new input per block
constexpr size_t longest_held_line = smd_max_vertex_line + 2;  // text and "\r\n"
constexpr size_t context_capacity = 3 * longest_held_line;
constexpr size_t buffer_capacity = context_capacity + block_capacity;
constexpr int max_parts = 6;

// ---------------------------------------------------------------- blocks

struct block_t {
    const char* data;  // the buffer: context lines, then the block's lines
    size_t begin;  // where the block's own lines start
    size_t end;
    int parts;
    const char* part_begin[max_parts + 1];
    out_buffer_t* out;  // one per part
    section_t* section;  // for the whole-model mirror, else null
    const mirror_rule_t* rule;
};

void mirror_block_part(block_t& block, int part)
{
    block.out[part].size = 0;
    mirror_lines(block.data, block.part_begin[part], block.part_begin[part + 1], block.out[part], block.section, block.rule);
}

// Cuts the block into `parts` ranges of whole lines of about equal size.
void cut_block(block_t& block, int parts)
{
    const char* begin = block.data + block.begin;
    const char* end = block.data + block.end;
    block.parts = parts;
    block.part_begin[0] = begin;
    for (int i = 1; i < parts; ++i) {
        const char* at = std::max(block.part_begin[i - 1], begin + (end - begin) * i / parts);
        const char* newline =
            at < end ? static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at))) : nullptr;
        block.part_begin[i] = newline ? newline + 1 : end;
    }
    block.part_begin[parts] = end;
}

// Worker threads that mirror the parts of one block at a time.
struct pool_t {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::thread threads[max_parts];
    int workers = 0;
    block_t* job = nullptr;
    unsigned generation = 0;
    int pending = 0;
    bool stop = false;
};

void work(pool_t* pool, int part)
{
    unsigned seen = 0;
    for (;;) {
        block_t* job;
        {
            std::unique_lock lock(pool->mutex);
            pool->wake.wait(lock, [&] { return pool->stop || pool->generation != seen; });
            if (pool->stop)
                return;
            seen = pool->generation;
            job = pool->job;
        }
        if (part < job->parts)
            mirror_block_part(*job, part);
        std::lock_guard lock(pool->mutex);
        if (--pool->pending == 0)
            pool->done.notify_one();
    }
}

void start_pool(pool_t& pool)
{
    unsigned cores = std::thread::hardware_concurrency();
    int wanted = static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(max_parts)));
    if (wanted < 2)
        return;
    try {
        for (; pool.workers < wanted; ++pool.workers)
            pool.threads[pool.workers] = std::thread(work, &pool, pool.workers);
    } catch (...) {
        // Fewer workers, or none: the pass runs on what it has.
    }
}

void stop_pool(pool_t& pool)
{
    {
        std::lock_guard lock(pool.mutex);
        pool.stop = true;
    }
    pool.wake.notify_all();
    for (int i = 0; i < pool.workers; ++i)
        pool.threads[i].join();
}

void dispatch(pool_t& pool, block_t& block)
{
    if (pool.workers == 0) {
        cut_block(block, 1);
        mirror_block_part(block, 0);
        return;
    }
    cut_block(block, pool.workers);
    std::lock_guard lock(pool.mutex);
    pool.job = &block;
    pool.pending = pool.workers;
    ++pool.generation;
    pool.wake.notify_all();
}

void wait_for(pool_t& pool)
{
    if (pool.workers == 0)
        return;
    std::unique_lock lock(pool.mutex);
    pool.done.wait(lock, [&] { return pool.pending == 0; });
}

// ---------------------------------------------------------------- the pass

struct pass_t {
    smd_source_t source;
    smd_sink_t sink;
    bool failed;
    bool skeleton;
    section_t section;
    mirror_rule_t rule;
    smd_error_t error;  // the first failure's cause
    line_counts_t counts;
};

// Records the first failure; the pass stops at the next check.
void fail(pass_t& pass, smd_error_t error)
{
    if (!pass.failed)
        pass.error = error;
    pass.failed = true;
}

void write_out(pass_t& pass, const char* data, size_t size)
{
    if (!pass.failed && size > 0 && pass.sink.write(pass.sink.context, data, size) != 0)
        fail(pass, smd_error_t::output_write);
}

void write_block(pass_t& pass, block_t& block)
{
    for (int i = 0; i < block.parts; ++i) {
        out_buffer_t& out = block.out[i];
        if (out.failed)
            fail(pass, smd_error_t::no_memory);
        write_out(pass, out.data, out.size);
        pass.counts.triangles += out.counts.triangles;
        pass.counts.copied_lines += out.counts.copied_lines;
        pass.counts.bone_lines += out.counts.bone_lines;
        pass.counts.vertex_animation_lines += out.counts.vertex_animation_lines;
        out.counts = {};
    }
}

// Reads until `size` bytes arrived or the input ended. Returns the count,
// or -1 on a read error.
ptrdiff_t fill(pass_t& pass, char* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ptrdiff_t n = pass.source.read(pass.source.context, buffer + got, size - got);
        if (n < 0 || static_cast<size_t>(n) > size - got)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(got);
}

// The start of the lines to carry into the next block as its context: up
// to three whole lines before `end`, none longer than a vertex line can be.
size_t context_start(const char* data, size_t end)
{
    size_t start = end;
    for (int count = 0; count < 3 && start > 0; ++count) {
        const char* line = line_before(data, data + start);
        size_t line_start = static_cast<size_t>(line - data);
        if (start - line_start > longest_held_line)
            break;
        start = line_start;
    }
    return start;
}

// Streams a line too long for any block straight through: the `pending`
// bytes already read, then input up to and including its newline. Returns
// how many bytes after that newline were read into `buffer`, and sets
// `*at_end` when the input ended while reading them.
size_t stream_long_line(pass_t& pass, char* buffer, size_t pending, bool* at_end)
{
    write_out(pass, buffer, pending);
    while (!pass.failed) {
        ptrdiff_t got = fill(pass, buffer, block_capacity);
        if (got < 0) {
            fail(pass, smd_error_t::input_read);
            break;
        }
        size_t size = static_cast<size_t>(got);
        const char* newline = static_cast<const char*>(std::memchr(buffer, '\n', size));
        if (newline) {
            size_t line_end = static_cast<size_t>(newline - buffer) + 1;
            write_out(pass, buffer, line_end);
            std::memmove(buffer, buffer + line_end, size - line_end);
            *at_end = size < block_capacity;
            return size - line_end;
        }
        write_out(pass, buffer, size);
        if (size < block_capacity) {
            *at_end = true;
            break;
        }
    }
    return 0;
}

void run(pass_t& pass, char* buffers[2], out_buffer_t outs[2][max_parts])
{
    pool_t pool;
    block_t blocks[2];
    section_t* section = pass.skeleton ? &pass.section : nullptr;
    block_t* pending = nullptr;  // mirrored (or being mirrored), not yet written
    int slot = 0;
    size_t context = 0;  // bytes of context at the start of the current buffer
    size_t carried = 0;  // bytes of an unfinished line after it
    bool started = false;
    bool input_ended = false;  // seen already, while streaming a long line
    for (;;) {
        char* data = buffers[slot];
        size_t room = buffer_capacity - context - carried;
        ptrdiff_t got = input_ended ? 0 : fill(pass, data + context + carried, room);
        if (got < 0) {
            fail(pass, smd_error_t::input_read);
            break;
        }
        size_t end = context + carried + static_cast<size_t>(got);
        bool at_end = input_ended || static_cast<size_t>(got) < room;
        size_t lines_end = end;
        if (!at_end) {
            const char* last = static_cast<const char*>(::memrchr(data + context, '\n', end - context));
            if (!last) {
                // One line fills the block: write what came before it, then
                // stream it through. What follows it starts afresh.
                if (pending) {
                    wait_for(pool);
                    write_block(pass, *pending);
                    pending = nullptr;
                }
                carried = stream_long_line(pass, data + context, end - context, &input_ended);
                std::memmove(data, data + context, carried);
                context = 0;
                if (pass.failed)
                    break;
                continue;
            }
            lines_end = static_cast<size_t>(last - data) + 1;
        } else {
            data[end] = '\0';  // ends the scan of a last line without newline
        }

        if (!started && !at_end && !pass.skeleton)
            start_pool(pool);  // more than one block: worth the threads
        started = true;

        block_t& block = blocks[slot];
        block = block_t{data, context, lines_end, 0, {}, outs[slot], section, &pass.rule};
        if (pending)
            wait_for(pool);
        dispatch(pool, block);
        if (pending)
            write_block(pass, *pending);
        pending = &block;
        if (at_end || pass.failed)
            break;

        // The next buffer starts with the last lines of this one as context,
        // then the unfinished line. The workers only read this buffer.
        if (!buffers[slot ^ 1])
            buffers[slot ^ 1] = static_cast<char*>(std::malloc(buffer_capacity + 1));
        char* next = buffers[slot ^ 1];
        if (!next) {
            fail(pass, smd_error_t::no_memory);
            break;
        }
        size_t from = context_start(data, lines_end);
        context = lines_end - from;
        carried = end - lines_end;
        std::memcpy(next, data + from, context + carried);
        slot ^= 1;
    }
    if (pending) {
        wait_for(pool);
        write_block(pass, *pending);
    }
    if (pool.workers > 0)
        stop_pool(pool);
}

}  // namespace

int reflect_stream(smd_source_t source, smd_sink_t sink, const smd_options_t& options, smd_report_t* report)
{
    pass_t pass{source, sink, false, options.skeleton, section_t::none, make_mirror_rule(options), smd_error_t::none, {}};
    // Not cleared: every byte is written before it is read. One extra byte
    // holds the NUL after a last line without newline. The second buffer
    // comes when the input is longer than a block.
    char* buffers[2] = {static_cast<char*>(std::malloc(buffer_capacity + 1)), nullptr};
    out_buffer_t outs[2][max_parts] = {};
    if (buffers[0])
        run(pass, buffers, outs);
    else
        fail(pass, smd_error_t::no_memory);
    for (auto& set : outs)
        for (out_buffer_t& out : set)
            std::free(out.data);
    std::free(buffers[0]);
    std::free(buffers[1]);
    if (sink.finish && sink.finish(sink.context) != 0)
        fail(pass, smd_error_t::output_close);
    if (report) {
        report->error = pass.error;
        report->triangles = pass.counts.triangles;
        report->copied_lines = pass.counts.copied_lines;
        report->bone_lines = pass.counts.bone_lines;
        report->vertex_animation_lines = pass.counts.vertex_animation_lines;
    }
    return pass.failed ? -1 : 0;
}

namespace {

struct memory_source_t {
    const char* data;
    size_t size;
};

ptrdiff_t read_memory(void* context, char* buffer, size_t capacity)
{
    auto* source = static_cast<memory_source_t*>(context);
    size_t size = std::min(source->size, capacity);
    std::memcpy(buffer, source->data, size);
    source->data += size;
    source->size -= size;
    return static_cast<ptrdiff_t>(size);
}

int append_to_string(void* context, const char* data, size_t size)
{
    try {
        static_cast<std::string*>(context)->append(data, size);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

}  // namespace

int reflect_buffer(const char* input, size_t size, std::string* output, const smd_options_t& options,
                   smd_report_t* report)
{
    memory_source_t source{input, size};
    return reflect_stream({read_memory, &source}, {append_to_string, nullptr, output}, options, report);
}
