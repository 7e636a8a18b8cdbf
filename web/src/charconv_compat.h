// Emscripten's C++ library has no floating-point from_chars or fixed-precision
// to_chars. Until the number path stops asking for them, the page's build
// gives them here from its C library (musl), whose conversions are exact:
// strtof rounds correctly and printf prints the exact decimal expansion.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace std {

inline from_chars_result from_chars(const char* begin, const char* end, float& value, chars_format format)
{
    // The caller took off the sign and the "0x" of a hex form; strtof
    // wants the prefix back and a terminated text.
    std::string text = format == chars_format::hex ? "0x" : "";
    text.append(begin, end);
    char* stop = nullptr;
    float parsed = std::strtof(text.c_str(), &stop);
    size_t used = static_cast<size_t>(stop - text.c_str());
    if (used == 0 || (format == chars_format::hex && used <= 2))
        return {begin, errc::invalid_argument};
    value = parsed;
    return {begin + used - (format == chars_format::hex ? 2 : 0), errc{}};
}

inline to_chars_result to_chars(char* begin, char* end, double value, chars_format, int precision)
{
    int size = std::snprintf(begin, static_cast<size_t>(end - begin), "%.*f", precision, value);
    return {begin + size, errc{}};
}

}  // namespace std
