// Windows pieces shared by the file pass and the command line.
#pragma once

#include <cstdint>
#include <string>

// The errno value closest to a Windows error code (EIO for the rest).
int errno_from_windows(unsigned long error);

// UTF-8 to UTF-16, false on text that is not UTF-8; and back, where an
// unpaired surrogate (Windows allows them in names) becomes U+FFFD.
bool widen(const char* utf8, std::wstring* wide);
bool narrow(const wchar_t* wide, std::string* utf8);

// What tells one file from another: the volume and the file id, or where
// the file system has no ids, the final path with links resolved.
struct file_identity_t {
    bool known = false;
    uint64_t volume = 0;
    uint64_t id_high = 0;
    uint64_t id_low = 0;
    std::wstring final_path;
};

// `handle` is an open file's HANDLE.
file_identity_t file_identity(void* handle);
bool same_file(const file_identity_t& a, const file_identity_t& b);
