/*
 * Names a folder by a steady clock reading plus the attempt number; create_directory returns false
 * for a name already taken, which moves on to the next number.
 */
#include "temp_folder.h"

#include <chrono>
#include <system_error>

std::filesystem::path make_temp_folder(const std::string& prefix)
{
    namespace fs = std::filesystem;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path folder = fs::temp_directory_path(error) / (prefix + "-" + std::to_string(stamp + attempt));
        if (!error && fs::create_directory(folder, error))
            return folder;
    }
    return {};
}
