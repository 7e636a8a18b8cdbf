// The bone lines of skeleton frames and the corner lines of vertex
// animation, mirrored on their own text: the fields whose sign changes,
// and the corner's number moved where the mirror writes that corner. Signs
// are changed on the numbers' own text, so nothing loses precision and
// every other byte of the line stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lines/text.h"

namespace smd_internal {

// How a mirror changes the lines of frames.
struct frame_mirror_t {
    // Bone lines (ID PX PY PZ RX RY RZ): the fields, by place on the line,
    // that change sign.
    bool bone_negate[7];
    // Corner lines (ID PX PY PZ NX NY NZ) likewise.
    bool corner_negate[7];
    // A vertex animation moves the corners of the reference mesh, whose
    // triangles the mirror writes with input corner c at corner_position[c].
    uint8_t corner_position[3];
    // A changed corner number keeps a '+' and leading zeros.
    bool keep_digits;
};

enum class frame_line_t : uint8_t { bone, corner };

// When `line` (its text) has the fields of a bone or corner line (see
// frame_fields in lines/fields.h), writes it mirrored into `out`, which
// has room for `size` + 8 bytes, and returns the mirrored size. Returns
// SIZE_MAX for any other line, which is then copied as it is (a corner line
// with a negative number, too).
size_t mirror_frame_line(const frame_mirror_t& mirror, frame_line_t kind, const char* line, size_t size, char* out);
// The same for a line whose fields frame_fields has found.
size_t mirror_frame_fields(const frame_mirror_t& mirror, frame_line_t kind, const char* line, size_t size,
                           const span_t fields[7], char* out);

}  // namespace smd_internal
