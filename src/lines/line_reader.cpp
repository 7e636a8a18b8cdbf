// Whole lines from a source. See line_reader.h.
#include "lines/line_reader.h"

#include <cstring>
#include <new>

#include "lines/text.h"

namespace smd_internal {

bool start_line_reader(line_reader_t& r, smd_source_t source)
{
    r.source = source;
    // The extra byte leaves room for the NUL that next_line writes at data[end] when the buffer is
    // full.
    r.data.reset(new (std::nothrow) char[line_read_size + 1]);
    return r.data != nullptr;
}

got_t next_line(line_reader_t& r, const char** line, size_t* size, size_t* text)
{
    for (;;) {
        const char* start = r.data.get() + r.begin;
        auto* newline = static_cast<const char*>(std::memchr(start, '\n', r.end - r.begin));
        // Bytes are handed on up to a line end, at the source's end, or when the buffer fills
        // without one; otherwise more is read.
        if (newline || (r.ended && r.begin < r.end) || (r.end - r.begin == line_read_size)) {
            size_t length = newline ? static_cast<size_t>(newline - start) + 1 : r.end - r.begin;
            *line = start;
            *size = length;
            r.begin += length;
            bool long_part = r.in_long || (!newline && !r.ended);
            r.in_long = long_part && !newline;
            // A long line counts once, with the part that ends it; its earlier parts leave `line`
            // at the previous number.
            if (!r.in_long)
                ++r.line;
            line_end_t line_end;
            *text = text_size(start, length, &line_end);
            // Without a newline the piece runs up to `end`, so the NUL overwrites nothing unread.
            if (!newline)
                r.data[r.end] = '\0';
            return long_part ? got_t::long_part : got_t::line;
        }
        if (r.ended)
            return got_t::end;
        // This may overwrite text handed on by earlier calls, so callers must finish with a line
        // before asking for the next.
        std::memmove(r.data.get(), start, r.end - r.begin);
        r.end -= r.begin;
        r.begin = 0;
        while (r.end < line_read_size) {
            ptrdiff_t n = r.source.read(r.source.context, r.data.get() + r.end, line_read_size - r.end);
            if (n < 0 || static_cast<size_t>(n) > line_read_size - r.end)
                return got_t::read_error;
            if (n == 0) {
                r.ended = true;
                break;
            }
            r.end += static_cast<size_t>(n);
            if (std::memchr(r.data.get() + r.end - static_cast<size_t>(n), '\n', static_cast<size_t>(n)))
                break;
        }
    }
}

}  // namespace smd_internal
