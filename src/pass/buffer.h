// Bytes on the heap with one owner, who frees them. Nothing here throws:
// when memory runs out the pass reports it (no_memory) and goes no further.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace smd_internal {

struct buffer_t {
    char* data = nullptr;
    size_t capacity = 0;

    buffer_t() = default;
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;
    ~buffer_t() { std::free(data); }

    // Makes the buffer `capacity` bytes long (more than 0), keeping what it
    // held up to there. Not cleared. False, and nothing changed, when memory
    // runs out.
    bool resize(size_t new_capacity)
    {
        void* moved = std::realloc(data, new_capacity);
        if (!moved)
            return false;
        data = static_cast<char*>(moved);
        capacity = new_capacity;
        return true;
    }
};

}  // namespace smd_internal
