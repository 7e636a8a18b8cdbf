// Windows pieces shared by the file pass and the command line.
#pragma once

#include <string>

namespace smd_internal {

// The errno value closest to a Windows error code (EIO for the rest).
int errno_from_windows(unsigned long error);

// UTF-8 to UTF-16, false on text that is not UTF-8; and back, where an
// unpaired surrogate (Windows allows them in names) becomes U+FFFD.
bool widen(const char* utf8, std::wstring* wide);
bool narrow(const wchar_t* wide, std::string* utf8);

}  // namespace smd_internal
