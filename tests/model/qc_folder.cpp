#include "qc_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "read_file.h"

namespace {

int list(void* context, const std::string& folder, std::vector<smd_internal::model_entry_t>* entries)
{
    const auto& files = static_cast<memory_folder_t*>(context)->files;
    std::string prefix = folder.empty() ? "" : folder + "/";
    std::set<std::pair<std::string, bool>> names;
    for (const auto& file : files) {
        if (file.first.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = file.first.substr(prefix.size());
        size_t slash = rest.find('/');
        names.insert({rest.substr(0, slash), slash != std::string::npos});
    }
    if (names.empty() && !folder.empty())
        return ENOENT;
    for (const auto& name : names)
        entries->push_back({name.first, name.second});
    return 0;
}

int read(void* context, const std::string& path, std::string* bytes)
{
    const auto& files = static_cast<memory_folder_t*>(context)->files;
    auto found = files.find(path);
    if (found == files.end())
        return ENOENT;
    *bytes = found->second;
    return 0;
}

}  // namespace

memory_folder_t::memory_folder_t(std::map<std::string, std::string> files_) : files(std::move(files_))
{
    folder.list = list;
    folder.read = read;
    folder.context = this;
    names.folder = &folder;
}

std::map<std::string, std::string> files_under(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).generic_string()] = read_file(entry.path());
    return files;
}

smd_internal::script_t read_script_of(memory_folder_t& folder, const std::string& main)
{
    smd_internal::script_t script;
    smd_internal::script_status_t status;
    EXPECT_EQ(smd_internal::read_script(main, &folder.names, &script, &status), 0)
        << "line " << status.line << ": " << status.reason;
    return script;
}
