// Frame lines mirrored on their text. See frame_lines.h.
#include "lines/frame_lines.h"

#include <cstring>

#include "lines/fields.h"
#include "lines/text.h"

namespace smd_internal {

namespace {

// The number corner 3t+c of the reference mesh has in the mirror,
// 3t+corner_position[c], changed on its digits (3t+c mod 3 is the digit sum
// mod 3). The rule moves a corner by one at most, and that never changes
// the count of digits: 10^k leaves 1 by 3 and goes up, 10^k - 1 is a
// multiple of 3. Kept digits keep a '+' and leading zeros too; otherwise a
// changed number is written plainly.
char* put_corner(char* out, const char* text, size_t size, const frame_mirror_t& mirror)
{
    size_t sign = text[0] == '+';
    unsigned remainder = 0;
    for (size_t k = sign; k < size; ++k)
        remainder = (remainder + static_cast<unsigned>(text[k] - '0')) % 3;
    int shift = mirror.corner_position[remainder] - static_cast<int>(remainder);
    if (shift == 0)
        return put_text(out, text, size);
    char* digits = out + sign;
    put_text(out, text, size);
    for (size_t k = size - sign; k-- > 0;) {
        if (shift > 0 ? digits[k] != '9' : digits[k] != '0') {
            digits[k] = static_cast<char>(digits[k] + shift);
            break;
        }
        digits[k] = shift > 0 ? '0' : '9';
    }
    if (mirror.keep_digits)
        return out + size;
    size_t zeros = 0;
    while (zeros + 1 < size - sign && digits[zeros] == '0')
        ++zeros;
    size_t length = size - sign - zeros;
    std::memmove(out, digits + zeros, length);
    return out + length;
}

}  // namespace

size_t mirror_frame_line(const frame_mirror_t& mirror, frame_line_t kind, const char* line, size_t size, char* out)
{
    span_t fields[7];
    if (!frame_fields(line, size, fields))
        return SIZE_MAX;
    return mirror_frame_fields(mirror, kind, line, size, fields, out);
}

size_t mirror_frame_fields(const frame_mirror_t& mirror, frame_line_t kind, const char* line, size_t size,
                           const span_t fields[7], char* out)
{
    const char* first = line + fields[0].begin;
    bool bone = kind == frame_line_t::bone;
    if (!bone && first[0] == '-')
        return SIZE_MAX;  // no corner has a negative number

    const bool* negate = bone ? mirror.bone_negate : mirror.corner_negate;
    char* at = out;
    size_t copied = 0;
    for (int k = 0; k < 7; ++k) {
        at = put_text(at, line + copied, fields[k].begin - copied);
        const char* text = line + fields[k].begin;
        size_t length = fields[k].end - fields[k].begin;
        if (k == 0)
            at = bone ? put_text(at, text, length) : put_corner(at, text, length, mirror);
        else
            at = negate[k] ? put_negated(at, text, length) : put_text(at, text, length);
        copied = fields[k].end;
    }
    at = put_text(at, line + copied, size - copied);
    return static_cast<size_t>(at - out);
}

}  // namespace smd_internal
