// The mirroring pass: bytes in, lines classified, triangles reflected, bytes
// out. Input is read in large blocks and split into lines in place; output is
// gathered in one block and written when it fills.
#include <cstdlib>
#include <cstring>
#include <new>

#include "smd_reflect.h"

namespace {

constexpr size_t input_capacity = 256 * 1024;
constexpr size_t output_capacity = 256 * 1024;
constexpr size_t held_capacity = smd_max_formatted_vertex + smd_max_vertex_line;

static_assert(input_capacity > 2 * (smd_max_vertex_line + 2), "a whole candidate line must fit with room to read");

struct pass_t {
    smd_source_t source;
    smd_sink_t sink;
    smd_options_t options;
    char* in;  // input_capacity bytes and one for a NUL after the last line
    char* out;
    size_t out_size;
    char* held[2];  // the first two vertex lines of the run, formatted
    size_t held_size[2];
    bool crlf[3];
    int vindex;  // vertex lines in the current run, counted up to 3
    bool failed;
};

bool emit_flush(pass_t& pass)
{
    if (pass.failed)
        return false;
    if (pass.out_size > 0 && pass.sink.write(pass.sink.context, pass.out, pass.out_size) != 0)
        pass.failed = true;
    pass.out_size = 0;
    return !pass.failed;
}

void emit(pass_t& pass, const char* data, size_t size)
{
    if (output_capacity - pass.out_size < size) {
        if (!emit_flush(pass))
            return;
        if (size >= output_capacity) {
            if (pass.sink.write(pass.sink.context, data, size) != 0)
                pass.failed = true;
            return;
        }
    }
    std::memcpy(pass.out + pass.out_size, data, size);
    pass.out_size += size;
}

char* emit_reserve(pass_t& pass, size_t size)
{
    if (output_capacity - pass.out_size < size && !emit_flush(pass))
        return nullptr;
    return pass.out + pass.out_size;
}

void emit_line_end(pass_t& pass, bool crlf) { emit(pass, crlf ? "\r\n" : "\n", crlf ? 2 : 1); }

void emit_vertex(pass_t& pass, const smd_vertex_t& vertex, const char* trailing, size_t trailing_size)
{
    char* out = emit_reserve(pass, smd_max_formatted_vertex);
    if (!out)
        return;
    pass.out_size += format_vertex_line(vertex, out);
    emit(pass, trailing, trailing_size);
}

// A vertex line of the current run. The first two are formatted into the
// held slots; the third writes the triangle as first, third, second. Each
// written line takes the line end of the input line in its position.
void take_vertex(pass_t& pass, const smd_vertex_t& vertex, const char* trailing, size_t trailing_size, bool crlf)
{
    if (pass.vindex >= 3)
        return;  // a run longer than a triangle writes nothing more
    pass.crlf[pass.vindex] = crlf;
    smd_vertex_t mirrored = reflect_vertex(vertex);
    if (pass.vindex < 2) {
        char* held = pass.held[pass.vindex];
        size_t size = format_vertex_line(mirrored, held);
        std::memcpy(held + size, trailing, trailing_size);
        pass.held_size[pass.vindex] = size + trailing_size;
        ++pass.vindex;
        return;
    }
    emit(pass, pass.held[0], pass.held_size[0]);
    emit_line_end(pass, pass.crlf[0]);
    emit_vertex(pass, mirrored, trailing, trailing_size);
    emit_line_end(pass, pass.crlf[1]);
    emit(pass, pass.held[1], pass.held_size[1]);
    emit_line_end(pass, pass.crlf[2]);
    pass.vindex = 3;
}

bool only_space(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return true;
}

// One whole line, its line end included when it has one. The byte after its
// text is its line end, or a NUL placed after the last line, so the scan
// may look one byte past the text.
void take_line(pass_t& pass, const char* line, size_t size)
{
    size_t text = size;
    bool crlf = false;
    if (text > 0 && line[text - 1] == '\n') {
        --text;
        if (text > 0 && line[text - 1] == '\r') {
            --text;
            crlf = true;
        }
    }
    smd_vertex_t vertex;
    size_t consumed;
    if (text <= smd_max_vertex_line && scan_vertex_line(line, text, &vertex, &consumed)) {
        const char* trailing = line + consumed;
        size_t trailing_size = text - consumed;
        if (only_space(trailing, trailing_size))
            trailing_size = 0;
        take_vertex(pass, vertex, trailing, trailing_size, crlf);
        return;
    }
    emit(pass, line, size);
    pass.vindex = 0;
}

// Splits the input into lines. A line that grows past any vertex line's
// length without a line end is streamed through as it arrives.
void run(pass_t& pass)
{
    size_t begin = 0;
    size_t end = 0;
    bool at_end = false;
    bool in_long_line = false;
    while (!pass.failed) {
        const char* newline = static_cast<const char*>(std::memchr(pass.in + begin, '\n', end - begin));
        if (newline) {
            size_t next = static_cast<size_t>(newline - pass.in) + 1;
            if (in_long_line) {
                emit(pass, pass.in + begin, next - begin);
                in_long_line = false;
            } else {
                take_line(pass, pass.in + begin, next - begin);
            }
            begin = next;
            continue;
        }
        size_t pending = end - begin;
        if (in_long_line || pending > smd_max_vertex_line + 1) {
            pass.vindex = 0;
            emit(pass, pass.in + begin, pending);
            in_long_line = true;
            begin = end;
            pending = 0;
        }
        if (at_end) {
            if (pending > 0) {
                pass.in[end] = '\0';
                take_line(pass, pass.in + begin, pending);
            }
            return;
        }
        std::memmove(pass.in, pass.in + begin, pending);
        begin = 0;
        end = pending;
        ptrdiff_t got = pass.source.read(pass.source.context, pass.in + end, input_capacity - end);
        if (got < 0 || static_cast<size_t>(got) > input_capacity - end) {
            pass.failed = true;
            return;
        }
        if (got == 0)
            at_end = true;
        end += static_cast<size_t>(got);
    }
}

}  // namespace

int reflect_stream(smd_source_t source, smd_sink_t sink, const smd_options_t& options)
{
    pass_t pass{};
    pass.source = source;
    pass.sink = sink;
    pass.options = options;
    // Not cleared: every byte is written before it is read.
    char* memory = static_cast<char*>(std::malloc(input_capacity + 1 + output_capacity + 2 * held_capacity));
    if (memory) {
        pass.in = memory;
        pass.out = pass.in + input_capacity + 1;
        pass.held[0] = pass.out + output_capacity;
        pass.held[1] = pass.held[0] + held_capacity;
        run(pass);
        emit_flush(pass);
        std::free(memory);
    } else {
        pass.failed = true;
    }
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
    size_t size = source->size < capacity ? source->size : capacity;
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
