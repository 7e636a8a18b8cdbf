// The JSON text the glue hands the page: strings escaped (control bytes as
// \u00XX), lists and objects built by appending.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string quoted(std::string_view text)
{
    std::string json = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

// A string of the options' table, or null.
inline std::string quoted(const char* text) { return text ? quoted(std::string_view(text)) : "null"; }
inline std::string quoted(const std::string& text) { return quoted(std::string_view(text)); }

inline std::string flag(bool value) { return value ? "true" : "false"; }

// Appends `value` to a list or an object ("key":value) begun as "[" or "{".
inline void add(std::string& json, const std::string& value, const char* key = nullptr)
{
    if (json.size() > 1)
        json += ',';
    if (key)
        json += quoted(key) + ':';
    json += value;
}
