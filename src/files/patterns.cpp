// A pattern's files: its folder listed, each name matched on the file
// system's own key of names, the files sorted as the system orders names.
#include "files/patterns.h"

#include <algorithm>
#include <cstring>

#include "files/file_system.h"

namespace smd_internal {

namespace {

bool is_wildcard(char c) { return c == '*' || c == '?'; }

// `\\?\` takes a path as it is, `\\.\` names a device (Windows' forms,
// either slash: only where the system's programs expand wildcards is this
// asked).
bool is_literal_path(const char* path)
{
    auto slash = [](char c) { return c == '/' || c == '\\'; };
    return slash(path[0]) && slash(path[1]) && (path[2] == '?' || path[2] == '.') && slash(path[3]);
}

// The UTF-8 sequence starting at `at` ends here.
size_t next_character(const std::string& text, size_t at)
{
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
        ++at;
    return at;
}

// Whether `name` matches `pattern`, both keys: `*` any run, `?` one
// character. The last `*` seen is the one backtracked to.
bool matches(const std::string& pattern, const std::string& name)
{
    size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            star_n = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n = next_character(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string::npos) {
            p = star;
            n = star_n = next_character(name, star_n);
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool is_pattern(const char* path)
{
    return std::strpbrk(path, "*?") != nullptr && !is_literal_path(path);
}

pattern_t expand_pattern(const char* path, std::vector<std::string>* matches_found)
{
    matches_found->clear();
    std::string text = path, root;
    size_t name_at = text.size();
    size_t prefix = sys_path_prefix(text, &root);
    while (name_at > prefix && !sys_is_separator(text[name_at - 1]))
        --name_at;
    std::string folder = text.substr(0, name_at);
    if (std::any_of(folder.begin(), folder.end(), is_wildcard))
        return pattern_t::wildcard_in_folder;
    // The command prompt's "*.*" is every file, dots or none.
    bool every_file = text.compare(name_at, std::string::npos, "*.*") == 0;
    std::string pattern = sys_name_key(every_file ? std::string(1, '*') : text.substr(name_at));
    std::vector<sys_folder_entry_t> entries;
    if (sys_list_folder(folder.empty() ? "." : folder, &entries) != 0)
        return pattern_t::no_match;
    std::vector<std::string> names;
    for (const sys_folder_entry_t& entry : entries)
        if (!entry.folder && matches(pattern, sys_name_key(entry.name)))
            names.push_back(entry.name);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int order = sys_compare_names(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    for (const std::string& found : names)
        matches_found->push_back(folder + found);
    return names.empty() ? pattern_t::no_match : pattern_t::matched;
}

}  // namespace smd_internal
