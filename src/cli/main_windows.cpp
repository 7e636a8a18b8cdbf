// The command line on Windows: wmain takes the arguments as UTF-16 and hands
// them to the tool as UTF-8, the form the library takes paths in; messages
// reach a console as UTF-16, so that non-ASCII paths show as they are.
#include <cstdarg>
#include <cstdint>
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

namespace {

HANDLE handle_of(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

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
    HANDLE handle = handle_of(stream);
    std::wstring wide;
    if (is_console(handle) && widen(text.c_str(), &wide)) {
        std::fflush(stream);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
}

bool is_terminal(FILE* stream) { return is_console(handle_of(stream)); }

bool input_is_terminal() { return is_console(GetStdHandle(STD_INPUT_HANDLE)); }

bool read_line(std::string* line)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(input))
        return read_stream_line(line);
    line->clear();
    // A console gives UTF-16, a line at a time; Ctrl-Z at its start ends the input.
    std::wstring wide;
    for (;;) {
        wchar_t buffer[256];
        DWORD got = 0;
        if (!ReadConsoleW(input, buffer, 256, &got, nullptr) || got == 0)
            break;
        wide.append(buffer, got);
        if (wide.find(L'\n') != std::wstring::npos)
            break;
    }
    if (wide.empty() || wide[0] == 0x1a)
        return false;
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r'))
        wide.pop_back();
    return narrow(wide.c_str(), line);
}

void wait_for_key()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!is_console(input)) {
        std::string line;
        read_line(&line);
        return;
    }
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got))
            return;
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            return;
    }
}

bool owns_console()
{
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

std::string local_date(int64_t seconds)
{
    // Seconds from 1970 to 100 ns ticks from 1601.
    uint64_t ticks = static_cast<uint64_t>(seconds + 11644473600) * 10000000u;
    FILETIME file_time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc, local;
    if (!FileTimeToSystemTime(&file_time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", local.wYear, local.wMonth, local.wDay);
    return text;
}

}  // namespace smd_internal

namespace {

// Ctrl-C, Ctrl-Break or a closed console: the temporary files of the
// outputs being written are removed (they were opened so that they can be
// deleted while open), the progress line is blanked, then the default
// handler ends the process with the status of a Ctrl-C exit.
BOOL WINAPI on_interrupt(DWORD)
{
    remove_temporary_files();
    int width = smd_internal::screen_line_width();
    if (width > 0 && width < 200) {
        wchar_t blank[202];
        blank[0] = L'\r';
        for (int i = 1; i <= width; ++i)
            blank[i] = L' ';
        blank[width + 1] = L'\r';
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), blank, static_cast<DWORD>(width) + 2, &written, nullptr);
    }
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
    return smd_internal::program_main(argc, argv.data());
}
