// The page's files as a model's folder. See folder.h.
#include "folder.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

// The worker's side: a slice of the input it reads now (0 at its end, -1
// on a read error); the names in a folder of the files it holds, a line
// each ("NAME", or "NAME/" for a folder), malloc'ed, or null when it holds
// no such folder; a file's size (-1: none), then its bytes; a file made
// the input it reads (0, or -1: none).
EM_JS(int, web_worker_read, (char* buffer, int capacity), { return Module.readInput(buffer, capacity); });
EM_JS(char*, web_folder_list, (const char* folder), {
    const text = Module.folderList(UTF8ToString(folder));
    if (text === null)
        return 0;
    const size = lengthBytesUTF8(text) + 1;
    const pointer = _malloc(size);
    stringToUTF8(text, pointer, size);
    return pointer;
});
EM_JS(double, web_folder_open, (const char* path), { return Module.folderOpen(UTF8ToString(path)); });
EM_JS(void, web_folder_take, (char* buffer), { Module.folderTake(buffer); });
EM_JS(int, web_folder_stream, (const char* path), { return Module.folderStream(UTF8ToString(path)); });

namespace smd_internal {

namespace {

ptrdiff_t read_worker_input(void*, char* buffer, size_t capacity)
{
    return web_worker_read(buffer, static_cast<int>(capacity));
}

int list_folder(void* context, const std::string& folder, std::vector<model_entry_t>* entries)
{
    std::string path;
    if (!page_path(*static_cast<const std::string*>(context), folder, &path))
        return ENOENT;
    char* text = web_folder_list(path.c_str());
    if (!text)
        return ENOENT;
    std::string_view names(text);
    while (!names.empty()) {
        size_t end = std::min(names.find('\n'), names.size());
        std::string_view name = names.substr(0, end);
        bool is_folder = !name.empty() && name.back() == '/';
        if (!name.empty())
            entries->push_back({std::string(is_folder ? name.substr(0, name.size() - 1) : name), is_folder});
        names.remove_prefix(std::min(end + 1, names.size()));
    }
    std::free(text);
    return 0;
}

int read_file(void* context, const std::string& path, std::string* bytes)
{
    std::string at;
    if (!page_path(*static_cast<const std::string*>(context), path, &at))
        return ENOENT;
    double size = web_folder_open(at.c_str());
    if (size < 0)
        return ENOENT;
    bytes->resize(static_cast<size_t>(size));
    web_folder_take(bytes->data());
    return 0;
}

}  // namespace

bool page_path(const std::string& folder, const std::string& path, std::string* out)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':')))
        return false;
    std::vector<std::string_view> names;
    for (std::string_view part : {std::string_view(folder), std::string_view(path)}) {
        while (!part.empty()) {
            size_t end = std::min(part.find('/'), part.size());
            std::string_view name = part.substr(0, end);
            part.remove_prefix(std::min(end + 1, part.size()));
            if (name == "..") {
                if (names.empty())
                    return false;
                names.pop_back();
            } else if (!name.empty() && name != ".") {
                names.push_back(name);
            }
        }
    }
    out->clear();
    for (std::string_view name : names)
        *out += (out->empty() ? "" : "/") + std::string(name);
    return true;
}

model_folder_t page_folder(const std::string* folder)
{
    return {list_folder, read_file, const_cast<std::string*>(folder)};
}

smd_source_t worker_input() { return {read_worker_input, nullptr}; }

int open_page_file(const std::string& folder, const std::string& path, smd_source_t* source)
{
    std::string at;
    if (!page_path(folder, path, &at) || web_folder_stream(at.c_str()) != 0)
        return ENOENT;
    *source = worker_input();
    return 0;
}

}  // namespace smd_internal
