// The whole of a file's bytes, for tests that compare models; empty when it
// cannot be read.
#pragma once

#include <filesystem>
#include <string>

std::string read_file(const std::filesystem::path& path);
