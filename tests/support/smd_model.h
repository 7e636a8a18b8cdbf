// A model's text read back for the tests' references, from the format's
// rules alone (not the tool's code): its nodes, each skeleton frame's
// locals, and its vertices with their links.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "matrices.h"

namespace smd_text {

// A bone line's local transform, as the format documents it: rotate about
// x by rx, then about y by ry, then about z by rz, then move by the
// position.
xform local_of(const std::array<double, 6>& v);

struct vertex {
    int parent;
    vec3 position;
    vec3 normal;
    std::vector<std::pair<int, double>> links;  // none when they are not COUNT, then COUNT times BONE WEIGHT
};

struct model {
    std::vector<int> parents;  // by id
    std::vector<std::string> names;
    // Each frame's locals, every bone: a bone a frame does not list keeps
    // its values from the frame before (zeros before the first lists it).
    std::vector<std::vector<std::array<double, 6>>> frames;
    std::vector<std::vector<bool>> listed;
    std::vector<vertex> vertices;  // in file order, three a triangle
};

model read_model(const std::string& text);

// Model-space transforms of every bone in `frame`.
std::vector<xform> posed(const model& m, const std::vector<std::array<double, 6>>& frame);

}  // namespace smd_text
