// The command line on Windows: wmain takes the arguments as UTF-16 and hands
// them to the tool as UTF-8, the form the library takes paths in; messages
// reach a console as UTF-16, so that non-ASCII paths show as they are.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "console.h"
#include "file_windows.h"

void write_message(FILE* stream, const char* text, size_t size)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    std::wstring wide;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) &&
        widen(std::string(text, size).c_str(), &wide)) {
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text, 1, size, stream);
}

int wmain(int argc, wchar_t** wide_argv)
{
    // Messages are the same bytes as on every other system: no CR is added.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments(static_cast<size_t>(argc));
    std::vector<char*> argv(static_cast<size_t>(argc) + 1, nullptr);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!narrow(wide_argv[i], &arguments[i]))
            arguments[i].clear();
        argv[i] = arguments[i].data();
    }
    return tool_main(argc, argv.data());
}
