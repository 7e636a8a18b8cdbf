/*
 * Copies a file's raw bytes into a string, with no line-end translation.
 */
#include "read_file.h"

#include <fstream>
#include <sstream>

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}
