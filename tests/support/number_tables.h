// The recorded number tables in tests/data: lines with glibc's scan of them,
// and vertices with glibc's printf text, one row a line. A line is written
// with C escapes (\t, \\, \xHH for bytes outside printable ASCII), so a row
// holds no raw tab or line end:
//   scan_table.txt:   1 BONE XBITS YBITS ... VBITS CONSUMED<TAB>LINE   (a vertex line)
//                     0<TAB>LINE                                       (not one)
//   format_table.txt: BONE XBITS ... VBITS<TAB>TEXT
// where the bits are the floats' bit patterns in hexadecimal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

inline std::string escape_line(std::string_view text)
{
    std::string out;
    for (char byte : text) {
        unsigned char c = static_cast<unsigned char>(byte);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The text escape_line wrote; false when `text` is not such a text.
inline bool unescape_line(std::string_view text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        if (text[i] == '\\') {
            *out += '\\';
        } else if (text[i] == 't') {
            *out += '\t';
        } else if (text[i] == 'x' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            *out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}
