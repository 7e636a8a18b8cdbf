// A model's text read back for the tests' references. See smd_model.h.
#include "smd_model.h"

#include <cstdlib>
#include <sstream>

namespace smd_text {

xform local_of(const std::array<double, 6>& v)
{
    // The factors act on a point from right to left, so x's rotation, written last, comes first;
    // swapping two of them changes the pose.
    return translation(v[0], v[1], v[2]) * axis_rotation(2, v[5]) * axis_rotation(1, v[4]) * axis_rotation(0, v[3]);
}

// Reads line by line, the current section deciding what a line means. The nodes must come before
// the skeleton, and a time line before the first bone line, because frames are sized from the
// nodes and a bone line writes into the newest frame.
model read_model(const std::string& text)
{
    model m;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "nodes" || first == "skeleton" || first == "triangles" || first == "end") {
            // "end" is stored as a section too; it matches no branch below, so lines between
            // sections are dropped.
            section = first;
            continue;
        }
        if (section == "nodes") {
            int id = std::atoi(first.c_str());
            // The name runs from the first quote to the last, so it may hold quotes itself. In 3
            // "arm" 2 they stand at 2 and 6, which gives a name of 3 bytes and parent 2.
            size_t open = line.find('"'), close = line.rfind('"');
            int parent = std::atoi(line.c_str() + close + 1);
            // Ids may come in any order: slots opened by a higher id hold parent -1 until their
            // own line fills them.
            if (static_cast<int>(m.parents.size()) <= id) {
                m.parents.resize(static_cast<size_t>(id) + 1, -1);
                m.names.resize(static_cast<size_t>(id) + 1);
            }
            m.parents[static_cast<size_t>(id)] = parent;
            m.names[static_cast<size_t>(id)] = line.substr(open + 1, close - open - 1);
        } else if (section == "skeleton") {
            if (first == "time") {
                m.frames.push_back(m.frames.empty() ? std::vector<std::array<double, 6>>(m.parents.size(),
                                                                                         {0, 0, 0, 0, 0, 0})
                                                    : m.frames.back());
                m.listed.emplace_back(m.parents.size(), false);
                continue;
            }
            if (first.empty())
                continue;
            int id = std::atoi(first.c_str());
            std::array<double, 6> v;
            for (double& value : v)
                words >> value;
            m.frames.back()[static_cast<size_t>(id)] = v;
            m.listed.back()[static_cast<size_t>(id)] = true;
        } else if (section == "triangles") {
            std::istringstream fields(line);
            vertex v;
            double rest[2];
            if (!(fields >> v.parent >> v.position[0] >> v.position[1] >> v.position[2] >> v.normal[0] >> v.normal[1] >>
                  v.normal[2] >> rest[0] >> rest[1]))
                continue;  // the material line
            int count = 0;
            if (fields >> count)
                for (int k = 0; k < count; ++k) {
                    int bone;
                    double weight;
                    if (!(fields >> bone >> weight)) {
                        v.links.clear();  // links of another form: none
                        break;
                    }
                    v.links.push_back({bone, weight});
                }
            m.vertices.push_back(v);
        }
    }
    return m;
}

std::vector<xform> posed(const model& m, const std::vector<std::array<double, 6>>& frame)
{
    std::vector<xform> world(m.parents.size());
    std::vector<bool> done(m.parents.size(), false);
    for (size_t b = 0; b < m.parents.size(); ++b) {
        std::vector<size_t> chain;
        // Climbs to the root or to a bone already posed; the loop below then walks back down, so a
        // parent's transform exists before its child uses it. With parents {1, 2, -1}, bone 0
        // gathers 0, 1, 2, which are posed as 2, 1, 0, and bones 1 and 2 find nothing left to do.
        for (size_t at = b; !done[at];) {
            chain.push_back(at);
            if (m.parents[at] < 0)
                break;
            at = static_cast<size_t>(m.parents[at]);
        }
        for (size_t k = chain.size(); k-- > 0;) {
            size_t bone = chain[k];
            int parent = m.parents[bone];
            world[bone] = parent < 0 ? local_of(frame[bone]) : world[static_cast<size_t>(parent)] * local_of(frame[bone]);
            done[bone] = true;
        }
    }
    return world;
}

}  // namespace smd_text
