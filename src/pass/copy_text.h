// Copying the short texts a line is made of (a vertex's links, the pieces
// of a line between its sign changes, a material's name) without a call:
// a call to memcpy for each costs more than the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace smd_internal {

// Copies `size` bytes, sizeof(word_t) to twice that, as a word from the
// start and a word ending on the last byte (overlapping where shorter).
template <typename word_t>
inline void copy_ends(char* out, const char* text, size_t size)
{
    word_t head, tail;
    std::memcpy(&head, text, sizeof head);
    std::memcpy(&tail, text + size - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + size - sizeof tail, &tail, sizeof tail);
}

// Copies `size` bytes from `text` to `out` (which do not overlap), reading
// and writing only those.
inline void copy_text(char* out, const char* text, size_t size)
{
    if (size > 16) {
        if (size > 128) {
            std::memcpy(out, text, size);
            return;
        }
        // 16 bytes at a time, the last 16 ending on the last byte.
        for (size_t at = 0; at + 16 < size; at += 16)
            std::memcpy(out + at, text + at, 16);
        std::memcpy(out + size - 16, text + size - 16, 16);
    } else if (size >= 8) {
        copy_ends<uint64_t>(out, text, size);
    } else if (size >= 4) {
        copy_ends<uint32_t>(out, text, size);
    } else if (size > 0) {
        out[0] = text[0];
        out[size / 2] = text[size / 2];
        out[size - 1] = text[size - 1];
    }
}

}  // namespace smd_internal
