// Twins by position in the rest pose. See symmetry.h.
#include "skeleton/symmetry.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace smd_internal {

namespace {

// Of the rest skeleton's largest extent: the distance within which two
// positions are taken as one (at 3e-3, charging handles pair with iron
// sights), and how far off the plane a twin must stand (off-centre props
// such as a bolt stand nearer).
constexpr double same_place = 1e-3;
constexpr double off_plane = 1e-2;

using position_t = const double*;
using bone_pair_t = std::pair<int32_t, int32_t>;

bone_pair_t ordered(int32_t a, int32_t b) { return a < b ? bone_pair_t{a, b} : bone_pair_t{b, a}; }

double distance(position_t a, const double (&b)[3])
{
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

// How far `a` stands from the mirror image of `b`.
double mirror_distance(position_t a, position_t b, int axis)
{
    double mirrored[3] = {b[0], b[1], b[2]};
    mirrored[axis] = -mirrored[axis];
    return distance(a, mirrored);
}

bool needs_quotes(std::string_view word)
{
    if (word.empty())
        return true;
    for (char c : word) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("_-.,+:@%/=").find(c) != std::string_view::npos;
        if (!plain)
            return true;
    }
    return false;
}

void put_shell_word(std::string& out, std::string_view word)
{
    if (!needs_quotes(word)) {
        out += word;
        return;
    }
    out += '\'';
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
}

}  // namespace

std::vector<twin_t> mirrored_twins(const frames_t& f)
{
    const nodes_t& nodes = *f.nodes;
    const int axis = f.axis;
    auto at = [&f](int32_t b) -> position_t { return f.bones[static_cast<size_t>(b)].rest.t; };
    auto pair = [&f](int32_t b) { return f.bones[static_cast<size_t>(b)].pair; };
    if (f.order.empty())
        return {};
    double extent = 0;
    for (int i = 0; i < 3; ++i) {
        double low = INFINITY, high = -INFINITY;
        for (int32_t b : f.order) {
            low = std::min(low, at(b)[i]);
            high = std::max(high, at(b)[i]);
        }
        extent = std::max(extent, high - low);
    }
    if (!(extent > 0) || !std::isfinite(extent))
        return {};
    const double within = same_place * extent;
    // Off the plane, or any two centre bones at one place would be twins.
    std::vector<int32_t> alone;
    for (int32_t b : f.order)
        if (pair(b) == b && std::fabs(at(b)[axis]) > within)
            alone.push_back(b);
    std::vector<bone_pair_t> mirrored;  // (lower id, higher id)
    for (size_t i = 0; i < alone.size(); ++i)
        for (size_t j = i + 1; j < alone.size(); ++j)
            if (mirror_distance(at(alone[i]), at(alone[j]), axis) <= within)
                mirrored.push_back(ordered(alone[i], alone[j]));
    std::sort(mirrored.begin(), mirrored.end());
    auto is_mirrored = [&mirrored](int32_t a, int32_t b) {
        return std::binary_search(mirrored.begin(), mirrored.end(), ordered(a, b));
    };
    // Up the two chains of parents while they are such bones themselves.
    auto parents_mirror = [&](int32_t a, int32_t b) {
        for (;;) {
            a = nodes[static_cast<size_t>(a)].parent;
            b = nodes[static_cast<size_t>(b)].parent;
            if (a == b)
                return true;
            if (a < 0 || b < 0)
                return false;
            if (pair(a) == b)
                return true;
            bool one_place_on_plane = std::fabs(at(a)[axis]) <= within && std::fabs(at(b)[axis]) <= within &&
                                      mirror_distance(at(a), at(b), axis) <= within;
            if (one_place_on_plane)
                return true;
            if (!is_mirrored(a, b))
                return false;
        }
    };
    std::vector<twin_t> found;
    std::vector<int> times(nodes.size(), 0);
    for (auto [a, b] : mirrored) {
        bool far = std::fabs(at(a)[axis]) > off_plane * extent && std::fabs(at(b)[axis]) > off_plane * extent;
        if (far && parents_mirror(a, b)) {
            found.push_back({a, b});
            ++times[static_cast<size_t>(a)];
            ++times[static_cast<size_t>(b)];
        }
    }
    std::erase_if(found, [&times](const twin_t& t) {
        return times[static_cast<size_t>(t.first)] > 1 || times[static_cast<size_t>(t.second)] > 1;
    });
    return found;
}

std::string pair_options(const nodes_t& nodes, const std::vector<twin_t>& twins)
{
    std::string out;
    for (const twin_t& twin : twins) {
        std::string_view first = nodes[static_cast<size_t>(twin.first)].name;
        std::string_view second = nodes[static_cast<size_t>(twin.second)].name;
        // --pair splits its value at the first "=".
        if (first.find('=') != std::string_view::npos)
            std::swap(first, second);
        if (first.find('=') != std::string_view::npos)
            continue;
        out += out.empty() ? "--pair " : " --pair ";
        std::string word(first);
        word += '=';
        word += second;
        put_shell_word(out, word);
    }
    return out;
}

}  // namespace smd_internal
