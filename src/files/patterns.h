// Wildcards in the paths of a command line, expanded by the program itself
// where the shell does not (Windows: the command prompt hands `*.smd` over
// as typed). Only the last part of a path may hold them; `*` stands for
// any run of characters, `?` for one, letter case as the file system
// takes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smd_internal {

// Whether `path` is a pattern: it holds `*` or `?` and is no `\\?\` or
// `\\.\` path (those are taken as they are).
bool is_pattern(const char* path);

enum class pattern_t : uint8_t {
    matched,  // `*matches` holds the files (never folders), sorted, each as the pattern's folder + its name
    no_match,  // nothing matches, or the folder does not exist
    wildcard_in_folder,  // a wildcard stands before the last part of the path
};

// Expands the pattern `path`. May throw std::bad_alloc.
pattern_t expand_pattern(const char* path, std::vector<std::string>* matches);

}  // namespace smd_internal
