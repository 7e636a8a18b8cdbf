// The characters every reader of the format's lines tells apart, as the C
// library's scanf sees them in the C locale.
#pragma once

namespace smd_internal {

// White space: the space and \t to \r. Blanks separate a line's fields and
// words, and surround its keywords.
inline bool is_blank(char c)
{
    // Without a branch: blanks and other bytes come in no order.
    return (c == ' ') | (static_cast<unsigned>(static_cast<unsigned char>(c) - '\t') < 5);
}

// The blanks that may stand inside a line's first words (a keyword's
// indent, the blank after "time"): the space and the tab.
inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

inline bool is_digit(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c) - '0') < 10; }

}  // namespace smd_internal
