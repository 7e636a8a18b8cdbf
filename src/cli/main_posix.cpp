// The command line on POSIX systems: the arguments and messages are bytes,
// passed as they are.
#include <unistd.h>

#include "cli/console.h"

void smd_internal::write_message(FILE* stream, const char* format, va_list arguments)
{
    std::vfprintf(stream, format, arguments);
}

bool smd_internal::is_terminal(FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

int main(int argc, char** argv) { return smd_internal::tool_main(argc, argv); }
