// Messages of the command line: the same bytes on every system, but for how
// a Windows console is written to.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#if defined(_WIN32)
// Writes `text` (UTF-8) to `stream`, standard output or standard error: as
// UTF-16 to a console, so that it shows non-ASCII names, else as it is.
void write_message(FILE* stream, const char* text, size_t size);
// The tool's main, called by wmain with the arguments in UTF-8.
int tool_main(int argc, char** argv);
#else
inline void write_message(FILE* stream, const char* text, size_t size) { std::fwrite(text, 1, size, stream); }
#endif

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void print_message(FILE* stream, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int size = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (size > 0) {
        std::string text(static_cast<size_t>(size) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        write_message(stream, text.data(), static_cast<size_t>(size));
    }
    va_end(again);
}
