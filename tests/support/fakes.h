// The tests' sources and sinks for the pass: input in chunks, reads of
// random sizes, a read that fails at a given byte; output appended, a
// short write that fails at a given byte, a finish that fails; input in
// memory with nothing readable after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "smd_reflect.h"

// Delivers `data` in reads of at most `chunk` bytes (of random sizes from 1
// up to twice what is asked, where `random_sizes`), and fails the read that
// would deliver byte `fail_at`: at the end too, the read that would find
// the end fails once `fail_at` is reached.
struct fake_source_t {
    std::string_view data;
    size_t chunk = SIZE_MAX;
    size_t fail_at = SIZE_MAX;
    bool random_sizes = false;
    std::mt19937 rng{7};
    size_t delivered = 0;
};
smd_source_t source_of(fake_source_t& source);

// Appends what it is given to `taken`; the write that would take byte
// `fail_at` takes what fits (a short write) and fails, and the finish fails
// where `fail_finish`. `finishes` counts the finishes.
struct fake_sink_t {
    size_t fail_at = SIZE_MAX;
    bool fail_finish = false;
    std::string taken = {};
    int finishes = 0;
};
smd_sink_t sink_of(fake_sink_t& sink);

// `data` in a heap block of exactly its size, so that a read past its end
// is the sanitizer's error; or, with `digit_after`, followed by a '7',
// which a read past a last line without newline takes for part of its
// last field, whatever the build.
std::unique_ptr<char[]> heap_copy(std::string_view data, bool digit_after = false);
