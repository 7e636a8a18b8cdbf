// The mirroring pass, the entry: bytes in from a source, through the window
// (window.h) and the pipeline (pipeline.h) to the triangle rule
// (triangles.h), bytes out to a sink. Whatever the chunk size and the number
// of threads, the output is the same bytes.
#include <algorithm>
#include <iterator>
#include <cstring>
#include <new>

#include "pass/pass_tuning.h"
#include "pass/pipeline.h"
#include "pass/written_triangles.h"
#include "skeleton/stage.h"
#include "smd_reflect.h"

namespace smd_internal {

namespace {

// The pass, the input's first `in_place_size` bytes (whole lines) read in
// place from `in_place`, the rest from `source`.
int reflect(const char* in_place, size_t in_place_size, smd_source_t source, smd_sink_t sink, const smd_options_t& options,
            smd_report_t* report, const pass_tuning_t& tuning, const triangle_tap_t* tap = nullptr)
{
    // Onto the same skeleton, a stage in front rewrites what is not
    // triangles and fills the bone map the rule reads; the pass reflects
    // the triangles as it always does.
    bone_map_t bones;
    pass_t pass{source, sink, make_mirror_rule(options, options.same_skeleton ? &bones : nullptr, tap),
                smd_error_t::none, {}, {}, in_place, in_place_size};
    same_skeleton_ptr stage;
    if (options.same_skeleton) {
        stage = same_skeleton_start(source, options, pass.rule.axis, pass.rule.frames, bones);
        if (!stage)
            fail(pass, smd_error_t::no_memory);
        else {
            pass.source = same_skeleton_source(*stage);
            pass.known = same_skeleton_known(*stage);
        }
    }
    if (!failed(pass))
        run_pipeline(pass, tuning);
    if (sink.finish && sink.finish(sink.context) != 0)
        fail(pass, smd_error_t::output_close);
    if (report) {
        report->error = pass.error;
        // The report's counts, as line_tallies orders them.
        static constexpr uint64_t smd_report_t::*reported[std::size(line_tallies)] = {
            &smd_report_t::triangles, &smd_report_t::copied_lines, &smd_report_t::bone_lines,
            &smd_report_t::vertex_animation_lines, &smd_report_t::skeleton_blocks,
            &smd_report_t::vertex_animation_blocks, &smd_report_t::frames, &smd_report_t::linked_vertices};
        for (size_t k = 0; k < std::size(line_tallies); ++k)
            report->*reported[k] = pass.counts.*line_tallies[k];
        report->several_bones = (pass.counts.bone_bits & pass.counts.bone_bits_inverted) != 0;
        report->has_extent = pass.counts.extent_seen;
        for (int axis = 0; axis < 3; ++axis) {
            report->extent_min[axis] = pass.counts.extent_min[axis];
            report->extent_max[axis] = pass.counts.extent_max[axis];
        }
    }
    bool stage_failed = stage && same_skeleton_end(*stage, pass.counts.bone_ids, report);
    return failed(pass) || stage_failed ? -1 : 0;
}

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

int discard(void*, const char*, size_t) { return 0; }

}  // namespace

int read_written_corners(smd_source_t source, const smd_options_t& options,
                         void (*take)(void* context, const written_corner_t (&corners)[3]), void* context)
{
    // One chunk at a time on this thread: each is mirrored once, in order,
    // from the block the one before ended in, so every triangle is taken
    // once and in the order written.
    const pass_tuning_t one_at_a_time = {default_pass_tuning.chunk, 1, 1};
    const triangle_tap_t tap{take, context};
    return reflect(nullptr, 0, source, {discard, nullptr, nullptr}, options, nullptr, one_at_a_time, &tap);
}

int read_written_triangles(smd_source_t source, const smd_options_t& options,
                           void (*take)(void* context, const smd_vertex_t (&corners)[3]), void* context)
{
    struct values_t {
        void (*take)(void* context, const smd_vertex_t (&corners)[3]);
        void* context;
    } values{take, context};
    auto take_values = [](void* context, const written_corner_t (&corners)[3]) {
        auto* to = static_cast<values_t*>(context);
        const smd_vertex_t vertices[3] = {corners[0].vertex, corners[1].vertex, corners[2].vertex};
        to->take(to->context, vertices);
    };
    return read_written_corners(source, options, take_values, &values);
}

void written_corner_order(const smd_options_t& options, uint8_t order[3])
{
    const mirror_rule_t rule = make_mirror_rule(options);
    for (int p = 0; p < 3; ++p)
        order[p] = rule.corner_order[p];
}

int reflect_stream_tuned(smd_source_t source, smd_sink_t sink, const smd_options_t& options, smd_report_t* report,
                         const pass_tuning_t& tuning)
{
    return reflect(nullptr, 0, source, sink, options, report, tuning);
}

int reflect_memory_tuned(const char* input, size_t size, smd_sink_t sink, const smd_options_t& options,
                         smd_report_t* report, const pass_tuning_t& tuning)
{
    // Its whole lines are read where they lie; a last line without newline
    // goes through the ring, which ends it with a NUL for the classifier.
    // Onto the same skeleton the stage reads the input itself; an input of
    // one chunk gains nothing.
    size_t whole = 0;
    if (!options.same_skeleton && size > tuning.chunk) {
        whole = size;
        while (whole > 0 && input[whole - 1] != '\n')
            --whole;
    }
    memory_source_t rest{input + whole, size - whole};
    return reflect(input, whole, {read_memory, &rest}, sink, options, report, tuning);
}

}  // namespace smd_internal

int reflect_stream(smd_source_t source, smd_sink_t sink, const smd_options_t& options, smd_report_t* report)
{
    using namespace smd_internal;
    return reflect_stream_tuned(source, sink, options, report, with_threads(default_pass_tuning, options));
}

namespace {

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
    using namespace smd_internal;
    return reflect_memory_tuned(input, size, {append_to_string, nullptr, output}, options, report,
                                with_threads(default_pass_tuning, options));
}
