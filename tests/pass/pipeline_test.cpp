// The pipeline with its sizes forced: small chunks, several threads, any
// machine. Lines, runs, blocks and failures that cross chunk boundaries
// give the same bytes, counts and causes as one chunk on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "pass/pass_tuning.h"
#include "pass/window.h"
#include "reference.h"
#include "same_bytes.h"

using namespace smd_internal;

namespace {

using source_t = fake_source_t;
using sink_t = fake_sink_t;

struct tuning_case {
    size_t chunk;
    int threads;
    int depth;
    bool write_anywhere = false;
    int spin_us = 0;  // threads sleep at once unless told to spin, whatever the machine
};

struct outcome_t {
    int result;
    std::string output;
    smd_report_t report;
};

outcome_t run(const std::string& input, tuning_case tuning, bool skeleton = false, source_t source = {},
          sink_t sink = {})
{
    source.data = input;
    source.random_sizes = true;
    smd_options_t options;
    options.skeleton = skeleton;
    outcome_t got{};
    got.result = reflect_stream_tuned(source_of(source), sink_of(sink), options, &got.report,
                                      {tuning.chunk, tuning.threads, tuning.depth, tuning.write_anywhere, tuning.spin_us});
    EXPECT_EQ(sink.finishes, 1);
    got.output = std::move(sink.taken);
    return got;
}

// The same on the input in memory, read where it lies, from a heap block
// of exactly its size or followed by a digit (heap_copy).
outcome_t run_in_memory(const std::string& input, tuning_case tuning, bool skeleton, bool digit_after = false)
{
    std::unique_ptr<char[]> exact = heap_copy(input, digit_after);
    smd_options_t options;
    options.skeleton = skeleton;
    sink_t sink;
    outcome_t got{};
    got.result = reflect_memory_tuned(exact.get(), input.size(), sink_of(sink), options, &got.report,
                                      {tuning.chunk, tuning.threads, tuning.depth, tuning.write_anywhere, tuning.spin_us});
    EXPECT_EQ(sink.finishes, 1);
    got.output = std::move(sink.taken);
    return got;
}

// Chunks from a few lines' size up to longer than a vertex line, on the
// calling thread alone (one chunk at a time, or eight in flight, held in
// the ring until it mirrors them), with one helper, and more threads than
// chunks in flight; written by the calling thread, or by any thread;
// threads that sleep at once or spin first; read from a source, or in
// memory where the input lies.
const tuning_case tunings[] = {
    {61, 1, 1},           {61, 4, 0},          {100, 2, 0},         {257, 9, 0},          {1000, 3, 3},
    {4096, 5, 0},         {70000, 4, 0},       {200000, 3, 0},      {61, 4, 0, true},     {100, 2, 0, true},
    {257, 9, 0, true},    {1000, 3, 3, true},  {4096, 5, 0, true},  {70000, 4, 0, true},  {61, 4, 0, true, 50},
    {257, 9, 0, false, 50}, {4096, 6, 10, true, 50}, {1000, 3, 3, false, 50}, {4096, 1, 8},
    {1000, 1, 8},
};

void expect_as_one_chunk(const std::string& input, bool skeleton)
{
    outcome_t whole = run(input, {input.size() + 1, 1, 1}, skeleton);
    ASSERT_EQ(whole.result, 0);
    if (!skeleton) {
        ASSERT_SAME_BYTES(whole.output, reference_reflect(input));
    }
    enum read_t { from_source, in_memory, in_memory_before_a_digit };
    const char* const read_names[] = {"", ", in memory", ", in memory before a digit"};
    for (const tuning_case& tuning : tunings) {
        for (read_t read : {from_source, in_memory, in_memory_before_a_digit}) {
            if (read == in_memory_before_a_digit && input.ends_with('\n'))
                continue;  // only a line without its end could run on into the digit
            SCOPED_TRACE("chunk " + std::to_string(tuning.chunk) + ", threads " + std::to_string(tuning.threads) +
                         (tuning.write_anywhere ? ", written by any thread" : "") +
                         (tuning.spin_us > 0 ? ", spinning" : "") + read_names[read]);
            outcome_t got = read == from_source ? run(input, tuning, skeleton)
                                                : run_in_memory(input, tuning, skeleton, read == in_memory_before_a_digit);
            EXPECT_EQ(got.result, 0);
            EXPECT_SAME_BYTES(got.output, whole.output);
            EXPECT_EQ(got.report.triangles, whole.report.triangles);
            EXPECT_EQ(got.report.copied_lines, whole.report.copied_lines);
            EXPECT_EQ(got.report.bone_lines, whole.report.bone_lines);
            EXPECT_EQ(got.report.vertex_animation_lines, whole.report.vertex_animation_lines);
            EXPECT_EQ(got.report.skeleton_blocks, whole.report.skeleton_blocks);
            EXPECT_EQ(got.report.vertex_animation_blocks, whole.report.vertex_animation_blocks);
            EXPECT_EQ(got.report.frames, whole.report.frames);
            EXPECT_EQ(got.report.linked_vertices, whole.report.linked_vertices);
            EXPECT_EQ(got.report.several_bones, whole.report.several_bones);
        }
    }
}

std::string vertex_line(std::mt19937& rng)
{
    static const char* const forms[] = {"%d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f", "%d %g %g %g %g %g %g %g %g",
                                        "  %d\t%.2f %.1f  %.3f %.0f %.6f %.6f %.6f %.6f 1 0 1.000000"};
    std::uniform_real_distribution<double> value(-50, 50);
    char text[300];
    std::snprintf(text, sizeof text, forms[rng() % 3], static_cast<int>(rng() % 60), value(rng), value(rng),
                  value(rng), value(rng), value(rng), value(rng), value(rng), value(rng));
    return text;
}

// Runs of one to seven vertex lines between other lines, some of them CRLF.
std::string runs_of_vertex_lines(size_t size, uint32_t seed, bool crlf_only = false)
{
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        text += rng() % 4 ? "skin.bmp" : "";
        text += crlf_only || rng() % 5 == 0 ? "\r\n" : "\n";
        for (auto run = 1 + rng() % 7; run > 0; --run)
            text += vertex_line(rng) + (crlf_only || rng() % 5 == 0 ? "\r\n" : "\n");
    }
    return text;
}

// A vertex line padded with leading blanks to exactly `text_size` bytes.
std::string padded_vertex(size_t text_size, const std::string& vertex = "0 1 2 3 0 0 1 0.5 0.25")
{
    return std::string(text_size - vertex.size(), ' ') + vertex;
}

// Lines of up to the longest held, lines streamed past it, and a few
// vertex lines between them, at random: pieces of very different sizes,
// most of them longer than a small chunk, so that the ring wraps with the
// pieces in flight lying anywhere in it.
std::string lines_longer_than_a_chunk(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string text;
    while (text.size() < size) {
        auto kind = rng() % 10;
        if (kind < 6) {
            text += padded_vertex(smd_max_vertex_line - rng() % 30000);
        } else if (kind < 7) {
            text += std::string(smd_max_vertex_line + 3 + rng() % 8000, 'x');
        } else {
            for (auto run = rng() % 3; run > 0; --run)
                text += vertex_line(rng) + "\n";
            text += vertex_line(rng);
        }
        text += rng() % 4 ? "\n" : "\r\n";
    }
    return text;
}

std::string long_lines()
{
    std::mt19937 rng(3);
    std::string text;
    for (size_t text_size : {smd_max_vertex_line - 1, smd_max_vertex_line, smd_max_vertex_line + 1}) {
        for (const char* end : {"\n", "\r\n"}) {
            text += padded_vertex(text_size) + end;
            text += vertex_line(rng) + "\n" + vertex_line(rng) + end + vertex_line(rng) + "\n";
            text += vertex_line(rng) + end + padded_vertex(text_size) + end + vertex_line(rng) + "\nm\n";
        }
    }
    return text;
}

struct input_case {
    const char* name;
    std::string input;
    bool skeleton;
};

void PrintTo(const input_case& c, std::ostream* os) { *os << c.name; }

class AcrossChunks : public testing::TestWithParam<input_case> {};

TEST_P(AcrossChunks, SameBytesAsOneChunk) { expect_as_one_chunk(GetParam().input, GetParam().skeleton); }

std::string name_of(const testing::TestParamInfo<input_case>& info) { return info.param.name; }

const std::string skeleton_blocks =
    "version 1\nnodes\n0 \"root\" -1\nend\nskeleton\r\ntime 0\n0 1.5 -2 +3 0.1 -0.2 +0.3\r\n1 1 2 3 4 5 6\n"
    "time 1\n0 2 2 2 2 2 2\n  end \r\ntriangles\nm\n0 1 2 3 4 5 6 7 8\n0 2 2 3 4 5 6 7 8\n0 3 2 3 4 5 6 7 8\nend\n"
    "vertexanimation\ntime 0\n0 1 2 3 4 5 6\n1 1 2 3 4 5 6\n2 1 2 3 4 5 6\nend\n0 1 2 3 4 5 6\n";

const input_case inputs[] = {
    {"RunsOfVertexLines", runs_of_vertex_lines(30000, 1), false},
    {"CrlfModel", runs_of_vertex_lines(20000, 2, true), false},
    {"VertexLinesAtAndAroundTheLengthLimit", long_lines(), false},
    {"LinesLongerThanAChunk",
     std::string(300000, 'x') + "\n" + runs_of_vertex_lines(3000, 3) + std::string(150000, ' ') + "\r\n" +
         runs_of_vertex_lines(3000, 4) + std::string(66000, '7') + "\n0 1 2 3 4 5 6 7 8\n",
     false},
    {"ManyLinesLongerThanAChunk", lines_longer_than_a_chunk(2300000, 18), false},
    {"LongLineAtTheEndWithoutNewline", runs_of_vertex_lines(3000, 5) + std::string(250000, '1'), false},
    {"LastLineWithoutNewlineEndsATriangle", "m\n0 1 2 3 4 5 6 7 8\n0 2 2 3 4 5 6 7 8\r\n0 3 2 3 4 5 6 7 8", false},
    {"LastVertexLineWithoutNewlineAfterManyChunks",
     runs_of_vertex_lines(300 * 1024, 12) + "m\n0 1 2 3 0 0 1 0 0\n0 2 2 3 0 0 1 0 0\n0 7e0 8 9 0 0 1 0.5 0", false},
    {"LastLineWithoutNewlineAfterTheRingWrapped",
     [] {
         std::string text;
         for (int i = 0; i < 8000; ++i)
             text += std::string(99, '7') + "\n";  // digits left behind in the ring
         return text + "m\n0 1 2 3 4 5 6 7 8\n0 2 2 3 4 5 6 7 8\n0 3 2 3 4 5 6 7 0x8";
     }(), false},
    {"OutputLargerThanTheInput",
     runs_of_vertex_lines(2000, 6) + [] {
         std::string text;
         for (int i = 0; i < 300; ++i)
             text += std::string(i % 2 ? "0 3e38 3e38 3e38 3e38 3e38 3e38 3e38 3e38\n" : "\n");
         return text;
     }(), false},
    {"SkeletonBlocksAcrossChunks",
     [] {
         std::string text;
         for (int i = 0; i < 60; ++i)
             text += skeleton_blocks;
         return text;
     }(), true},
    {"SkeletonWithLongLines",
     skeleton_blocks + std::string(100000, ' ') + "end\n" + skeleton_blocks + "skeleton\n" +
         std::string(70000, '1') + "\n0 1 2 3 4 5 6\n",
     true},
};

INSTANTIATE_TEST_SUITE_P(Models, AcrossChunks, testing::ValuesIn(inputs), name_of);

// The window alone, under a reader that holds up to `pieces` pieces and
// lets the oldest go at random, as the pipeline's head moves: every byte a
// held piece reads, its context included, stays as it was read until the
// piece is let go, wherever the ring wraps; and the pieces' lines are the
// input, in order. Read from a source, or first in place from memory.
TEST(Window, HeldPiecesKeepTheirBytesUntilLetGo)
{
    struct flying_t {
        piece_t piece;
        size_t offset;  // of the piece's context in the input
    };
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const std::string input = lines_longer_than_a_chunk(500000, seed) + "0 1 2 3 0 0 1 0.5";
        const size_t whole_lines = input.rfind('\n', input.size() / 2) + 1;
        for (size_t chunk : {size_t{1000}, size_t{4096}})
        for (int pieces : {1, 3, 8})
        for (bool in_place : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", chunk " + std::to_string(chunk) + ", " +
                         std::to_string(pieces) + " pieces" + (in_place ? ", in place" : ""));
            size_t capacity = window_capacity(chunk, pieces);
            std::vector<char> ring(capacity + 1);
            window_t window = window_start(ring.data(), capacity, chunk);
            fake_source_t source;
            source.data = std::string_view(input).substr(in_place ? whole_lines : 0);
            source.random_sizes = true;
            if (in_place)
                window_read_in_place(window, input.data(), whole_lines);
            std::mt19937 rng(seed);
            std::deque<flying_t> flying;
            size_t taken = 0;
            // Checked when a piece is cut and when it is let go: anything
            // written over it in between shows.
            auto as_read = [&](const flying_t& f) {
                size_t size = f.piece.end - f.piece.limit;
                return std::string_view(f.piece.data + f.piece.limit, size) == std::string_view(input).substr(f.offset, size);
            };
            auto let_go = [&] {
                EXPECT_TRUE(as_read(flying.front())) << "a held piece's bytes changed, " << taken << " bytes in";
                flying.pop_front();
            };
            for (;;) {
                held_t held = {false, 0, 0};
                if (!flying.empty()) {
                    const piece_t& head = flying.front().piece;
                    held = head.data != window.data ? held_t{true, 0, window.lap} : held_t{true, head.limit, head.lap};
                }
                piece_t piece;
                window_step_t step = window_next(window, source_of(source), held, &piece);
                ASSERT_NE(step, window_step_t::read_error);
                if (step == window_step_t::end)
                    break;
                if (step == window_step_t::full) {
                    ASSERT_FALSE(flying.empty()) << "full with no piece held";
                    let_go();
                    continue;
                }
                ASSERT_LE(piece.begin - piece.limit, taken);
                flying.push_back({piece, taken - (piece.begin - piece.limit)});
                ASSERT_TRUE(as_read(flying.back())) << "a piece is not the input's next lines, " << taken << " bytes in";
                taken += piece.end - piece.begin;
                while (!flying.empty() && (flying.size() == static_cast<size_t>(pieces) || rng() % 8 == 0))
                    let_go();
            }
            while (!flying.empty())
                let_go();
            EXPECT_EQ(taken, input.size());
            if (HasFailure())
                return;
        }
    }
}

// The context a chunk reads its run from keeps a vertex line of the longest
// text with CRLF when it stands among the chunk's last three lines: the
// triangle it starts is not split at the boundary.
TEST(Pipeline, LongestVertexLineWithCrlfCarriedIntoTheNextChunk)
{
    std::string first = padded_vertex(smd_max_vertex_line, "0 1 0 0 0 0 1 0 0") + "\r\n";
    std::string input = "m\n" + first + "0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\n0 4 0 0 0 0 1 0 0\nm\n";
    std::string want = reference_reflect(input);
    ASSERT_NE(want.find("-1.0000"), std::string::npos);
    ASSERT_EQ(want.find("-4.0000"), std::string::npos);
    // Chunks that end right after that line, or one or two lines later.
    for (size_t chunk : {first.size() + 3, first.size() + 20, first.size() + 40, first.size() + 60}) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", threads " + std::to_string(threads));
            EXPECT_SAME_BYTES(run(input, {chunk, threads, 0}).output, want);
        }
    }
}

// A read or write failure with many chunks in flight ends the pass with
// the right cause, whatever the point, whichever thread writes and whether
// the threads spin.
TEST(Pipeline, FailuresWithManyChunksInFlight)
{
    std::string input = runs_of_vertex_lines(200000, 8);
    std::string want = reference_reflect(input);
    for (int spin_us : {0, 50})
    for (bool anywhere : {false, true}) {
        SCOPED_TRACE(std::string(anywhere ? "written by any thread" : "written by the calling thread") +
                     (spin_us > 0 ? ", spinning" : ""));
        tuning_case tuning = {512, 5, 16, anywhere, spin_us};
        for (size_t at : {size_t{0}, size_t{1}, size_t{5000}, input.size() / 2, input.size() - 1}) {
            SCOPED_TRACE("at " + std::to_string(at));
            source_t failing_source;
            failing_source.fail_at = at;
            outcome_t got = run(input, tuning, false, failing_source);
            EXPECT_EQ(got.result, -1);
            EXPECT_EQ(got.report.error, smd_error_t::input_read);
            EXPECT_EQ(want.compare(0, got.output.size(), got.output), 0) << "what was written is the mirror's start";

            sink_t failing_sink;
            failing_sink.fail_at = std::min(at, want.size() - 1);
            got = run(input, tuning, false, {}, failing_sink);
            EXPECT_EQ(got.result, -1);
            EXPECT_EQ(got.report.error, smd_error_t::output_write);
        }
        sink_t failing_finish;
        failing_finish.fail_finish = true;
        outcome_t got = run(input, tuning, false, {}, failing_finish);
        EXPECT_EQ(got.result, -1);
        EXPECT_EQ(got.report.error, smd_error_t::output_close);
        EXPECT_SAME_BYTES(got.output, want);
    }
}

// Which threads call the sink: the calling thread only, as the library
// promises, unless the tuning lets any thread write; then never two at once.
struct thread_sink_t {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> other_threads{0};
    std::string taken;
};

int write_recording_threads(void* context, const char* data, size_t size)
{
    auto* sink = static_cast<thread_sink_t*>(context);
    if (sink->inside.fetch_add(1) != 0)
        sink->overlapped = true;
    if (std::this_thread::get_id() != sink->caller)
        ++sink->other_threads;
    sink->taken.append(data, size);
    std::this_thread::yield();  // a second writer would come in now
    sink->inside.fetch_sub(1);
    return 0;
}

TEST(Pipeline, TheSinkIsCalledOnTheThreadsTheTuningAllows)
{
    std::string input = runs_of_vertex_lines(300000, 9);
    std::string want = reference_reflect(input);
    for (bool anywhere : {false, true}) {
        SCOPED_TRACE(anywhere ? "written by any thread" : "written by the calling thread");
        int others = 0;
        for (int round = 0; round < 5; ++round) {
            thread_sink_t sink;
            fake_source_t source;
            source.data = input;
            ASSERT_EQ(reflect_stream_tuned(source_of(source), {write_recording_threads, nullptr, &sink}, {}, nullptr,
                                           {512, 6, 0, anywhere}),
                      0);
            EXPECT_SAME_BYTES(sink.taken, want);
            EXPECT_FALSE(sink.overlapped) << "two threads wrote at once";
            others += sink.other_threads;
        }
        if (anywhere)
            EXPECT_GT(others, 0) << "the helpers never wrote";
        else
            EXPECT_EQ(others, 0) << "a helper called the sink";
    }
}

}  // namespace
