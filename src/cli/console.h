// Messages of the command line: the same bytes on every system, but for how
// a Windows console is written to.
#pragma once

#include <cstdarg>
#include <cstdio>

#if defined(_WIN32)
// Writes the message (UTF-8) to `stream`, standard output or standard error:
// as UTF-16 to a console, so that it shows non-ASCII names, else as it is.
void write_message(FILE* stream, const char* format, va_list arguments);
// Whether `path` is the regular file that standard output writes to.
bool names_standard_output(const char* path);
// The tool's main, called by wmain with the arguments in UTF-8.
int tool_main(int argc, char** argv);
#else
inline void write_message(FILE* stream, const char* format, va_list arguments)
{
    std::vfprintf(stream, format, arguments);
}
#endif
