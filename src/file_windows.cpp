// The pass on files, on Windows: paths are UTF-8 and opened by their wide
// names, files are opened as handles (bytes, no line-end translation), and
// every read, write and close is checked. Causes are reported as errno
// values, so that the tool's messages read the same on every system.
#include <cerrno>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "file_windows.h"
#include "smd_reflect.h"

namespace {

ptrdiff_t read_handle(void* context, char* buffer, size_t capacity)
{
    HANDLE handle = *static_cast<HANDLE*>(context);
    DWORD want = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!ReadFile(handle, buffer, want, &got, nullptr)) {
        // The writer of a pipe closing its end is the pipe's end of input.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return 0;
        errno = errno_from_windows(GetLastError());
        return -1;
    }
    return static_cast<ptrdiff_t>(got);
}

int write_handle(void* context, const char* data, size_t size)
{
    HANDLE handle = *static_cast<HANDLE*>(context);
    while (size > 0) {
        DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!WriteFile(handle, data, want, &put, nullptr) || put == 0) {
            errno = put == 0 && GetLastError() == ERROR_SUCCESS ? ENOSPC : errno_from_windows(GetLastError());
            return -1;
        }
        data += put;
        size -= put;
    }
    return 0;
}

int close_handle(void* context)
{
    HANDLE handle = *static_cast<HANDLE*>(context);
    if (CloseHandle(handle))
        return 0;
    errno = errno_from_windows(GetLastError());
    return -1;
}

int refuse(smd_report_t* report, smd_error_t error, int error_number)
{
    if (report) {
        *report = {};
        report->error = error;
        report->error_number = error_number;
    }
    return -1;
}

}  // namespace

int errno_from_windows(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_UNICODE_TRANSLATION:
        return EINVAL;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    default:
        return EIO;
    }
}

bool widen(const char* utf8, std::wstring* wide)
{
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (size <= 0)
        return false;
    wide->assign(static_cast<size_t>(size), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide->data(), size) != size)
        return false;
    wide->resize(static_cast<size_t>(size - 1));
    return true;
}

bool narrow(const wchar_t* wide, std::string* utf8)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    utf8->assign(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8->data(), size, nullptr, nullptr) != size)
        return false;
    utf8->resize(static_cast<size_t>(size - 1));
    return true;
}

file_identity_t file_identity(void* handle)
{
    file_identity_t identity;
    // The 128-bit id is unique on every file system that has one (ReFS
    // needs all of it); FAT and some network file systems give only the
    // older 64-bit index, and some not even that.
    FILE_ID_INFO id_info;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_info, sizeof id_info)) {
        identity.known = true;
        identity.volume = id_info.VolumeSerialNumber;
        static_assert(sizeof id_info.FileId.Identifier == 16);
        for (int i = 0; i < 8; ++i) {
            identity.id_high = identity.id_high << 8 | id_info.FileId.Identifier[15 - i];
            identity.id_low = identity.id_low << 8 | id_info.FileId.Identifier[7 - i];
        }
        return identity;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) && (info.nFileIndexHigh | info.nFileIndexLow) != 0) {
        identity.known = true;
        identity.volume = info.dwVolumeSerialNumber;
        identity.id_low = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
        return identity;
    }
    // No id: the final path, links resolved, stands for the file.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_GUID);
        if (size == 0)
            return identity;
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(size);
    }
    identity.known = true;
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    identity.final_path = std::move(path);
    return identity;
}

bool same_file(const file_identity_t& a, const file_identity_t& b)
{
    return a.known && b.known && a.volume == b.volume && a.id_high == b.id_high && a.id_low == b.id_low &&
           a.final_path == b.final_path;
}

int reflect_model(const char* infilename, const char* outfilename, const smd_options_t& options,
                  smd_report_t* report)
{
    std::wstring in_path, out_path;
    if (!widen(infilename, &in_path))
        return refuse(report, smd_error_t::input_open, EINVAL);
    if (!widen(outfilename, &out_path))
        return refuse(report, smd_error_t::output_open, EINVAL);

    // Backup semantics let a folder be opened, so that it can be told from a
    // missing file.
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE in = CreateFileW(in_path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return refuse(report, smd_error_t::input_open, errno_from_windows(GetLastError()));
    bool in_disk = GetFileType(in) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION in_info;
    if (in_disk && GetFileInformationByHandle(in, &in_info) &&
        (in_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(in);
        return refuse(report, smd_error_t::input_folder, 0);
    }

    // A read-only output stays as it is, whoever runs the tool (Wine run as
    // root would write it).
    DWORD out_attributes = GetFileAttributesW(out_path.c_str());
    if (out_attributes != INVALID_FILE_ATTRIBUTES && (out_attributes & FILE_ATTRIBUTE_READONLY) &&
        !(out_attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(in);
        return refuse(report, smd_error_t::output_open, EACCES);
    }
    // Opened without truncation, so that the output can be told apart from
    // the input first: one file under two names must not be emptied.
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        int error_number = errno_from_windows(GetLastError());
        CloseHandle(in);
        return refuse(report, smd_error_t::output_open, error_number);
    }
    smd_error_t error = smd_error_t::none;
    int error_number = 0;
    if (GetFileType(out) == FILE_TYPE_DISK) {
        if (in_disk && same_file(file_identity(in), file_identity(out))) {
            error = smd_error_t::same_file;
        } else if (!SetEndOfFile(out)) {
            error = smd_error_t::output_open;
            error_number = errno_from_windows(GetLastError());
        }
    }
    if (error != smd_error_t::none) {
        CloseHandle(out);
        CloseHandle(in);
        return refuse(report, error, error_number);
    }
    int result = reflect_stream({read_handle, &in}, {write_handle, close_handle, &out}, options, report);
    CloseHandle(in);
    return result;
}
