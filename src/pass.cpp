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

#include "animation.h"
#include "smd_reflect.h"

namespace {

constexpr size_t block_capacity = 512 * 1024;  // new input per block
constexpr size_t longest_held_line = smd_max_vertex_line + 2;  // text and "\r\n"
constexpr size_t context_capacity = 3 * longest_held_line;
constexpr size_t buffer_capacity = context_capacity + block_capacity;
constexpr int max_parts = 6;

// ---------------------------------------------------------------- output

struct out_buffer_t {
    char* data;
    size_t size;
    size_t capacity;
    bool failed;
};

bool out_reserve(out_buffer_t& out, size_t more)
{
    if (out.capacity - out.size >= more)
        return true;
    if (out.failed)
        return false;
    size_t capacity = std::max(out.capacity * 2, out.size + more + 4096);
    char* grown = static_cast<char*>(std::realloc(out.data, capacity));
    if (!grown) {
        out.failed = true;
        return false;
    }
    out.data = grown;
    out.capacity = capacity;
    return true;
}

void out_append(out_buffer_t& out, const char* data, size_t size)
{
    if (!out_reserve(out, size))
        return;
    std::memcpy(out.data + out.size, data, size);
    out.size += size;
}

// ---------------------------------------------------------------- lines

// One vertex line of the current run, as needed to write it.
struct held_vertex_t {
    smd_vertex_t vertex;  // already reflected
    const char* trailing;  // the text after the ninth value, or empty
    size_t trailing_size;
    bool crlf;
};

// The run of vertex lines: vindex counts its lines, up to 3.
struct run_t {
    int vindex;
    held_vertex_t held[3];
};

bool only_space(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return true;
}

// The text of a line without its line end, and whether that was "\r\n".
size_t text_size(const char* line, size_t size, bool* crlf)
{
    *crlf = false;
    if (size > 0 && line[size - 1] == '\n') {
        --size;
        if (size > 0 && line[size - 1] == '\r') {
            --size;
            *crlf = true;
        }
    }
    return size;
}

// Classifies one whole line (its line end included when it has one). The
// byte after its text is its line end, or a NUL placed after the last line,
// so the scan may look one byte past the text.
bool classify(const char* line, size_t size, held_vertex_t* held)
{
    size_t text = text_size(line, size, &held->crlf);
    size_t consumed;
    if (text > smd_max_vertex_line || !scan_vertex_line(line, text, &held->vertex, &consumed))
        return false;
    held->vertex = reflect_vertex(held->vertex);
    held->trailing = line + consumed;
    held->trailing_size = text - consumed;
    if (only_space(held->trailing, held->trailing_size))
        held->trailing_size = 0;
    return true;
}

void write_vertex(out_buffer_t& out, const held_vertex_t& held, bool crlf)
{
    if (!out_reserve(out, smd_max_formatted_vertex + held.trailing_size + 2))
        return;
    char* at = out.data + out.size;
    at += format_vertex_line(held.vertex, at);
    std::memcpy(at, held.trailing, held.trailing_size);
    at += held.trailing_size;
    if (crlf)
        *at++ = '\r';
    *at++ = '\n';
    out.size = static_cast<size_t>(at - out.data);
}

// A line that is not a vertex line: copied, or with the whole-model mirror
// (`section` set) mirrored when it is a bone or a vertex animation line.
void take_other_line(out_buffer_t& out, const char* line, size_t size, section_t* section)
{
    if (!section) {
        out_append(out, line, size);
        return;
    }
    bool crlf;
    size_t text = text_size(line, size, &crlf);
    size_t mirrored = SIZE_MAX;
    if (text <= smd_max_vertex_line && out_reserve(out, size + 8))
        mirrored = mirror_animation_line(*section, line, text, out.data + out.size);
    if (mirrored == SIZE_MAX) {
        out_append(out, line, size);
    } else {
        out.size += mirrored;
        out_append(out, line + text, size - text);  // its own line end
    }
    *section = section_after(*section, line, text);
}

void take_line(run_t& run, out_buffer_t& out, const char* line, size_t size, section_t* section)
{
    held_vertex_t vertex;
    if (!classify(line, size, &vertex)) {
        take_other_line(out, line, size, section);
        run.vindex = 0;
        return;
    }
    if (run.vindex >= 3)
        return;  // a run longer than a triangle writes nothing more
    run.held[run.vindex++] = vertex;
    if (run.vindex < 3)
        return;
    // First, third, second; each written line takes the line end of the
    // input line in its position.
    write_vertex(out, run.held[0], run.held[0].crlf);
    write_vertex(out, run.held[2], run.held[1].crlf);
    write_vertex(out, run.held[1], run.held[2].crlf);
}

// The start of the line that ends just before `end`, not before `limit`.
const char* line_before(const char* limit, const char* end)
{
    const char* p = end - 1;  // its newline
    while (p > limit && p[-1] != '\n')
        --p;
    return p;
}

// The run as it stands at `begin`, from the lines before it back to
// `limit`. What lies before `limit` is not a vertex line: the start of the
// input, or a line too long to be one.
run_t run_at(const char* limit, const char* begin)
{
    run_t run{};
    held_vertex_t before[3];
    int count = 0;
    const char* end = begin;
    while (count < 3 && end > limit) {
        const char* line = line_before(limit, end);
        if (!classify(line, static_cast<size_t>(end - line), &before[count]))
            break;
        ++count;
        end = line;
    }
    run.vindex = count;
    for (int i = 0; i < count && count < 3; ++i)
        run.held[i] = before[count - 1 - i];
    return run;
}

// Mirrors the whole lines [begin, end) of a block whose buffer starts at
// `limit`. `section` is the file's block, followed only by the whole-model
// mirror, which takes the lines in a single part.
void mirror_part(const char* limit, const char* begin, const char* end, out_buffer_t& out, section_t* section)
{
    run_t run = run_at(limit, begin);
    while (begin < end && !out.failed) {
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', static_cast<size_t>(end - begin)));
        const char* next = newline ? newline + 1 : end;
        take_line(run, out, begin, static_cast<size_t>(next - begin), section);
        begin = next;
    }
}

// ---------------------------------------------------------------- blocks

struct block_t {
    const char* data;  // the buffer: context lines, then the block's lines
    size_t begin;  // where the block's own lines start
    size_t end;
    int parts;
    const char* part_begin[max_parts + 1];
    out_buffer_t* out;  // one per part
    section_t* section;  // for the whole-model mirror, else null
};

void mirror_block_part(block_t& block, int part)
{
    block.out[part].size = 0;
    mirror_part(block.data, block.part_begin[part], block.part_begin[part + 1], block.out[part], block.section);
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
};

void write_out(pass_t& pass, const char* data, size_t size)
{
    if (!pass.failed && size > 0 && pass.sink.write(pass.sink.context, data, size) != 0)
        pass.failed = true;
}

void write_block(pass_t& pass, const block_t& block)
{
    for (int i = 0; i < block.parts; ++i) {
        if (block.out[i].failed)
            pass.failed = true;
        write_out(pass, block.out[i].data, block.out[i].size);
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
            pass.failed = true;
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
            pass.failed = true;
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
        block = block_t{data, context, lines_end, 0, {}, outs[slot], section};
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
            pass.failed = true;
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

int reflect_stream(smd_source_t source, smd_sink_t sink, const smd_options_t& options)
{
    pass_t pass{source, sink, false, options.skeleton, section_t::none};
    // Not cleared: every byte is written before it is read. One extra byte
    // holds the NUL after a last line without newline. The second buffer
    // comes when the input is longer than a block.
    char* buffers[2] = {static_cast<char*>(std::malloc(buffer_capacity + 1)), nullptr};
    out_buffer_t outs[2][max_parts] = {};
    if (buffers[0])
        run(pass, buffers, outs);
    else
        pass.failed = true;
    for (auto& set : outs)
        for (out_buffer_t& out : set)
            std::free(out.data);
    std::free(buffers[0]);
    std::free(buffers[1]);
    if (sink.finish && sink.finish(sink.context) != 0)
        pass.failed = true;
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

int reflect_buffer(const char* input, size_t size, std::string* output, const smd_options_t& options)
{
    memory_source_t source{input, size};
    return reflect_stream({read_memory, &source}, {append_to_string, nullptr, output}, options);
}
