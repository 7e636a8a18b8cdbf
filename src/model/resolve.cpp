/*
 * Finds the file that a script's name means by walking the name part by part against folder
 * listings, opening no file itself. resolve_name first splits the joined text and folds "." and
 * "..", then matches each folder part through find_entry, and last tries the candidate file names
 * in order until one matches. find_entry gets its entries from listing, which keeps every answer
 * in the caller's folder_names_t, so calls that share one do not list a folder twice. A part that
 * matched takes its listed spelling in the result; the parts that did not keep the script's.
 */
#include "model/resolve.h"

#include <cerrno>

namespace smd_internal {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// An empty folder gives the name alone, so a relative path never gains a leading '/'. A root such
// as "/" or "C:/" already ends in its separator and gets no second one.
std::string joined(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// A failed listing is kept as well, with its error, and is not asked for again. The returned
// reference, and the entry pointers find_entry takes from it, stay good while other folders are
// added, because a std::map does not move its elements.
const folder_names_t::listed_t& listing(folder_names_t* names, const std::string& folder)
{
    auto found = names->listed.find(folder);
    if (found != names->listed.end())
        return found->second;
    folder_names_t::listed_t& listed = names->listed[folder];
    listed.error = names->folder->list(names->folder->context, folder, &listed.entries);
    if (listed.error == 0)
        for (uint32_t k = 0; k < listed.entries.size(); ++k)
            listed.by_lower_name.emplace(lower_case(listed.entries[k].name), k);
    return listed;
}

enum class match_t : uint8_t { none, one, two, unlisted };

// The entry of `folder` called `name` without regard to case, a folder or
// a file as `want_folder` says; with two, both.
match_t find_entry(folder_names_t* names, const std::string& folder, std::string_view name, bool want_folder,
                   const model_entry_t* found[2], int* error)
{
    const folder_names_t::listed_t& listed = listing(names, folder);
    if (listed.error != 0) {
        *error = listed.error;
        // A folder that does not exist simply holds no match. After any other error the name might
        // still be there, so the caller must not take it for missing.
        return listed.error == ENOENT || listed.error == ENOTDIR ? match_t::none : match_t::unlisted;
    }
    int count = 0;
    auto range = listed.by_lower_name.equal_range(lower_case(name));
    for (auto at = range.first; at != range.second && count < 2; ++at) {
        const model_entry_t& entry = listed.entries[at->second];
        // A file and a folder whose names fold alike do not compete: only entries of the wanted
        // sort are counted.
        if (entry.folder == want_folder)
            found[count++] = &entry;
    }
    // The listing's order, so that a message names the two as listed.
    if (count == 2 && found[1] < found[0])
        std::swap(found[0], found[1]);
    return count == 0 ? match_t::none : count == 1 ? match_t::one : match_t::two;
}

// The compiler's order for a name without an extension, as the 2013
// compiler tries its loaders.
constexpr std::string_view source_extensions[] = {"vrm", "dmx", "mpp", "smd", "sma", "phys", "vta", "obj", "xml"};

bool is_smd_text(std::string_view extension) { return extension == "smd" || extension == "vta"; }

}  // namespace

std::string lower_case(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = ascii_lower(c);
    return lowered;
}

std::string_view name_extension(std::string_view name)
{
    // The last dot that is not the name's last byte.
    if (name.size() < 2)
        return {};
    // The search starts one byte before the end, so "mesh." has no extension. In "../mesh" the
    // last dot is followed by a separator, which also gives none.
    size_t dot = name.rfind('.', name.size() - 2);
    if (dot == std::string_view::npos || is_separator(name[dot + 1]))
        return {};
    return name.substr(dot + 1);
}

resolved_t resolve_name(std::string_view written, std::string_view folder, name_kind_t kind, folder_names_t* names)
{
    resolved_t result;
    std::string path = std::string(folder) + std::string(written);
    std::string current;
    size_t at = 0;
    if (!path.empty() && is_separator(path[0])) {
        result.place = place_t::absolute;
        current = "/";
        at = 1;
    } else if (path.size() > 1 && path[1] == ':') {
        result.place = place_t::absolute;
        current = path.substr(0, 2) + "/";
        // Parsing goes on right after the colon. "C:/x" yields an empty part that is dropped
        // below, and "C:x" comes out as "C:/x" too.
        at = 2;
    }
    std::vector<std::string> parts;
    while (at < path.size()) {
        size_t end = at;
        while (end < path.size() && !is_separator(path[end]))
            ++end;
        std::string part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        // Folding is done on the text alone: "a/../b" becomes "b" without a look at whether "a"
        // exists. A ".." with no name before it is kept on a relative path, so "a/../../b" becomes
        // "../b", and dropped on an absolute one. Kept ".." parts therefore stand only at the
        // front.
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (result.place != place_t::absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(std::move(part));
    }
    // No file name is left, as with an empty name or "a/..", so the result keeps its default of
    // missing.
    if (parts.empty() || parts.back() == "..") {
        result.path = current;
        for (const std::string& part : parts)
            result.path = joined(result.path, part);
        return result;
    }

    // Taken from the script's own word, not from the joined path: a dot in the $cd folder, as in
    // "v1.2/" before "mesh", must not pass for an extension.
    std::string_view extension = name_extension(written);
    std::vector<std::string> candidates;
    const std::string& name = parts.back();
    // A name that has an extension is tried only as it stands; no other extension is put in its
    // place.
    if (!extension.empty() || kind == name_kind_t::exact)
        candidates.push_back(name);
    else if (kind == name_kind_t::vta)
        candidates.push_back(name + ".vta");
    else if (kind == name_kind_t::smd)
        candidates.push_back(name + ".smd");
    else
        for (std::string_view each : source_extensions)
            candidates.push_back(name + "." + std::string(each));
    // A source name found nowhere is said without an extension.
    std::string looked_for = kind == name_kind_t::source && extension.empty() ? name : candidates[0];
    result.extension = lower_case(name_extension(looked_for));

    // find_entry sets one of these for match_t::one and both for match_t::two; after the other
    // results they hold nothing to read.
    const model_entry_t* found[2];
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        // A climb is not looked up in a listing; the folder it leads to is listed only when the
        // next name is sought in it.
        if (parts[k] == "..") {
            result.place = place_t::climbs_out;
            current = joined(current, "..");
            continue;
        }
        match_t match = find_entry(names, current, parts[k], true, found, &result.error);
        if (match == match_t::one) {
            current = joined(current, found[0]->name);
            continue;
        }
        // Two folders fit, and choosing one could mirror the wrong file, so the walk stops here.
        // The two paths name the folders, not the file below them.
        if (match == match_t::two) {
            result.found = found_t::ambiguous;
            result.path = joined(current, found[0]->name);
            result.other = joined(current, found[1]->name);
            return result;
        }
        // The path is finished from the unmatched part on as the script spells it. With "parts"
        // listed and no "arm" in it, "Parts/arm/hand.smd" is reported as "parts/arm/hand.smd".
        result.found = match == match_t::unlisted ? found_t::unlisted : found_t::missing;
        result.path = current;
        for (size_t rest = k; rest + 1 < parts.size(); ++rest)
            result.path = joined(result.path, parts[rest]);
        result.path = joined(result.path, looked_for);
        return result;
    }
    // The first candidate that matches wins: with both "mesh.dmx" and "mesh.smd" in the folder,
    // the source name "mesh" takes the first and ends as unsupported.
    for (const std::string& candidate : candidates) {
        match_t match = find_entry(names, current, candidate, false, found, &result.error);
        if (match == match_t::none)
            continue;
        // The candidates share one folder, so the rest would meet the same error.
        if (match == match_t::unlisted) {
            result.found = found_t::unlisted;
            break;
        }
        result.error = 0;
        result.path = joined(current, found[0]->name);
        result.extension = lower_case(name_extension(found[0]->name));
        if (match == match_t::two) {
            result.found = found_t::ambiguous;
            result.other = joined(current, found[1]->name);
        } else {
            // The exact kind takes a file of whatever extension. For the other kinds the listed
            // name's extension decides, already in lower case, so "Mesh.SMD" passes.
            result.found = kind == name_kind_t::exact || is_smd_text(result.extension) ? found_t::found
                                                                                      : found_t::unsupported;
        }
        return result;
    }
    // find_entry leaves an errno value behind even when the folder just does not exist; a missing
    // file is reported without one.
    if (result.found != found_t::unlisted)
        result.error = 0;
    result.path = joined(current, looked_for);
    return result;
}

}  // namespace smd_internal
