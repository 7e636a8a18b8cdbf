// The window over the input. See window.h.
#include "pass/window.h"

#include <algorithm>
#include <cstring>

namespace smd_internal {

namespace {

// The last newline in [begin, end), or null.
const char* last_newline(const char* begin, const char* end)
{
    // Once a piece: the scan back runs over the part of one line.
    while (end > begin)
        if (*--end == '\n')
            return end;
    return nullptr;
}

// Reads until `size` bytes arrived or the input ended. Returns the count,
// or -1 on a read error.
ptrdiff_t read_full(smd_source_t source, char* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ptrdiff_t n = source.read(source.context, buffer + got, size - got);
        if (n < 0 || static_cast<size_t>(n) > size - got)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(got);
}

// Makes room for `need` bytes at the window's fill point, moving the context
// and the unfinished line to the ring's start when the end is too near.
// False when that needs bytes that held pieces still read.
bool make_room(window_t& w, held_t held, size_t need)
{
    if (held.any && held.lap != w.lap)
        return held.from - w.fill >= need;  // the held pieces lie after the fill point
    if (w.capacity - w.fill >= need)
        return true;
    size_t keep = w.fill - w.context;
    if (held.any && keep + need > held.from)
        return false;
    std::memmove(w.data, w.data + w.context, keep);
    w.begin -= w.context;
    w.fill -= w.context;
    w.context = 0;
    ++w.lap;
    return true;
}

// The start of the lines the piece after `end` reads its run from: up to
// three whole lines before `end`, not before `limit`, none longer than a
// line that is held.
size_t context_start(const char* data, size_t limit, size_t end)
{
    size_t start = end;
    for (int count = 0; count < 3 && start > limit; ++count) {
        const char* line = line_before(data + limit, data + start);
        size_t line_start = static_cast<size_t>(line - data);
        if (start - line_start > longest_held_line)
            break;
        start = line_start;
    }
    return start;
}

piece_t lines_piece(window_t& w, size_t end)
{
    piece_t piece{w.context, w.begin, end, w.lap, false, 0, 0, w.data};
    w.context = context_start(w.data, w.context, end);
    w.taken += end - w.begin;
    w.begin = end;
    return piece;
}

piece_t copy_piece(window_t& w, size_t end, uint64_t lines, uint32_t time_lines = 0)
{
    piece_t piece{w.begin, w.begin, end, w.lap, true, time_lines, lines, w.data};
    w.taken += end - w.begin;
    w.context = w.begin = end;  // no vertex line ends it: no context
    return piece;
}

// The last piece: what is left when the input has ended.
piece_t last_piece(window_t& w)
{
    w.data[w.fill] = '\0';  // ends the scan of a last line without newline
    return lines_piece(w, w.fill);
}

// Cuts the next piece from what was read: whole lines, at most
// `piece_limit` bytes of them unless the first line alone is longer.
// False when more must be read first.
bool cut(window_t& w, piece_t* piece)
{
    size_t read = w.fill - w.begin;
    if (w.known.find && read > 0) {
        uint64_t lines, next;
        uint32_t time_lines;
        if (size_t known = w.known.find(w.known.context, w.taken, read, &lines, &time_lines, &next)) {
            *piece = copy_piece(w, w.begin + known, lines, time_lines);
            return true;
        }
        if (next == w.taken && read < w.piece_limit && !w.at_end)
            return false;  // known lines start here: read on to take them whole
        // The lines before known lines, on their own.
        if (next > w.taken && next - w.taken <= std::min<uint64_t>(read, w.piece_limit)) {
            *piece = lines_piece(w, w.begin + static_cast<size_t>(next - w.taken));
            return true;
        }
    }
    if (w.at_end && read <= w.piece_limit) {
        *piece = last_piece(w);
        return true;
    }
    if (read < w.piece_limit)
        return false;
    const char* begin = w.data + w.begin;
    if (const char* newline = last_newline(begin, begin + w.piece_limit)) {
        *piece = lines_piece(w, static_cast<size_t>(newline - w.data) + 1);
        return true;
    }
    // The first line alone is longer than a piece.
    if (auto* newline = static_cast<const char*>(std::memchr(begin + w.piece_limit, '\n', read - w.piece_limit))) {
        size_t end = static_cast<size_t>(newline - w.data) + 1;
        // Too long to be a vertex line: written from the ring as it is.
        *piece = end - w.begin > longest_held_line ? copy_piece(w, end, 1) : lines_piece(w, end);
        return true;
    }
    if (w.at_end) {
        *piece = last_piece(w);
        return true;
    }
    if (read > longest_held_line) {
        w.streaming = true;  // written as it comes
        *piece = copy_piece(w, w.fill, 0);
        return true;
    }
    return false;  // an unfinished line that may still be a vertex line
}

// Input read in place: the next piece where it lies, or, once every line
// there is handed on, the context moved into the ring (whose reads then go
// on after it) and false.
bool cut_in_place(window_t& w, piece_t* piece)
{
    if (w.begin < w.fill) {
        // Every line there ends in a newline: nothing is read past it, and
        // no line has to be streamed.
        if (!cut(w, piece))
            *piece = lines_piece(w, w.fill);
        return true;
    }
    size_t keep = w.fill - w.context;
    std::memcpy(w.ring, w.data + w.context, keep);
    w.data = w.ring;
    w.capacity = w.ring_capacity;
    w.context = 0;
    w.begin = w.fill = keep;
    w.taken = 0;  // the source's first byte comes next
    ++w.lap;
    w.in_place = false;
    return false;
}

}  // namespace

size_t window_capacity(size_t chunk, int pieces)
{
    // The context and the unfinished line the window keeps, a read, and the
    // pieces in flight.
    size_t kept = 3 * longest_held_line + std::max(chunk, longest_held_line);
    return kept + chunk + 1 + static_cast<size_t>(pieces) * chunk;
}

window_t window_start(char* data, size_t capacity, size_t chunk, known_lines_t known)
{
    return window_t{data, capacity, chunk, chunk, 0, 0, 0, 0, false, false, 0, known, false, nullptr, 0};
}

void window_read_in_place(window_t& w, const char* input, size_t size)
{
    w.ring = w.data;
    w.ring_capacity = w.capacity;
    w.data = const_cast<char*>(input);  // only read: nothing in place is written
    w.capacity = w.fill = size;
    w.in_place = true;
}

void window_use_ring(window_t& w, char* data, size_t capacity)
{
    if (w.in_place) {
        w.ring = data;
        w.ring_capacity = capacity;
    } else {
        w.data = data;
        w.capacity = capacity;
    }
}

const char* line_before(const char* limit, const char* end)
{
    const char* p = end - 1;  // its newline
    while (p > limit && p[-1] != '\n')
        --p;
    return p;
}

window_step_t window_next(window_t& w, smd_source_t source, held_t held, piece_t* piece)
{
    if (w.in_place && cut_in_place(w, piece))
        return window_step_t::piece;
    for (;;) {
        if (!w.streaming) {
            if (w.at_end && w.begin == w.fill)
                return window_step_t::end;
            if (cut(w, piece))
                return window_step_t::piece;
        }
        if (!w.at_end) {
            if (!make_room(w, held, w.chunk + 1))
                return window_step_t::full;
            ptrdiff_t got = read_full(source, w.data + w.fill, w.chunk);
            if (got < 0)
                return window_step_t::read_error;
            w.fill += static_cast<size_t>(got);
            w.at_end = static_cast<size_t>(got) < w.chunk;
        }
        if (w.streaming) {
            auto* newline = static_cast<const char*>(std::memchr(w.data + w.begin, '\n', w.fill - w.begin));
            size_t end = newline ? static_cast<size_t>(newline - w.data) + 1 : w.fill;
            w.streaming = !newline && !w.at_end;
            *piece = copy_piece(w, end, w.streaming ? 0 : 1);
            return window_step_t::piece;
        }
    }
}

}  // namespace smd_internal
