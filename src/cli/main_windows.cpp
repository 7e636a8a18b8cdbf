// The command line on Windows: wmain takes the arguments as UTF-16 and hands
// them to the tool as UTF-8, the form the library takes paths in; messages
// reach a console as UTF-16, so that non-ASCII paths show as they are.
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "cli/console.h"
#include "files/file_windows.h"
#include "smd_reflect.h"

namespace smd_internal {

void write_message(FILE* stream, const char* format, va_list arguments)
{
    va_list again;
    va_copy(again, arguments);
    int size = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (size <= 0)
        return;
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<size_t>(size));
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    std::wstring wide;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) && widen(text.c_str(), &wide)) {
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

bool is_terminal(FILE* stream)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace smd_internal

namespace {

// Ctrl-C, Ctrl-Break or a closed console: the temporary files of the
// outputs being written are removed (they were opened so that they can be
// deleted while open), then the default handler ends the process with the
// status of a Ctrl-C exit.
BOOL WINAPI on_interrupt(DWORD)
{
    remove_temporary_files();
    return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** wide_argv)
{
    SetConsoleCtrlHandler(on_interrupt, TRUE);
    // Messages are the same bytes as on every other system: no CR is added.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments(static_cast<size_t>(argc));
    std::vector<char*> argv(static_cast<size_t>(argc) + 1, nullptr);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!smd_internal::narrow(wide_argv[i], &arguments[i]))
            arguments[i].clear();
        argv[i] = arguments[i].data();
    }
    return smd_internal::tool_main(argc, argv.data());
}
