/*
 * Serves the model layer's reads and writes from maps in memory, through tables of function
 * pointers that get their owner back as a context pointer. Inputs come from the folder's files and
 * results go to the model's outputs, so a written file is not read back as input. Both owners put
 * their own address in their tables, so they must outlive every use of them.
 */
#include "qc_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "read_file.h"

namespace {

int list(void* context, const std::string& folder, std::vector<smd_internal::model_entry_t>* entries)
{
    const auto& files = static_cast<memory_folder_t*>(context)->files;
    // The slash keeps "anims" from matching "anims2/x"; the root's empty prefix matches every
    // path.
    std::string prefix = folder.empty() ? "" : folder + "/";
    // Files below one subfolder merge into one entry: "a/b/c" and "a/b/d" listed from "a" both
    // give {"b", true}.
    std::set<std::pair<std::string, bool>> names;
    for (const auto& file : files) {
        if (file.first.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = file.first.substr(prefix.size());
        size_t slash = rest.find('/');
        names.insert({rest.substr(0, slash), slash != std::string::npos});
    }
    // A folder exists only through files below it, but an empty root still lists.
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

struct memory_source_t {
    const std::string* bytes;
    size_t at = 0;
};

ptrdiff_t read_source(void* context, char* buffer, size_t capacity)
{
    auto* source = static_cast<memory_source_t*>(context);
    // Ten bytes read with a capacity of 4 come as 4, 4, 2, then 0 at the end.
    size_t size = std::min(capacity, source->bytes->size() - source->at);
    std::memcpy(buffer, source->bytes->data() + source->at, size);
    source->at += size;
    return static_cast<ptrdiff_t>(size);
}

// The source points into the map's string, so that entry must stay unchanged until close_source
// frees the state.
int open_source(void* context, const std::string& path, smd_source_t* source)
{
    const auto& files = static_cast<memory_model_t*>(context)->folder.files;
    auto found = files.find(path);
    if (found == files.end())
        return ENOENT;
    *source = {read_source, new memory_source_t{&found->second}};
    return 0;
}

void close_source(void*, smd_source_t source) { delete static_cast<memory_source_t*>(source.context); }

int mirror_into(void* context, const std::string& path, const smd_options_t& options, smd_report_t* report)
{
    auto* model = static_cast<memory_model_t*>(context);
    const std::string& input = model->folder.files.at(path);
    std::string output;
    int result = reflect_buffer(input.data(), input.size(), &output, options, report);
    // A failed mirror leaves no entry in outputs, which the tests check.
    if (result == 0)
        model->outputs[path] = output;
    return result;
}

int write_into(void* context, const std::string& path, const std::string& bytes, smd_report_t*)
{
    static_cast<memory_model_t*>(context)->outputs[path] = bytes;
    return 0;
}

}  // namespace

memory_model_t::memory_model_t(memory_folder_t& folder_) : folder(folder_)
{
    // The table keeps its own context, the memory_folder_t that list and read cast to; the calls
    // below get the model.
    io.folder = folder.folder;
    io.open = open_source;
    io.close = close_source;
    io.mirror = mirror_into;
    io.write = write_into;
    io.context = this;
}

memory_folder_t::memory_folder_t(std::map<std::string, std::string> files_) : files(std::move(files_))
{
    folder.list = list;
    folder.read = read;
    folder.context = this;
    // This points into the object itself, so a copy would still refer to the old one.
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
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(smd_internal::read_script(main, &folder.names, &script, &status), 0)
        << "line " << status.line << ": " << status.reason;
    return script;
}
