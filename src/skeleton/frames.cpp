// The skeleton frames of a model mirrored onto its own skeleton. See
// frames.h. Built with floating-point contraction off (see bone_math.h):
// the frames' text is the same bytes on every platform.
#include "skeleton/frames.h"

#include <cmath>
#include <cstring>
#include <new>

#include "lines/fields.h"
#include "numbers/numbers.h"
#include "skeleton/bone_math.h"

namespace smd_internal {

namespace {

// The most a written bone line takes: "%3d" of an id, six values, "\r\n".
constexpr size_t bone_line_room = 8 * 24 + 2;

// Returns the end of the line written at `at`. The caller provides the room: nothing here checks
// it against bone_line_room.
char* put_bone_line(char* at, int32_t id, const int64_t text[6], const char* line_end)
{
    at = put_bone_id(at, id);
    for (int k = 0; k < 6; ++k) {
        *at++ = ' ';
        at = put_millionths(at, text[k]);
    }
    *at = line_end[0];
    // For "\n" this stores the string's closing zero, which the returned pointer leaves out, so
    // the next line overwrites it.
    at[1] = line_end[1];
    return at + (line_end[1] ? 2 : 1);
}

}  // namespace

bool start_frames(frames_t& f, int axis, const nodes_t& nodes, std::vector<int32_t> order,
                  const std::vector<int32_t>& pair)
{
    f.axis = axis;
    f.order = std::move(order);
    f.bones.assign(nodes.size(), frame_bone_t{});
    for (int32_t b : f.order) {
        frame_bone_t& bone = f.bones[static_cast<size_t>(b)];
        bone.defined = true;
        bone.parent = nodes[static_cast<size_t>(b)].parent;
        bone.pair = pair[static_cast<size_t>(b)];
    }
    // One line per node is enough because end_frame starts again at the front of the buffer for
    // each frame.
    f.text.reset(new (std::nothrow) char[nodes.size() * bone_line_room]);
    return f.text != nullptr;
}

void set_rest_pose(frames_t& f, const std::vector<transform_t>& rests)
{
    for (int32_t b : f.order)
        f.bones[static_cast<size_t>(b)].rest = rests[static_cast<size_t>(b)];
    // A second pass, since a partner may come later in the order than the bone whose fix reads its
    // rest.
    for (int32_t b : f.order) {
        frame_bone_t& bone = f.bones[static_cast<size_t>(b)];
        const frame_bone_t& partner = f.bones[static_cast<size_t>(bone.pair)];
        bone.fix = compose(reflect_right(inverse(partner.rest), f.axis), bone.rest);
    }
    f.rest_known = true;
}

void start_frame(frames_t& f, const char* line, size_t size, size_t text)
{
    f.in_frame = true;
    f.head.assign(line, size);
    f.line_end = size - text == 2 ? "\r\n" : "\n";
    // A time line that ends the input without a line end gets one, or the first bone line would
    // run on from it.
    if (size == text)
        f.head += '\n';
}

const char* end_frame(frames_t& f, std::string& out, size_t* run_size, uint64_t* run_lines)
{
    *run_size = 0;
    *run_lines = 0;
    if (!f.in_frame)
        return nullptr;
    f.in_frame = false;
    bool first = !f.first_written;
    // The input's model-space transforms.
    for (int32_t b : f.order) {
        frame_bone_t& bone = f.bones[static_cast<size_t>(b)];
        int32_t parent_id = bone.parent;
        const transform_t* parent = parent_id >= 0 ? &f.bones[static_cast<size_t>(parent_id)].world : nullptr;
        // Only the first frame needs this: later, a bone without a line keeps the local it was
        // last given.
        if (first && !bone.listed) {
            // Not in the first frame: at rest under its parent (the file's
            // own first frame, as rest pose, leaves it where its parent is).
            bone.local = !f.rest_known ? identity_transform : parent ? compose(inverse(*parent), bone.rest) : bone.rest;
        }
        bone.world = parent ? compose(*parent, bone.local) : bone.local;
    }
    // Without a rest pose given beforehand, the first frame's own pose becomes it. This must
    // precede the next loop, which uses the fix.
    if (!f.rest_known) {
        std::vector<transform_t> worlds(f.bones.size(), identity_transform);
        for (int32_t b : f.order)
            worlds[static_cast<size_t>(b)] = f.bones[static_cast<size_t>(b)].world;
        set_rest_pose(f, worlds);
    }
    // Every world must be final here, as a pair may stand anywhere in the order.
    for (int32_t b : f.order) {
        frame_bone_t& bone = f.bones[static_cast<size_t>(b)];
        bone.mirrored = reflect_left(compose(f.bones[static_cast<size_t>(bone.pair)].world, bone.fix), f.axis);
        bone.mirrored_inverse = inverse(bone.mirrored);
    }
    const size_t begin = out.size();
    uint64_t lines = 1;
    out += f.head;
    char* frame_end = f.text.get();
    // By id, not parent first: all the mirrored transforms are known by now.
    for (size_t b = 0; b < f.bones.size(); ++b) {
        frame_bone_t& bone = f.bones[b];
        if (!bone.defined)
            continue;
        int32_t parent = bone.parent;
        transform_t local =
            parent >= 0 ? compose(f.bones[static_cast<size_t>(parent)].mirrored_inverse, bone.mirrored) : bone.mirrored;
        double angles[3];
        // The angles last written are the reference, which keeps a turning bone from jumping by
        // whole turns between frames.
        bone_angles(local.r, bone.angles, angles);
        double values[6] = {local.t[0], local.t[1], local.t[2], angles[0], angles[1], angles[2]};
        int64_t text[6];
        for (int k = 0; k < 6; ++k) {
            // Written as a negated "less than" so that NaN is refused too.
            if (!(std::fabs(values[k]) < largest_written))
                return "the mirrored bone leaves the range of its values";
            text[k] = millionths(values[k]);
        }
        // The local also depends on the parent's mirrored transform, so it can change though the
        // pair had no line. Comparing the rounded text ignores changes too small to show.
        bool write = first || f.bones[static_cast<size_t>(bone.pair)].listed ||
                     std::memcmp(text, bone.text, sizeof text) != 0;
        if (!write)
            continue;
        // Kept only when written, so slow drift is measured from the last written line and adds up
        // until it shows.
        std::memcpy(bone.text, text, sizeof text);
        std::memcpy(bone.angles, angles, sizeof angles);
        frame_end = put_bone_line(frame_end, static_cast<int32_t>(b), text, f.line_end);
        ++lines;
        ++f.bone_lines;
        --f.lines_dropped;
    }
    // With 3 bone lines read and 5 written, the frame changes the total by 3 - 5 = -2.
    f.lines_dropped += f.frame_bones_read;
    f.frame_bones_read = 0;
    out.append(f.text.get(), static_cast<size_t>(frame_end - f.text.get()));
    *run_size = out.size() - begin;
    *run_lines = lines;
    f.first_written = true;
    // Cleared only now, because the choice of lines to write reads these flags.
    for (int32_t b : f.listed)
        f.bones[static_cast<size_t>(b)].listed = false;
    f.listed.clear();
    // Added after the run is measured, so blank lines count in neither its bytes nor its lines.
    out += f.pending;
    f.pending.clear();
    return nullptr;
}

}  // namespace smd_internal
