// The system calls of the pass on files, for Windows: paths are UTF-8 and
// opened by their wide names, files are handles (bytes, no line-end
// translation), every call is checked, and failures are given as errno
// values so that the causes read the same on every system.
#include <cerrno>
#include <string>

#include "files/file_system.h"
#include "files/file_windows.h"
#include "files/windows_calls.h"

namespace smd_internal {

namespace {

HANDLE handle_of(const sys_file_t& file) { return reinterpret_cast<HANDLE>(file.handle); }

int last_error() { return errno_from_windows(GetLastError()); }

// Keeps the first failure's cause in `file` and returns -1.
int failed(sys_file_t* file, int error_number)
{
    if (file->error_number == 0)
        file->error_number = error_number;
    return -1;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` to look at it or read it. Backup semantics let a folder be
// opened too, so that it can be told from a missing file.
HANDLE open_existing(const std::wstring& path, DWORD access)
{
    return CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// `\\.\` names devices and pipes: opening a pipe's name connects to it, so
// such a name is never opened just to look at it.
bool device_name(const std::wstring& path)
{
    return path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
           path[2] == L'.' && (path[3] == L'\\' || path[3] == L'/');
}

// The final path of an open file, links resolved, as \\?\C:\... or
// \\?\UNC\server\share\...
bool final_path(HANDLE handle, std::wstring* path)
{
    path->assign(MAX_PATH, L'\0');
    for (;;) {
        DWORD size = GetFinalPathNameByHandleW(handle, path->data(), static_cast<DWORD>(path->size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0)
            return false;
        if (size < path->size()) {
            path->resize(size);
            return true;
        }
        path->resize(size);
    }
}

// The volume serial number and the file id tell one file from every
// other, under whatever name it was opened (letter case, hard links,
// symbolic links). The 128-bit id is unique on every file system that has
// one (ReFS needs all of it); FAT and some network file systems give only
// the older 64-bit index, and a few not even that: then the final path
// stands for the file.
int identify(HANDLE handle, sys_identity_t* identity)
{
    *identity = {};
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_CHAR:
        identity->kind = sys_kind_t::character_device;
        return 0;
    default:
        // A pipe has no id; its handle, open for the whole run, stands for it.
        identity->kind = sys_kind_t::other;
        identity->volume = UINT64_MAX;
        identity->id[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return last_error();
    identity->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? sys_kind_t::folder : sys_kind_t::regular;
    identity->links = info.nNumberOfLinks;
    identity->size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    // 100 ns ticks from 1601 to seconds from 1970.
    uint64_t ticks = static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
    identity->modified = static_cast<int64_t>(ticks / 10000000u) - 11644473600;
    FILE_ID_INFO id_info;
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_info, sizeof id_info)) {
        identity->volume = id_info.VolumeSerialNumber;
        static_assert(sizeof id_info.FileId.Identifier == 2 * sizeof(uint64_t));
        for (int i = 7; i >= 0; --i) {
            identity->id[0] = identity->id[0] << 8 | id_info.FileId.Identifier[i];
            identity->id[1] = identity->id[1] << 8 | id_info.FileId.Identifier[8 + i];
        }
        return 0;
    }
    identity->volume = info.dwVolumeSerialNumber;
    identity->id[0] = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    if (identity->id[0] != 0)
        return 0;
    std::wstring path;
    if (!final_path(handle, &path))
        return last_error();
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (wchar_t c : path)
        hash = (hash ^ static_cast<uint16_t>(c)) * 0x100000001b3u;
    identity->id[0] = hash;
    identity->id[1] = 1;  // never a 64-bit index, which leaves this half 0
    return 0;
}

// Whether the file's read-only attribute is set: a read-only file is never
// written, even by an administrator (who may open it for writing).
bool read_only(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void examine(const std::wstring& path, sys_output_facts_t* facts)
{
    if (device_name(path))
        return;  // not resolved: opened in place
    HANDLE handle = open_existing(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return;
        // A dangling symbolic link is written through, in place: moving a
        // file to its name would put the file where the link was.
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return;
        DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
        std::wstring full(size, L'\0');
        if (size == 0 || (size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr)) == 0 ||
            size >= full.size())
            return;
        full.resize(size);
        facts->resolved = narrow(full.c_str(), &facts->final_path);
        return;
    }
    std::wstring resolved;
    sys_identity_t identity;
    if (GetFileType(handle) == FILE_TYPE_DISK && identify(handle, &identity) == 0 && final_path(handle, &resolved) &&
        narrow(resolved.c_str(), &facts->final_path)) {
        facts->resolved = true;
        facts->exists = true;
        facts->identity = identity;
        facts->write_error = read_only(resolved) ? EACCES : 0;
        // Whether the folder lets this process replace the file is known
        // only by trying: a failed temporary file means writing in place,
        // a failed replacement keeps the old file.
        facts->replaceable = true;
    }
    CloseHandle(handle);
}

}  // namespace

windows_calls_t& windows_calls()
{
    static windows_calls_t calls = {ReadFile, WriteFile, CloseHandle};
    return calls;
}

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

int sys_compare_names(const std::string& a, const std::string& b)
{
    std::wstring wide_a, wide_b;
    if (!widen(a.c_str(), &wide_a) || !widen(b.c_str(), &wide_b))
        return a.compare(b);
    // Ordinal: letter case folded as the system folds it, not by a language's rules.
    return CompareStringOrdinal(wide_a.c_str(), static_cast<int>(wide_a.size()), wide_b.c_str(),
                                static_cast<int>(wide_b.size()), TRUE) - CSTR_EQUAL;
}

int sys_identify_path(const char* path, sys_identity_t* identity)
{
    std::wstring wide;
    if (!widen(path, &wide))
        return EINVAL;
    if (device_name(wide))
        return ENODEV;
    HANDLE handle = open_existing(wide, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();
    // A pipe's handle stands for it only while it is open.
    int error_number = GetFileType(handle) == FILE_TYPE_PIPE ? ENODEV : identify(handle, identity);
    CloseHandle(handle);
    return error_number;
}

int sys_identify(const sys_file_t& file, sys_identity_t* identity) { return identify(handle_of(file), identity); }

int sys_identify_standard_output(sys_identity_t* identity)
{
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return ENODEV;
    if (int error_number = identify(handle, identity))
        return error_number;
    return identity->kind == sys_kind_t::regular ? 0 : ENODEV;
}

int sys_open_input(const char* path, sys_file_t* file)
{
    std::wstring wide;
    if (!widen(path, &wide))
        return EINVAL;
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();
    *file = {reinterpret_cast<intptr_t>(handle), 0};
    return 0;
}

ptrdiff_t sys_read(void* context, char* buffer, size_t capacity)
{
    auto* file = static_cast<sys_file_t*>(context);
    DWORD want = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (windows_calls().read_file(handle_of(*file), buffer, want, &got, nullptr))
        return static_cast<ptrdiff_t>(got);
    // The writer of a pipe closing its end is the end of the input.
    if (GetLastError() == ERROR_BROKEN_PIPE)
        return 0;
    return failed(file, last_error());
}

int sys_write(void* context, const char* data, size_t size)
{
    auto* file = static_cast<sys_file_t*>(context);
    while (size > 0) {
        DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!windows_calls().write_file(handle_of(*file), data, want, &put, nullptr))
            return failed(file, last_error());
        if (put == 0)
            return failed(file, ENOSPC);
        data += put;
        size -= put;
    }
    return 0;
}

// Every write is made as it comes: nothing is held.
int sys_flush(sys_file_t*) { return 0; }

int sys_close(void* context)
{
    auto* file = static_cast<sys_file_t*>(context);
    if (file->handle == -1)
        return 0;
    HANDLE handle = handle_of(*file);
    file->handle = -1;
    return windows_calls().close_handle(handle) ? 0 : failed(file, last_error());
}

void sys_examine_output(const char* path, sys_output_facts_t* facts)
{
    std::wstring wide;
    if (widen(path, &wide))
        examine(wide, facts);
}

int sys_open_in_place(const char* path, sys_file_t* file)
{
    std::wstring wide;
    if (!widen(path, &wide))
        return EINVAL;
    if (!device_name(wide)) {
        DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return EISDIR;
        if (read_only(wide))
            return EACCES;
    }
    HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();
    *file = {reinterpret_cast<intptr_t>(handle), 0};
    return 0;
}

int sys_truncate(sys_file_t* file)
{
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(handle_of(*file), start, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_of(*file)))
        return last_error();
    return 0;
}

int sys_create_exclusive(const std::string& path, bool, sys_file_t* file)
{
    std::wstring wide;
    if (!widen(path.c_str(), &wide))
        return EINVAL;
    HANDLE handle =
        // FILE_SHARE_DELETE: an interrupted run removes it while it is open.
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error();
    *file = {reinterpret_cast<intptr_t>(handle), 0};
    return 0;
}

uint64_t sys_process_id() { return GetCurrentProcessId(); }

bool sys_is_separator(char c) { return c == '/' || c == '\\'; }

size_t sys_path_prefix(const std::string& path, std::string* root)
{
    root->clear();
    size_t at = 0;
    auto is_drive_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (path.size() >= 2 && sys_is_separator(path[0]) && sys_is_separator(path[1])) {
        // A UNC path: the server and the share are its root.
        at = 2;
        for (int part = 0; part < 2; ++part) {
            while (at < path.size() && !sys_is_separator(path[at]))
                *root += path[at++];
            *root += '\\';
            while (at < path.size() && sys_is_separator(path[at]))
                ++at;
        }
        *root = "\\\\" + *root;
    } else if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
        *root = path.substr(0, 2);
        at = 2;
    }
    return at;
}

void sys_keep_freed_memory() {}

// ReplaceFileW gives the new file the old one's attributes, security
// descriptor (owner and permissions) and creation time itself.
int sys_keep(sys_file_t*, const sys_keep_t&) { return 0; }

// No such advice to give: the old file's pages go with it.
void sys_forget_cached(const std::string&, const sys_identity_t&) {}

int sys_replace(const std::string& temporary_path, const std::string& final_path, bool replaces)
{
    std::wstring from, to;
    if (!widen(temporary_path.c_str(), &from) || !widen(final_path.c_str(), &to))
        return EINVAL;
    BOOL done = replaces ? ReplaceFileW(to.c_str(), from.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                        nullptr)
                         : MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
    return done ? 0 : last_error();
}

int sys_remove(const std::string& path)
{
    std::wstring wide;
    if (!widen(path.c_str(), &wide))
        return EINVAL;
    return DeleteFileW(wide.c_str()) ? 0 : last_error();
}

unsigned sys_hold_interrupts() { return 0; }

void sys_release_interrupts(unsigned) {}

int sys_current_folder(std::string* path)
{
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return last_error();
    std::wstring wide(size, L'\0');
    DWORD written = GetCurrentDirectoryW(size, wide.data());
    if (written == 0 || written >= size)
        return last_error();
    wide.resize(written);
    return narrow(wide.c_str(), path) ? 0 : EINVAL;
}

int sys_list_folder(const std::string& path, std::vector<sys_folder_entry_t>* entries)
{
    std::wstring wide;
    if (!widen(path.c_str(), &wide))
        return EINVAL;
    if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/' && wide.back() != L':')
        wide += L'\\';
    wide += L'*';
    WIN32_FIND_DATAW data;
    // The basic search gives no short 8.3 names.
    HANDLE search = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : errno_from_windows(error);
    }
    do {
        sys_folder_entry_t found;
        if (!narrow(data.cFileName, &found.name) || found.name == "." || found.name == "..")
            continue;
        found.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        found.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries->push_back(std::move(found));
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return 0;
}

std::string sys_name_key(const std::string& name)
{
    std::wstring wide;
    std::string key;
    if (!widen(name.c_str(), &wide))
        return name;
    CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return narrow(wide.c_str(), &key) ? key : name;
}

bool sys_programs_expand_wildcards() { return true; }

int sys_make_folder(const std::string& path)
{
    std::wstring wide;
    if (!widen(path.c_str(), &wide))
        return EINVAL;
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return 0;
    int error_number = last_error();
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
    return error_number;
}

}  // namespace smd_internal
