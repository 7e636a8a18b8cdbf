// Faults injected through the pass's source and sink: a write, a finish or
// a read that fails at any point must fail the pass, never pass for success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "read_file.h"
#include "smd_reflect.h"

namespace {

std::string example_model() { return read_file(std::filesystem::path(SMD_EXAMPLES) / "cube.smd"); }

// The data view shrinks from the front as read_or_fail hands bytes out, while delivered grows by
// the same amount, so delivered is the offset in the whole input of the next byte.
struct source_t {
    std::string_view data;
    size_t fail_at;  // the read that would deliver this byte fails
    size_t chunk;
    size_t delivered = 0;
};

ptrdiff_t read_or_fail(void* context, char* buffer, size_t capacity)
{
    auto* source = static_cast<source_t*>(context);
    size_t size = std::min({capacity, source->chunk, source->data.size()});
    // With fail_at 10 and chunk 4, two reads deliver 8 bytes and the third fails, since 8 + 4 is
    // over 10; nothing of that read is copied. The second condition covers fail_at equal to the
    // input's size: every byte arrives and the read that would report the end fails instead.
    if (source->delivered + size > source->fail_at || (size == 0 && source->fail_at <= source->delivered))
        return -1;
    source->data.copy(buffer, size);
    source->data.remove_prefix(size);
    source->delivered += size;
    return static_cast<ptrdiff_t>(size);
}

struct sink_t {
    size_t fail_at;  // the write that would take this byte fails
    bool fail_finish = false;
    std::string taken = {};
    int finishes = 0;
};

int write_or_fail(void* context, const char* data, size_t size)
{
    auto* sink = static_cast<sink_t*>(context);
    // taken never grows past fail_at, so the subtraction below can't wrap. With fail_at 5 and 3
    // bytes taken, a write of 4 adds 2 bytes and then fails.
    if (sink->taken.size() + size > sink->fail_at) {
        // a short write: what fits goes in, then the error
        sink->taken.append(data, sink->fail_at - sink->taken.size());
        return -1;
    }
    sink->taken.append(data, size);
    return 0;
}

int finish_or_fail(void* context)
{
    auto* sink = static_cast<sink_t*>(context);
    // Counted rather than flagged, so the tests can tell a finish called twice from one called
    // once, also after a failed write or read.
    ++sink->finishes;
    return sink->fail_finish ? -1 : 0;
}

int run(source_t& source, sink_t& sink)
{
    return reflect_stream({read_or_fail, &source}, {write_or_fail, finish_or_fail, &sink});
}

TEST(Faults, WriteFailingAtAnyByteFailsThePass)
{
    std::string model = example_model();
    std::string want;
    ASSERT_EQ(reflect_buffer(model.data(), model.size(), &want), 0);
    ASSERT_GT(want.size(), 1000u);
    for (size_t k = 0; k < want.size(); ++k) {
        // SIZE_MAX for both fail_at and chunk gives a source without faults that fills whatever
        // buffer it is offered.
        source_t source{model, SIZE_MAX, SIZE_MAX};
        sink_t sink{k};
        ASSERT_EQ(run(source, sink), -1) << "a write failing at byte " << k << " passed";
        EXPECT_EQ(sink.finishes, 1);
        EXPECT_EQ(sink.taken, want.substr(0, k)) << "what was written before the fault differs";
    }
    source_t source{model, SIZE_MAX, SIZE_MAX};
    // The boundary case: the last write brings the sum to exactly fail_at, not over it, so this
    // pass must succeed.
    sink_t sink{want.size()};
    EXPECT_EQ(run(source, sink), 0);
    EXPECT_EQ(sink.taken, want);
}

TEST(Faults, FailingFinishFailsThePass)
{
    std::string model = example_model();
    source_t source{model, SIZE_MAX, SIZE_MAX};
    sink_t sink{SIZE_MAX, true};
    EXPECT_EQ(run(source, sink), -1);
    EXPECT_EQ(sink.finishes, 1);
}

TEST(Faults, ReadFailingAtAnyByteFailsThePass)
{
    std::string model = example_model();
    for (size_t chunk : {size_t{1}, size_t{97}, SIZE_MAX}) {
        // k runs up to and including the size, where only the read reporting the end of the input
        // fails.
        for (size_t k = 0; k <= model.size(); ++k) {
            source_t source{model, k, chunk};
            sink_t sink{SIZE_MAX};
            ASSERT_EQ(run(source, sink), -1) << "a read failing at byte " << k << " in chunks of " << chunk;
            EXPECT_EQ(sink.finishes, 1);
        }
    }
}

TEST(Faults, ReadFailingInALargeInputFailsThePass)
{
    // several blocks, so that the failure meets blocks in flight
    std::string model;
    while (model.size() < (3u << 20))
        model += "m\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n";
    // Where reads are a full 65536 bytes, the fault at 600000 comes after nine of them, or 589824
    // bytes. The last two values fail the final data read and the end-of-input read.
    for (size_t k : {size_t{0}, size_t{600000}, size_t{1200001}, model.size() - 1, model.size()}) {
        source_t source{model, k, 65536};
        sink_t sink{SIZE_MAX};
        EXPECT_EQ(run(source, sink), -1) << "a read failing at byte " << k;
    }
}

// Claims one byte over the capacity and leaves the buffer untouched, so any byte reaching the sink
// would be one the source never supplied.
ptrdiff_t read_too_much(void*, char*, size_t capacity) { return static_cast<ptrdiff_t>(capacity) + 1; }

TEST(Faults, SourceClaimingMoreThanItWasGivenFailsThePass)
{
    sink_t sink{SIZE_MAX};
    EXPECT_EQ(reflect_stream({read_too_much, nullptr}, {write_or_fail, finish_or_fail, &sink}), -1);
    EXPECT_TRUE(sink.taken.empty());
}

}  // namespace
