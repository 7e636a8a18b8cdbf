// What the command line needs from the system it runs on, one side for
// each: main_posix.cpp and main_windows.cpp start the tool and write its
// messages.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace smd_internal {

// Writes the message (UTF-8) to `stream`, standard output or standard
// error: the same bytes on every system, but that a Windows console is
// written to in UTF-16, so that it shows non-ASCII names.
void write_message(FILE* stream, const char* format, va_list arguments);

// Whether `stream` is a terminal (a console), where a progress line that
// rewrites itself can be shown.
bool is_terminal(FILE* stream);

// The tool's main, with the arguments in UTF-8.
int tool_main(int argc, char** argv);

}  // namespace smd_internal
