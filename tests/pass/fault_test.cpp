// Faults injected through the pass's source and sink: a write, a finish or
// a read that fails at any point must fail the pass, never pass for success.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fakes.h"
#include "read_file.h"
#include "smd_reflect.h"

namespace {

// Each test wires a fake source and a fake sink into a fresh pass, sets the point where one of
// them fails, and checks both the pass's result and what the sink recorded. A failed pass must
// return -1 and still finish the sink exactly once where that is counted.
std::string example_model() { return read_file(std::filesystem::path(SMD_EXAMPLES) / "cube.smd"); }

using source_t = fake_source_t;
using sink_t = fake_sink_t;

int run(source_t& source, sink_t& sink) { return reflect_stream(source_of(source), sink_of(sink)); }

TEST(Faults, WriteFailingAtAnyByteFailsThePass)
{
    std::string model = example_model();
    std::string want;
    ASSERT_EQ(reflect_buffer(model.data(), model.size(), &want), 0);
    ASSERT_GT(want.size(), 1000u);
    // A limit of want.size() would never be hit, so the loop stops short of it and the run after
    // it expects success there.
    for (size_t k = 0; k < want.size(); ++k) {
        source_t source{model};
        sink_t sink{k};
        ASSERT_EQ(run(source, sink), -1) << "a write failing at byte " << k << " passed";
        EXPECT_EQ(sink.finishes, 1);
        EXPECT_EQ(sink.taken, want.substr(0, k)) << "what was written before the fault differs";
    }
    source_t source{model};
    sink_t sink{want.size()};
    EXPECT_EQ(run(source, sink), 0);
    EXPECT_EQ(sink.taken, want);
}

TEST(Faults, FailingFinishFailsThePass)
{
    std::string model = example_model();
    source_t source{model};
    sink_t sink{SIZE_MAX, true};
    EXPECT_EQ(run(source, sink), -1);
    EXPECT_EQ(sink.finishes, 1);
}

TEST(Faults, ReadFailingAtAnyByteFailsThePass)
{
    std::string model = example_model();
    for (size_t chunk : {size_t{1}, size_t{97}, SIZE_MAX}) {
        // At k == model.size() every byte has been delivered and only the read that would report
        // the end fails, which must not be taken for a normal end.
        for (size_t k = 0; k <= model.size(); ++k) {
            source_t source{model, chunk, k};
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
    // Each round adds 56 bytes, so the model ends at 3145744 bytes, just over 3 MiB.
    while (model.size() < (3u << 20))
        model += "m\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n0 1 2 3 4 5 6 7 8\n";
    for (size_t k : {size_t{0}, size_t{600000}, size_t{1200001}, model.size() - 1, model.size()}) {
        source_t source{model, 65536, k};
        sink_t sink{SIZE_MAX};
        EXPECT_EQ(run(source, sink), -1) << "a read failing at byte " << k;
    }
}

// The count is positive, so it is no error return, yet the buffer is left unwritten.
ptrdiff_t read_too_much(void*, char*, size_t capacity) { return static_cast<ptrdiff_t>(capacity) + 1; }

TEST(Faults, SourceClaimingMoreThanItWasGivenFailsThePass)
{
    sink_t sink{SIZE_MAX};
    EXPECT_EQ(reflect_stream({read_too_much, nullptr}, sink_of(sink)), -1);
    // No byte of the unfilled buffer may reach the sink.
    EXPECT_TRUE(sink.taken.empty());
}

}  // namespace
