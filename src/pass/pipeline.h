// The pipeline: chunks of whole lines from the window, mirrored by helper
// threads that each take whole chunks from a bounded queue, written in
// their order.
//
// The calling thread alone reads the source. The sink is written by the
// calling thread, or, where the tuning allows it, by the thread that
// finishes the oldest chunk, one thread at a time; with helpers, the
// calling thread then leaves the writes to them. Each chunk's output is
// bounded: a chunk whose output reaches the bound stops before its next
// line, waits to be written as the oldest chunk, and is then queued again
// from that line on, so no input makes the pass hold more than its chunks
// in flight and their bounded outputs. With no helpers, or while a chunk
// is queued for every helper, the calling thread mirrors too rather than
// wait.
#pragma once

#include <atomic>

#include "pass/mirror.h"
#include "pass/pass_tuning.h"
#include "pass/triangles.h"
#include "pass/window.h"

namespace smd_internal {

struct pass_t {
    smd_source_t source;
    smd_sink_t sink;
    const mirror_rule_t rule;  // read by every thread
    std::atomic<smd_error_t> error;  // the first failure's cause, none while the pass goes on
    line_counts_t counts;  // of what was written
    known_lines_t known;  // lines the window hands on unread, where a stage in front knows them
    // Input in memory that comes before what the source gives: whole lines,
    // read where they lie.
    const char* in_place = nullptr;
    size_t in_place_size = 0;
};

// Records the first failure; the pass stops at the next check.
void fail(pass_t& pass, smd_error_t error);
inline bool failed(const pass_t& pass) { return pass.error != smd_error_t::none; }

// Reads the whole source and writes the mirror to the sink (not finishing
// it); a failure is recorded in `pass`.
void run_pipeline(pass_t& pass, const pass_tuning_t& tuning);

}  // namespace smd_internal
