// A model's folder in memory for the model layer's tests: files by path
// ('/' between names), each folder listed from the paths below it.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>

#include "model/model.h"
#include "model/resolve.h"
#include "model/script.h"

struct memory_folder_t {
    std::map<std::string, std::string> files;
    smd_internal::model_folder_t folder;
    smd_internal::folder_names_t names;

    explicit memory_folder_t(std::map<std::string, std::string> files = {});
    memory_folder_t(std::initializer_list<std::pair<const std::string, std::string>> files)
        : memory_folder_t(std::map<std::string, std::string>(files))
    {
    }
    memory_folder_t(const memory_folder_t&) = delete;
};

// Every file under `root`, by its path below it.
std::map<std::string, std::string> files_under(const std::filesystem::path& root);

// The script read from `folder`'s file `main`; a failure fails the test.
smd_internal::script_t read_script_of(memory_folder_t& folder, const std::string& main = "model.qc");

// The model layer's reads and writes on `folder` in memory: inputs from its
// files, each mirror (reflect_buffer) or written file into `outputs` by its
// path, one job after another.
struct memory_model_t {
    memory_folder_t& folder;
    std::map<std::string, std::string> outputs;
    smd_internal::model_io_t io;

    explicit memory_model_t(memory_folder_t& folder);
    memory_model_t(const memory_model_t&) = delete;
};
