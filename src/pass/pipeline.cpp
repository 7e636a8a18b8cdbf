// The pipeline. See pipeline.h.
#include "pass/pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pass/buffer.h"
#include "pass/cpus.h"
#include "pass/window.h"

namespace smd_internal {

namespace {

constexpr int max_helpers = 16;  // threads that mirror beside the calling thread
constexpr int max_depth = 32;

enum class chunk_state_t : unsigned char { queued, working, done };

struct chunk_t {
    piece_t piece;
    size_t resume;  // the first line not mirrored yet
    section_t section;  // the file's block at `resume`
    section_t guess;  // the block taken for the piece's start, where the rule follows blocks
    size_t written;  // output bytes written so far
    chunk_state_t state;
    out_buffer_t out;
};

struct pipeline_t {
    explicit pipeline_t(pass_t& pass) : pass(pass) {}
    pass_t& pass;
    buffer_t ring;  // the window's, which the helpers read
    window_t window = {};
    section_t section = section_t::none;  // the file's block after the chunks written, where the rule follows blocks
    size_t out_bound = 0;  // output a chunk holds before it stops
    size_t depth = 1;  // chunks in flight at most
    size_t head = 0;  // the oldest chunk in flight, the next to write
    size_t tail = 0;  // one past the newest
    size_t queued = 0;
    bool waiting = false;  // the calling thread waits for the head
    bool stop = false;
    chunk_t chunks[max_depth] = {};
    std::mutex mutex;
    std::condition_variable chunk_queued;
    std::condition_variable head_done;
    std::thread helpers[max_helpers];
    int helper_count = 0;
};

chunk_t& at(pipeline_t& p, size_t sequence) { return p.chunks[sequence % p.depth]; }

void mirror(pipeline_t& p, chunk_t& chunk)
{
    const piece_t& piece = chunk.piece;
    const char* data = p.window.data;
    const char* stopped = mirror_lines(data + piece.limit, data + chunk.resume, data + piece.end, chunk.out, chunk.section,
                                       p.pass.rule, p.out_bound);
    chunk.resume = static_cast<size_t>(stopped - data);
}

// The oldest queued chunk, now taken; null when none is queued. Under the
// lock.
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

// Mirrors a taken chunk and marks it done; the lock is held on entry and
// on return.
void mirror_taken(pipeline_t& p, chunk_t& chunk, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    mirror(p, chunk);
    lock.lock();
    chunk.state = chunk_state_t::done;
    if (p.waiting && &chunk == &at(p, p.head))
        p.head_done.notify_one();
}

// A helper thread's life: mirror queued chunks until the pass stops.
void help(pipeline_t* p)
{
    std::unique_lock lock(p->mutex);
    while (!p->stop) {
        if (chunk_t* chunk = take(*p))
            mirror_taken(*p, *chunk, lock);
        else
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

// Waits until the oldest chunk is done, mirroring a queued chunk rather
// than idling. There is a chunk in flight.
void help_or_wait(pipeline_t& p)
{
    std::unique_lock lock(p.mutex);
    if (at(p, p.head).state == chunk_state_t::done)
        return;
    if (chunk_t* chunk = take(p)) {
        mirror_taken(p, *chunk, lock);
        return;
    }
    p.waiting = true;
    p.head_done.wait(lock, [&] { return at(p, p.head).state == chunk_state_t::done; });
    p.waiting = false;
}

void write_out(pass_t& pass, const char* data, size_t size)
{
    if (!failed(pass) && size > 0 && pass.sink.write(pass.sink.context, data, size) != 0)
        fail(pass, smd_error_t::output_write);
}

void add_counts(line_counts_t& sum, line_counts_t& counts)
{
    sum.triangles += counts.triangles;
    sum.copied_lines += counts.copied_lines;
    sum.bone_lines += counts.bone_lines;
    sum.vertex_animation_lines += counts.vertex_animation_lines;
    sum.skeleton_blocks += counts.skeleton_blocks;
    sum.vertex_animation_blocks += counts.vertex_animation_blocks;
    sum.time_lines += counts.time_lines;
    sum.linked_vertices += counts.linked_vertices;
    if (sum.unknown_bone_ids == 0 && counts.unknown_bone_ids > 0)
        sum.first_unknown_bone_id_line = static_cast<int64_t>(sum.lines) + counts.first_unknown_bone_id_line + 1;
    if (sum.odd_link_lines == 0 && counts.odd_link_lines > 0)
        sum.first_odd_link_line = static_cast<int64_t>(sum.lines) + counts.first_odd_link_line + 1;
    sum.lines += counts.lines;
    sum.unknown_bone_ids += counts.unknown_bone_ids;
    sum.odd_link_lines += counts.odd_link_lines;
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
        write_out(p.pass, p.window.data + piece.begin, piece.end - piece.begin);
        p.pass.counts.copied_lines += piece.line_end;
        p.pass.counts.lines += piece.line_end;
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
void fit_pieces(pipeline_t& p, const chunk_t& chunk)
{
    double input = static_cast<double>(chunk.piece.end - chunk.piece.begin);
    double growth = static_cast<double>(chunk.written) / std::max(input, 1.0);
    double whole = static_cast<double>(p.window.chunk);
    double bound = static_cast<double>(p.out_bound);
    double limit = growth * whole <= bound ? whole : std::max(bound / growth * 0.75, whole / 64);
    p.window.piece_limit = static_cast<size_t>(limit);
}

// Where the rule follows blocks, a chunk is mirrored from a guess of the
// block at its start: the block after the chunks written when it was
// queued. At its head, where the block is known, a chunk that read the
// wrong guess is mirrored again, so a file's blocks need no reading ahead;
// one that met no keyword line carries on in the known block. False when
// the chunk is to be mirrored again.
bool settle_guess(pipeline_t& p, chunk_t& chunk)
{
    if (chunk.piece.copy || !p.pass.rule.follow_sections)
        return true;
    if (chunk.out.guess_read && chunk.guess != p.section) {
        chunk.out.size = 0;
        chunk.out.counts = {};
        chunk.out.keyword_seen = chunk.out.guess_read = false;
        chunk.resume = chunk.piece.begin;
        chunk.section = chunk.guess = p.section;
        return false;
    }
    if (!chunk.out.keyword_seen)
        chunk.section = chunk.guess = p.section;
    return true;
}

// Writes the done chunks at the head, in order. A chunk that stopped at its
// output bound, or is to be mirrored again, is queued again, and stays the
// head.
void write_done(pipeline_t& p)
{
    for (;;) {
        chunk_t* chunk;
        {
            std::lock_guard lock(p.mutex);
            if (p.head == p.tail || at(p, p.head).state != chunk_state_t::done)
                return;
            chunk = &at(p, p.head);
        }
        if (settle_guess(p, *chunk))
            write_chunk(p, *chunk);
        std::lock_guard lock(p.mutex);
        if (chunk->resume < chunk->piece.end && !failed(p.pass)) {
            chunk->state = chunk_state_t::queued;
            ++p.queued;
            p.chunk_queued.notify_one();
            return;
        }
        if (!chunk->piece.copy) {
            fit_pieces(p, *chunk);
            p.section = chunk->section;
        }
        ++p.head;
    }
}

void enqueue(pipeline_t& p, const piece_t& piece)
{
    chunk_t& chunk = at(p, p.tail);
    chunk.piece = piece;
    chunk.section = chunk.guess = p.section;
    chunk.out.keyword_seen = chunk.out.guess_read = false;
    chunk.resume = piece.copy ? piece.end : piece.begin;
    chunk.written = 0;
    // Room for the bound and a few lines past it; a longer line grows it.
    if (!piece.copy && !out_reserve(chunk.out, p.out_bound + 16 * 1024))
        fail(p.pass, smd_error_t::no_memory);
    std::lock_guard lock(p.mutex);
    chunk.state = piece.copy ? chunk_state_t::done : chunk_state_t::queued;
    ++p.tail;
    if (!piece.copy) {
        ++p.queued;
        p.chunk_queued.notify_one();
    }
}

held_t held(pipeline_t& p)
{
    if (p.head == p.tail)
        return {false, 0, 0};
    const piece_t& piece = at(p, p.head).piece;
    return {true, piece.limit, piece.lap};
}

// The resolved sizes for `tuning`, threads and depth picked where asked.
pass_tuning_t resolve_tuning(pass_tuning_t tuning)
{
    // The calling thread's reads and writes bound the pass: measured, four
    // helpers keep up with them, more only contend, and the calling thread
    // mirrors too when they fall behind. Twelve chunks in flight keep both
    // sides busy within the memory bound.
    if (tuning.threads <= 0)
        tuning.threads = std::min(usable_cpus(), 1 + 4);
    tuning.threads = std::clamp(tuning.threads, 1, 1 + max_helpers);
    if (tuning.depth <= 0)
        tuning.depth = tuning.threads == 1 ? 1 : 12;
    tuning.depth = std::clamp(tuning.depth, 1, max_depth);
    return tuning;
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
    p.window.data = p.ring.data;
    p.window.capacity = capacity;
    p.depth = static_cast<size_t>(tuning.depth);
    start_helpers(p, tuning.threads - 1);
}

// Reads pieces, queues them and writes what is done, in order, until the
// input has ended and every chunk is written, or the pass failed.
void pump(pipeline_t& p, const pass_tuning_t& tuning)
{
    bool ended = false;
    bool first = true;
    for (;;) {
        write_done(p);
        if (failed(p.pass))
            break;
        if (ended || p.tail - p.head == p.depth) {
            if (p.head == p.tail)
                break;
            help_or_wait(p);
            continue;
        }
        piece_t piece;
        switch (window_next(p.window, p.pass.source, held(p), &piece)) {
        case window_step_t::full:
            help_or_wait(p);
            break;
        case window_step_t::end:
            ended = true;
            break;
        case window_step_t::read_error:
            fail(p.pass, smd_error_t::input_read);
            break;
        case window_step_t::piece:
            if (first && !p.window.at_end)
                go_parallel(p, tuning);
            first = false;
            enqueue(p, piece);
            break;
        }
    }
}

}  // namespace

void fail(pass_t& pass, smd_error_t error)
{
    if (pass.error == smd_error_t::none)
        pass.error = error;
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
    p.window = window_start(p.ring.data, capacity, tuning.chunk);
    p.out_bound = tuning.chunk;
    pump(p, tuning);
    stop_helpers(p);
}

}  // namespace smd_internal
