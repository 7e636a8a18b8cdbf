// What the command line needs from the system it runs on, one side for
// each: main_posix.cpp and main_windows.cpp start the tool and write its
// messages.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "smd_reflect.h"

namespace smd_internal {

// Writes the message (UTF-8) to `stream`, standard output or standard
// error: the same bytes on every system, but that a Windows console is
// written to in UTF-16, so that it shows non-ASCII names.
void write_message(FILE* stream, const char* format, va_list arguments);

// Every message of the programs goes through here, to write_message.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void say(FILE* stream, const char* format, ...);

// What the library said about a file or a batch's end (`described` its
// status), on standard error.
void say_messages(const std::string& text, int described);
// The line standard output gives an input that was not mirrored.
void say_failed_input(const char* path);

// A size as a person reads it: "812 bytes", "22 KB", "4.5 MB".
std::string size_text(uint64_t size);

// The library's confirm hook at a terminal: asks on standard error whether
// to replace the existing model, and reads the answer from standard input;
// only y or yes (either case) replaces it.
bool ask_before_replacing(void* context, const smd_existing_output_t& existing);

// Whether `stream` is a terminal (a console), where a progress line that
// rewrites itself can be shown.
bool is_terminal(FILE* stream);

// Whether standard input is a terminal (a console), where someone can
// answer a question.
bool input_is_terminal();

// Reads one line of standard input (UTF-8, without its line end): what was
// typed on a terminal, or the next line of a file or pipe. False at the end
// of the input (Ctrl-D; Ctrl-Z then Enter in a Windows console) or on an
// error, when nothing was read.
bool read_line(std::string* line);

// read_line from a file or pipe: the bytes up to the next '\n' (and a '\r'
// before it), as they are.
bool read_stream_line(std::string* line);

// Waits for a key on a console, else for a line of standard input or its
// end.
void wait_for_key();

// Says that a key closes the window, then waits for it: for a console
// that closes with the program.
void wait_to_close();

// Whether the console was made for this process alone: on Windows, a
// program started from Explorer (its window closes when it ends). False
// elsewhere, and wherever it cannot be told.
bool owns_console();

// `seconds` since 1970-01-01 UTC as the local date, "2026-12-03".
std::string local_date(int64_t seconds);

// The width of the line rewritten in place that standard error shows now
// (the progress line; 0 for none): an interrupt clears it before the
// process ends, so that the shell's prompt does not land on it.
void set_screen_line(int width);
int screen_line_width();  // safe in an interrupt's handler

// The program's main, with the arguments in UTF-8: the tool's (main.cpp) or
// the drop program's (drop.cpp), each built with the system's side.
int program_main(int argc, char** argv);

}  // namespace smd_internal
