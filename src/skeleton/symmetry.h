// Bones that the names leave alone but that stand where each other's
// mirror image stands in the rest pose: twins the user may pair with
// --pair (engines 1 and 4, a revolver's chambers, a bone and its "Opp").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skeleton/frames.h"

namespace smd_internal {

struct twin_t {
    int32_t first;
    int32_t second;
};

// The bones of `frames` (rest pose known) that are their own pair and whose
// model-space rest positions mirror each other in the plane of
// frames.axis within 1e-3 of the rest skeleton's largest extent, each more
// than 1% of the extent off the plane, whose parents mirror too (the same
// bone, a pair, such twins themselves, or two bones at one place on the
// plane), each bone in one such twin only. By the first bone's id.
std::vector<twin_t> mirrored_twins(const frames_t& frames);

// The --pair options that would pair `twins`, words quoted for a POSIX
// shell where they need it; a twin whose names both hold "=" cannot be
// given and is left out.
std::string pair_options(const nodes_t& nodes, const std::vector<twin_t>& twins);

}  // namespace smd_internal
