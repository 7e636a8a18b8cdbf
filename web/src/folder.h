// The page's files as a model's folder: what the model layer lists and
// reads (model/resolve.h) over the files the worker holds, by their paths
// in the page's list. The worker sets which files those are (a folder
// picked or dropped, or a model's mirrored files) before each use.
#pragma once

#include <string>

#include "model/resolve.h"
#include "smd_reflect.h"

namespace smd_internal {

// `path`, relative to the model's folder `folder` (a path of the page's
// list, "" or ending in '/'), as a path of the page's list, ".." taken off
// the folder's names: false when it is absolute or climbs out of what was
// picked (the page holds no such file).
bool page_path(const std::string& folder, const std::string& path, std::string* out);

// The folder's names and files' bytes for the model whose folder is
// `*folder` (which must outlive the calls).
model_folder_t page_folder(const std::string* folder);

// The file the worker is reading now, as a source for the pass: a model,
// or the file an option names, as the worker has set it.
smd_source_t worker_input();

// The file at `path` (relative to `folder`) made the worker's input, and
// that as a source: 0, or ENOENT when the page has no such file.
int open_page_file(const std::string& folder, const std::string& path, smd_source_t* source);

}  // namespace smd_internal
