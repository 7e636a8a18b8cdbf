// File names of a model's script to the paths of the model's folder, as the
// model compiler finds them on Windows: '\' and '/' alike, names matched
// without regard to case, the extension tried in the compiler's order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lines/text.h"

namespace smd_internal {

// One name in a folder, and whether it is a folder.
struct model_entry_t {
    std::string name;
    bool folder = false;
};

// The model's folder (the main script's) as this layer reads it. Paths are
// relative to it, '/' between names, "" for the folder itself; a path that
// leaves it starts with "../" or is absolute ("/x", "C:/x").
struct model_folder_t {
    // The names in `folder`: 0, or an errno value (ENOENT: no such folder).
    int (*list)(void* context, const std::string& folder, std::vector<model_entry_t>* entries) = nullptr;
    // The whole of the file at `path`: 0, or an errno value.
    int (*read)(void* context, const std::string& path, std::string* bytes) = nullptr;
    void* context = nullptr;
};

// The folders listed so far, each listed once however many names look in it.
struct folder_names_t {
    struct listed_t {
        int error = 0;
        std::vector<model_entry_t> entries;
        std::unordered_multimap<std::string, uint32_t> by_lower_name;
    };
    const model_folder_t* folder = nullptr;
    std::map<std::string, listed_t> listed;
};

// How a command's file name takes its extension when it has none.
enum class name_kind_t : uint8_t {
    source,  // a mesh or an animation: .vrm .dmx .mpp .smd .sma .phys .vta .obj .xml, the first that exists
    vta,     // flex files: .vta
    smd,     // LOD meshes and physics meshes: .smd
    exact,   // $include and $proceduralbones: the name as written
};

enum class found_t : uint8_t {
    found,        // `path` is the file
    unsupported,  // `path` is the file, in a format other than SMD text (`extension` says which)
    missing,      // no such file: `path` is the one looked for
    ambiguous,    // two names that differ only in case both match: `path` and `other`
    unlisted,     // a folder on the way could not be listed: `error`
};

// Where a path lies: in the model's folder or below it, or out of it.
enum class place_t : uint8_t { inside, climbs_out, absolute };

struct resolved_t {
    found_t found = found_t::missing;
    place_t place = place_t::inside;
    std::string path;       // as listed where found ('/' between names), else as looked for
    std::string other;      // ambiguous: the other name
    std::string extension;  // of the file found (lower case), or of the name looked for
    int error = 0;          // unlisted: the errno value
};

// The file `written` names, with the $cd/$pushd folder `folder` in front
// ("" none, or a folder ending in '/'), in the model's folder.
resolved_t resolve_name(std::string_view written, std::string_view folder, name_kind_t kind, folder_names_t* names);

// The extension as the compiler takes it: after the name's last dot,
// none when a separator follows that dot or it ends the name.
std::string_view name_extension(std::string_view name);

// Lower case as the compiler folds words (same_word, lines/text.h, compares
// them).
std::string lower_case(std::string_view text);

}  // namespace smd_internal
