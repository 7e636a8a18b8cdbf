// The window over the input: the source read into a ring of memory and
// handed on in pieces of whole lines.
//
// A piece is a range of whole lines, with the lines just before it (at most
// three, none longer than a vertex line can be) still in memory right before
// it as its context: the run of vertex lines at its start is read off them.
// Every line shorter than a vertex line's longest is held whole in one
// piece; a line too long to be a vertex line and too long for a piece is
// handed on in copy pieces as it arrives, so no line is ever held whole
// beyond that. Bytes stay where they were read until the pieces that read
// them are released, except that the context and an unfinished line move to
// the start of the ring when it wraps, so that a piece is always one
// contiguous range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/known_lines.h"
#include "smd_reflect.h"

namespace smd_internal {

// Lines [begin, end) of `data`, the context from `limit` to `begin`.
struct piece_t {
    size_t limit;
    size_t begin;
    size_t end;
    unsigned lap;  // the ring's lap the piece lies in
    bool copy;  // written as it is: part of a line too long to be held, or lines known to pass unchanged
    uint32_t time_lines;  // of a copy piece: the frames' time lines among its lines
    uint64_t lines;  // of a copy piece: the line ends in it
    const char* data;  // the ring, or input read where it lies
};

struct window_t {
    // The ring; or, while input in memory is read where it lies, that input
    // (never written), with the ring in `ring`.
    char* data;
    size_t capacity;  // `data` has one byte more, for a NUL after a last line without newline
    size_t chunk;  // bytes read at a time
    size_t piece_limit;  // bytes of whole lines a piece is cut to, at most `chunk`
    size_t context;  // where the context of the next piece starts
    size_t begin;  // where the next piece's lines start
    size_t fill;  // the end of what was read; [begin, fill) is an unfinished line
    unsigned lap;
    bool at_end;  // the source has ended
    bool streaming;  // inside a line too long to be held
    uint64_t taken;  // the source offset of `begin`
    known_lines_t known;  // none where `find` is null
    bool in_place;  // `data` is the input's whole lines up to `fill`, cut where they lie; the source comes after them
    char* ring;  // while in place
    size_t ring_capacity;
};

// The start of the line that ends just before `end`, not before `limit`.
const char* line_before(const char* limit, const char* end);

// The ring's size for reading `chunk` bytes at a time with `pieces` pieces
// held: room for them, a context and unfinished line, and a read.
size_t window_capacity(size_t chunk, int pieces);

// A window over `data` (`capacity` + 1 bytes).
window_t window_start(char* data, size_t capacity, size_t chunk, known_lines_t known = {});

// Makes the window cut its first pieces from `input`, `size` bytes of whole
// lines (ending in a newline) already in memory, where they lie, with no
// copy; the source then gives what follows them, read through the ring.
// `input` must outlive the pieces.
void window_read_in_place(window_t& window, const char* input, size_t size);

// Moves the window onto a larger ring (`capacity` + 1 bytes) holding what the
// old one held.
void window_use_ring(window_t& window, char* data, size_t capacity);

// The part of the ring that pieces in flight still read: from `from` (in
// `lap`) up to what the window holds. `any` is false when none is in flight.
struct held_t {
    bool any;
    size_t from;
    unsigned lap;
};

enum class window_step_t : unsigned char {
    piece,  // `*piece` is the next piece
    full,  // no room to read before the held pieces are released
    end,  // the input has ended and every piece was handed on
    read_error,
};

window_step_t window_next(window_t& window, smd_source_t source, held_t held, piece_t* piece);

}  // namespace smd_internal
