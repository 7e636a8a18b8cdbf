// What an existing file holds, as far as the question before replacing it
// needs: whether it is a model at all, and whether it is the same model as
// the mirror about to take its place (an earlier mirror being refreshed).
#pragma once

#include <cstdint>

#include "smd_reflect.h"

namespace smd_internal {

struct model_summary_t {
    uint64_t triangles = 0;  // runs of three vertex lines, counted as the pass writes them
    uint64_t frames = 0;  // `time` lines of skeleton blocks
    uint64_t nodes = 0;  // a hash of the nodes block's lines, blanks and line ends aside
    bool holds_model() const { return triangles > 0 || frames > 0; }
};

// Reads the file `path` to its end. 0, or the errno of the failing call.
int summarise_model(const char* path, model_summary_t* summary);

// Whether mirroring the file `original` with `options` writes exactly the
// bytes of the file `derived`: then `derived` was mirrored from it, and
// not the other way round. False when either cannot be read.
bool mirrors_into(const char* original, const char* derived, const smd_options_t& options);
// Whether the files `path` and `other` hold the same bytes.
bool same_bytes(const char* path, const char* other);

}  // namespace smd_internal
