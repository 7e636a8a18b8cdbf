// Copying the short texts a line is made of (a vertex's links, the pieces
// of a line between its sign changes, a material's name) without a call:
// a call to memcpy for each costs more than the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace smd_internal {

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
        uint64_t head, tail;
        std::memcpy(&head, text, 8);
        std::memcpy(&tail, text + size - 8, 8);
        std::memcpy(out, &head, 8);
        std::memcpy(out + size - 8, &tail, 8);
    } else if (size >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, text, 4);
        std::memcpy(&tail, text + size - 4, 4);
        std::memcpy(out, &head, 4);
        std::memcpy(out + size - 4, &tail, 4);
    } else if (size > 0) {
        out[0] = text[0];
        out[size / 2] = text[size / 2];
        out[size - 1] = text[size - 1];
    }
}

}  // namespace smd_internal
