// Bone pairs given to the mirror onto the same skeleton: the names of a
// --pair trimmed, a bone given two partners refused, a --pairs file read
// under the --pair options, and the names checked against the run's models
// before anything is written.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "files/options.h"
#include "smd_reflect.h"

namespace smd_internal {

// A pair as NAME=NAME, split at the first '=', each name trimmed of blanks
// at its ends; false when either is empty.
bool split_pair(const char* text, size_t size, std::string* first, std::string* second);

// After the options: refuses a bone that two --pair give different
// partners, and gives the pairs to settings.options. False with `*reason`.
bool finish_pairs(settings_t& settings, std::string* reason);

// Reads the pairs of settings.pairs_path from `source` (the page's file of
// that name) or from the file itself (the tool's): one NAME=NAME a line,
// blank lines and lines starting with '#' passed over. The --pair options
// are added to them and win over them for a bone both name. False with
// `*reason`, the words of a usage error: a malformed line, a bone given two
// partners by the file, a file that cannot be read or is too large.
// `source` is nullptr when the file could not be opened, for
// `error_number`.
bool read_pairs(settings_t& settings, const smd_source_t* source, int error_number, std::string* reason);
bool read_pairs_file(settings_t& settings, std::string* reason);

// The bones of a run's models, read before anything is written, so that a
// name of the pairs that no model has is refused first.
struct run_bones_t {
    std::set<std::string> bones;  // every model's, for the suggestions
    std::vector<uint8_t> found;  // for each name of the pairs, first then second: a model has it
};

// Takes the bones of a model, its node names.
void take_names(run_bones_t& run, const smd_options_t& options, const std::vector<std::string>& names);
// Takes the bones of the model read from `source`, its nodes up to their end.
void take_model_bones(run_bones_t& run, const smd_options_t& options, smd_source_t source);

// The same from the file at `path`: read, or left to its pass, which says
// why it cannot be read (missing, a folder, a read error) or checks the
// names itself (a pipe, which would be read away from it).
enum class bones_read_t : uint8_t { read, unreadable, by_its_pass };
bones_read_t take_file_bones(run_bones_t& run, const smd_options_t& options, const char* path);

// The names of the pairs that none of the models read has.
std::vector<const char*> unfound_pair_names(const run_bones_t& run, const smd_options_t& options);

// When a name of the pairs is in none of the models read: true, with
// `*report` the refusal (pair_name), its reason saying of each such name
// that there is no such bone "in this model" (`one_model`) or "in any
// input", with the nearest bones' names.
bool refuse_unfound_names(const run_bones_t& run, const smd_options_t& options, bool one_model,
                          smd_report_t* report);

}  // namespace smd_internal
