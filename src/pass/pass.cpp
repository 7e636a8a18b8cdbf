// The mirroring pass, the entry: bytes in from a source, through the window
// (window.h) and the pipeline (pipeline.h) to the triangle rule
// (triangles.h), bytes out to a sink. Whatever the chunk size and the number
// of workers, the output is the same bytes.
#include <algorithm>
#include <cstring>
#include <new>

#include "pass/pass_tuning.h"
#include "pass/pipeline.h"
#include "smd_reflect.h"

namespace smd_internal {

int reflect_stream_tuned(smd_source_t source, smd_sink_t sink, const smd_options_t& options, smd_report_t* report,
                         const pass_tuning_t& tuning)
{
    pass_t pass{source, sink, options.skeleton, make_mirror_rule(options), false, smd_error_t::none, {}};
    run_pipeline(pass, tuning);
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

}  // namespace smd_internal

int reflect_stream(smd_source_t source, smd_sink_t sink, const smd_options_t& options, smd_report_t* report)
{
    using namespace smd_internal;
    return reflect_stream_tuned(source, sink, options, report, with_workers(default_pass_tuning, options));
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
