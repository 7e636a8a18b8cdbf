// A new, empty folder under the system's temporary folder, named
// PREFIX-<time>, unique even when several test processes run at once.
// Empty when none could be made.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path make_temp_folder(const std::string& prefix);
