// The pipeline. See pipeline.h.
#include "pass/pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pass/buffer.h"
#include "pass/cpus.h"
#include "pass/spin.h"
#include "pass/window.h"

namespace smd_internal {

namespace {

constexpr int max_helpers = 16;  // threads that mirror beside the calling thread
constexpr int max_depth = 32;
// Threads spin only where CPUs are left beside them: for the reader thread
// of the file layer and for everything else running.
constexpr int spare_cpus_to_spin = 3;
constexpr int wide_threads = 1 + 5;  // where they spin
// About three chunks' mirroring: longer than most hand-overs take, short
// enough that a pass waiting on a slow disk soon sleeps.
constexpr int default_spin_us = 300;

enum class chunk_state_t : unsigned char { queued, working, done };

struct chunk_t {
    piece_t piece;
    size_t resume;  // the first line not mirrored yet
    block_t block;  // the file's block at `resume`
    block_t guess;  // the block taken for the piece's start, where the rule follows blocks
    size_t written;  // output bytes written so far
    chunk_state_t state;
    out_buffer_t out;
};

struct pipeline_t {
    explicit pipeline_t(pass_t& pass) : pass(pass) {}
    pass_t& pass;
    buffer_t ring;  // the window's, which the helpers read
    window_t window = {};
    block_t block = block_t::none;  // the file's block after the chunks written, where the rule follows blocks
    size_t out_bound = 0;  // output a chunk holds before it stops
    size_t depth = 1;  // chunks in flight at most
    size_t head = 0;  // the oldest chunk in flight, the next to write
    size_t tail = 0;  // one past the newest
    size_t queued = 0;
    size_t piece_limit = 0;  // what the chunks written so far ask the window's pieces to be cut to
    bool write_anywhere = false;  // any thread may write the head chunks, not only the calling one
    bool writing = false;  // a thread is writing the head chunks
    bool waiting = false;  // the calling thread waits for the head to be done or written
    bool stop = false;
    int spin_us = 0;  // how long a thread left without work watches `events` before it sleeps
    // Bumped, under the lock, whenever a chunk is queued or done or the head
    // moves: what a spinning thread watches without the lock.
    std::atomic<unsigned> events{0};
    chunk_t chunks[max_depth] = {};
    std::mutex mutex;
    std::condition_variable chunk_queued;
    std::condition_variable head_moved;  // the head is done or written, or the pass failed
    std::thread helpers[max_helpers];
    int helper_count = 0;
};

chunk_t& at(pipeline_t& p, size_t sequence) { return p.chunks[sequence % p.depth]; }

void mirror(pipeline_t& p, chunk_t& chunk)
{
    const piece_t& piece = chunk.piece;
    const char* data = piece.data;
    const char* stopped = mirror_lines(data + piece.limit, data + chunk.resume, data + piece.end, chunk.out, chunk.block,
                                       p.pass.rule, p.out_bound);
    chunk.resume = static_cast<size_t>(stopped - data);
}

// The oldest queued chunk, now taken, so that the head is done soonest;
// null when none is queued. Under the lock.
chunk_t* take(pipeline_t& p)
{
    if (p.queued == 0)
        return nullptr;
    for (size_t sequence = p.head; sequence < p.tail; ++sequence) {
        chunk_t& chunk = at(p, sequence);
        if (chunk.state == chunk_state_t::queued) {
            chunk.state = chunk_state_t::working;
            --p.queued;
            return &chunk;
        }
    }
    return nullptr;
}

void note_event(pipeline_t& p) { p.events.fetch_add(1, std::memory_order_release); }

// With the lock held on entry and on return: watches, without it, for the
// next event, where the tuning lets threads spin. True when one came; the
// last look is under the lock, so that a false leaves no event unseen for
// a wait that follows.
bool spin_for_event(pipeline_t& p, std::unique_lock<std::mutex>& lock)
{
    if (p.spin_us <= 0)
        return false;
    unsigned seen = p.events.load(std::memory_order_relaxed);
    lock.unlock();
    spin_until(p.spin_us, [&] { return p.events.load(std::memory_order_acquire) != seen; });
    lock.lock();
    return p.events.load(std::memory_order_relaxed) != seen;
}

bool head_done(pipeline_t& p) { return p.head != p.tail && at(p, p.head).state == chunk_state_t::done; }

// The head is done and no thread writes it. Under the lock.
bool head_writable(pipeline_t& p) { return !p.writing && head_done(p); }

void wake_caller(pipeline_t& p)
{
    if (p.waiting)
        p.head_moved.notify_one();
}

void write_done(pipeline_t& p, std::unique_lock<std::mutex>& lock);

// Whether the calling thread leaves the writes to the helpers, so that it
// is free to read.
bool helpers_write(const pipeline_t& p) { return p.write_anywhere && p.helper_count > 0; }

// Mirrors a taken chunk and marks it done; the lock is held on entry and
// on return. When the chunk is the head, the thread writes it where it is
// the one to, or else hands it on.
void mirror_taken(pipeline_t& p, chunk_t& chunk, std::unique_lock<std::mutex>& lock, bool is_helper)
{
    lock.unlock();
    mirror(p, chunk);
    lock.lock();
    chunk.state = chunk_state_t::done;
    note_event(p);
    if (&chunk != &at(p, p.head) || !head_writable(p))
        return;
    if (is_helper ? p.write_anywhere : !helpers_write(p))
        write_done(p, lock);
    else if (is_helper)
        wake_caller(p);
    else
        p.chunk_queued.notify_one();
}

// A helper thread's life: write the done chunks at the head where it may,
// else mirror queued chunks, until the pass stops.
void help(pipeline_t* p)
{
    std::unique_lock lock(p->mutex);
    while (!p->stop) {
        if (p->write_anywhere && head_writable(*p))
            write_done(*p, lock);
        else if (chunk_t* chunk = take(*p))
            mirror_taken(*p, *chunk, lock, true);
        else if (!spin_for_event(*p, lock) && !p->stop)
            p->chunk_queued.wait(lock);
    }
}

void start_helpers(pipeline_t& p, int wanted)
{
    try {
        for (; p.helper_count < wanted; ++p.helper_count)
            p.helpers[p.helper_count] = std::thread(help, &p);
    } catch (...) {
        // Fewer helpers, or none: the calling thread mirrors what is left.
    }
    spread_over_cpus(p.helpers, p.helper_count);
}

void stop_helpers(pipeline_t& p)
{
    {
        std::lock_guard lock(p.mutex);
        p.stop = true;
    }
    p.chunk_queued.notify_all();
    for (int i = 0; i < p.helper_count; ++i)
        p.helpers[i].join();
}

// The calling thread's turn when it cannot read: writes the head if it is
// done, else mirrors a queued chunk, else waits until the head is done or
// written: moved on from `head`. It mirrors only while a chunk is queued
// for every helper: while it mirrors it reads nothing, and helpers left
// without work would wait for it. (With fewer, many helpers go idle; with
// none at all, one helper ends up mirroring alone while the calling thread
// reads a piece each time a chunk is written.)
void help_or_wait(pipeline_t& p, size_t head)
{
    std::unique_lock lock(p.mutex);
    if (head_writable(p)) {
        write_done(p, lock);
        return;
    }
    if (p.queued > 0 && p.queued >= static_cast<size_t>(p.helper_count)) {
        mirror_taken(p, *take(p), lock, false);
        return;
    }
    if (spin_for_event(p, lock))
        return;
    p.waiting = true;
    p.head_moved.wait(lock, [&] { return p.head != head || head_writable(p) || failed(p.pass); });
    p.waiting = false;
}

void write_out(pass_t& pass, const char* data, size_t size)
{
    if (!failed(pass) && size > 0 && pass.sink.write(pass.sink.context, data, size) != 0)
        fail(pass, smd_error_t::output_write);
}

void add_counts(line_counts_t& sum, line_counts_t& counts)
{
    for (uint64_t line_counts_t::*tally : line_tallies)
        sum.*tally += counts.*tally;
    add_bone_id_counts(sum.bone_ids, counts.bone_ids, sum.lines);
    sum.lines += counts.lines;
    sum.bone_bits |= counts.bone_bits;
    sum.bone_bits_inverted |= counts.bone_bits_inverted;
    if (counts.extent_seen) {
        extend(sum, counts.extent_min);
        extend(sum, counts.extent_max);
    }
    counts = {};
}

void write_chunk(pipeline_t& p, chunk_t& chunk)
{
    const piece_t& piece = chunk.piece;
    if (piece.copy) {
        write_out(p.pass, piece.data + piece.begin, piece.end - piece.begin);
        p.pass.counts.copied_lines += piece.lines;
        p.pass.counts.lines += piece.lines;
        p.pass.counts.time_lines += piece.time_lines;
        return;
    }
    if (chunk.out.failed)
        fail(p.pass, smd_error_t::no_memory);
    write_out(p.pass, chunk.out.memory.data, chunk.out.size);
    chunk.written += chunk.out.size;
    chunk.out.size = 0;
    add_counts(p.pass.counts, chunk.out.counts);
}

// Input that grows when written is cut into smaller pieces, so that each
// fits in its output bound: chunks stopping at the bound would be mirrored
// one after the other.
size_t fitted_piece_limit(const pipeline_t& p, const chunk_t& chunk)
{
    double input = static_cast<double>(chunk.piece.end - chunk.piece.begin);
    double growth = static_cast<double>(chunk.written) / std::max(input, 1.0);
    double whole = static_cast<double>(p.window.chunk);
    double bound = static_cast<double>(p.out_bound);
    double limit = growth * whole <= bound ? whole : std::max(bound / growth * 0.75, whole / 64);
    return static_cast<size_t>(limit);
}

// Where the rule follows blocks, a chunk is mirrored from a guess of the
// block at its start: the block after the chunks written when it was
// queued. At its head, where the block is known, a chunk that read the
// wrong guess is mirrored again, so a file's blocks need no reading ahead;
// one that met no keyword line carries on in the known block. False when
// the chunk is to be mirrored again. By the writing thread, which alone
// changes `p.block`.
bool settle_guess(pipeline_t& p, chunk_t& chunk)
{
    if (chunk.piece.copy || !p.pass.rule.follow_blocks)
        return true;
    if (chunk.out.guess_read && chunk.guess != p.block) {
        chunk.out.size = 0;
        chunk.out.counts = {};
        chunk.out.keyword_seen = chunk.out.guess_read = false;
        chunk.resume = chunk.piece.begin;
        chunk.block = chunk.guess = p.block;
        return false;
    }
    if (!chunk.out.keyword_seen)
        chunk.block = chunk.guess = p.block;
    return true;
}

// Writes the done chunks at the head, in order, as the one writing thread;
// the lock is held on entry and on return, and the head is done. A chunk
// that stopped at its output bound, or is to be mirrored again, is queued
// again, and stays the head.
void write_done(pipeline_t& p, std::unique_lock<std::mutex>& lock)
{
    p.writing = true;
    while (head_done(p)) {
        chunk_t& chunk = at(p, p.head);
        lock.unlock();
        if (settle_guess(p, chunk))
            write_chunk(p, chunk);
        bool again = chunk.resume < chunk.piece.end && !failed(p.pass);
        bool fit = !again && !chunk.piece.copy;
        size_t limit = fit ? fitted_piece_limit(p, chunk) : 0;
        lock.lock();
        if (fit) {
            p.piece_limit = limit;
            p.block = chunk.block;
        }
        if (again) {
            chunk.state = chunk_state_t::queued;
            ++p.queued;
            note_event(p);
            p.chunk_queued.notify_one();
            break;
        }
        ++p.head;
        note_event(p);
        wake_caller(p);
        if (failed(p.pass))
            break;
    }
    p.writing = false;
    wake_caller(p);
}

void enqueue(pipeline_t& p, const piece_t& piece)
{
    chunk_t& chunk = at(p, p.tail);
    chunk.piece = piece;
    chunk.out.keyword_seen = chunk.out.guess_read = false;
    chunk.resume = piece.copy ? piece.end : piece.begin;
    chunk.written = 0;
    // Room for the bound and a few lines past it; a longer line grows it.
    if (!piece.copy && !out_reserve(chunk.out, p.out_bound + 16 * 1024))
        fail(p.pass, smd_error_t::no_memory);
    std::lock_guard lock(p.mutex);
    chunk.block = chunk.guess = p.block;
    chunk.state = piece.copy ? chunk_state_t::done : chunk_state_t::queued;
    ++p.tail;
    if (!piece.copy)
        ++p.queued;
    note_event(p);
    if (!piece.copy || helpers_write(p))
        p.chunk_queued.notify_one();  // a copy piece may be the head, for a helper to write
}

// What the window needs from the writing side: the part of the ring still
// held, and the pieces' size. Under the lock.
held_t held(pipeline_t& p)
{
    p.window.piece_limit = p.piece_limit;
    if (p.head == p.tail)
        return {false, 0, 0};
    const piece_t& piece = at(p, p.head).piece;
    if (piece.data != p.window.data)
        return {true, 0, p.window.lap};  // read in place: the whole ring is held after it
    return {true, piece.limit, piece.lap};
}


// The input is longer than one chunk: a ring for the depth, and helpers.
void go_parallel(pipeline_t& p, pass_tuning_t tuning)
{
    tuning = resolve_tuning(tuning);
    if (tuning.depth <= 1)
        return;
    size_t capacity = window_capacity(tuning.chunk, tuning.depth);
    if (!p.ring.resize(capacity + 1))
        return;  // one chunk at a time on the calling thread
    window_use_ring(p.window, p.ring.data, capacity);
    p.depth = static_cast<size_t>(tuning.depth);
    p.spin_us = tuning.spin_us;
    start_helpers(p, tuning.threads - 1);
}

// Reads pieces, queues them and writes what is done, in order, until the
// input has ended and every chunk is written, or the pass failed.
void pump(pipeline_t& p, const pass_tuning_t& tuning)
{
    bool ended = false;
    bool first = true;
    for (;;) {
        held_t holding;
        size_t head;
        {
            std::unique_lock lock(p.mutex);
            if (!helpers_write(p) && head_writable(p))
                write_done(p, lock);
            holding = held(p);
            head = p.head;
        }
        if (failed(p.pass))
            break;
        if (ended || p.tail - head == p.depth) {
            if (head == p.tail)
                break;
            help_or_wait(p, head);
            continue;
        }
        piece_t piece;
        switch (window_next(p.window, p.pass.source, holding, &piece)) {
        case window_step_t::full:
            help_or_wait(p, head);
            break;
        case window_step_t::end:
            ended = true;
            break;
        case window_step_t::read_error:
            fail(p.pass, smd_error_t::input_read);
            break;
        case window_step_t::piece:
            if (first && !p.window.at_end) {
                const char* ring = p.window.data;
                go_parallel(p, tuning);
                if (piece.data == ring)
                    piece.data = p.window.data;  // the ring moved, and what it held with it
            }
            first = false;
            enqueue(p, piece);
            break;
        }
    }
}

}  // namespace

pass_tuning_t resolve_tuning(pass_tuning_t tuning)
{
    // The reads and the writes, each one thread at a time, bound the pass:
    // with the AVX-512 kernel the writes take about a third of the
    // mirroring's CPU. Where threads sleep at every hand-over, a fourth
    // helper or more only contends and waits to be woken (measured at
    // 256 KiB chunks); where they spin, five keep the writes busier, with
    // more chunks in flight. Eight or nine keep both sides busy within the
    // memory bound (ten, with the file layer's held block, come within
    // 0.2 MiB of it on the worst input; twelve pass it).
    int cpus = tuning.threads <= 0 || tuning.spin_us < 0 ? usable_cpus() : 0;
    if (tuning.threads <= 0)
        tuning.threads = cpus >= wide_threads + spare_cpus_to_spin ? wide_threads : std::min(cpus, 1 + 3);
    tuning.threads = std::clamp(tuning.threads, 1, 1 + max_helpers);
    if (tuning.depth <= 0)
        tuning.depth = tuning.threads == 1 ? 1 : tuning.threads > 1 + 3 ? 9 : 8;
    tuning.depth = std::clamp(tuning.depth, 1, max_depth);
    if (tuning.spin_us < 0)
        tuning.spin_us = tuning.threads > 1 && cpus >= tuning.threads + spare_cpus_to_spin ? default_spin_us : 0;
    return tuning;
}

void fail(pass_t& pass, smd_error_t error)
{
    smd_error_t none = smd_error_t::none;
    pass.error.compare_exchange_strong(none, error);
}

void run_pipeline(pass_t& pass, const pass_tuning_t& tuning)
{
    pipeline_t p(pass);
    size_t capacity = window_capacity(tuning.chunk, 1);
    // Not cleared: every byte is written before it is read.
    if (!p.ring.resize(capacity + 1)) {
        fail(pass, smd_error_t::no_memory);
        return;
    }
    p.window = window_start(p.ring.data, capacity, tuning.chunk, pass.known);
    if (pass.in_place_size > 0)
        window_read_in_place(p.window, pass.in_place, pass.in_place_size);
    p.piece_limit = p.window.piece_limit;
    p.out_bound = tuning.chunk;
    p.write_anywhere = tuning.write_anywhere;
    pump(p, tuning);
    stop_helpers(p);
}

}  // namespace smd_internal
