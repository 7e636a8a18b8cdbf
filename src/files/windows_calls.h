// The system calls through which the Windows file pass reads, writes and
// closes its files: the system's own, unless a test has put others in
// (before any pass starts) to make them fail as a disk, a pipe or a
// network share can. Not part of the library's interface.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace smd_internal {

struct windows_calls_t {
    decltype(&ReadFile) read_file;
    decltype(&WriteFile) write_file;
    decltype(&CloseHandle) close_handle;
};

windows_calls_t& windows_calls();

}  // namespace smd_internal
