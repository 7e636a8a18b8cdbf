// The pass on files, as the batch and a model's files call it: whole or
// not at all, an existing output treated as the output options say.
#pragma once

#include <string>

#include "smd_reflect.h"

namespace smd_internal {

// reflect_model without its check of the pairs' names, for a batch, which
// checks them against all its inputs.
int reflect_file(const char* input, const char* output, const smd_options_t& options,
                 const smd_output_options_t& how, smd_report_t* report);

// `bytes` written to `output` as reflect_file writes a mirror: whole or not
// at all, an existing output treated as `how` says, and refused when it is
// the file `input` (a model's script, copied or rewritten).
int write_file(const char* input, const char* output, const std::string& bytes, const smd_output_options_t& how,
               smd_report_t* report);

}  // namespace smd_internal
