// Whole models against their checked-in mirrors, byte for byte: in
// tests/data, NAME.expected.smd is NAME.smd mirrored without options, and
// options/NAME.OPTION.OPTION.smd is NAME.smd mirrored with those options
// (axis-y, axis-z, keep-digits, skeleton); NAME.smd is in tests/data or in
// examples/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "read_file.h"
#include "reference.h"
#include "same_bytes.h"
#include "smd_reflect.h"

namespace {

namespace fs = std::filesystem;

fs::path model_path(const std::string& model)
{
    fs::path path = fs::path(SMD_TEST_DATA) / (model + ".smd");
    return fs::exists(path) ? path : fs::path(SMD_EXAMPLES) / (model + ".smd");
}

// The options a golden file's name after its model names; false for a name
// that is no option.
bool options_of(const std::string& names, smd_options_t* options, std::string* unknown)
{
    for (size_t at = 0; at < names.size();) {
        size_t next = std::min(names.find('.', at), names.size());
        std::string option = names.substr(at, next - at);
        if (option == "axis-y" || option == "axis-z")
            options->axis = option == "axis-y" ? smd_axis_t::y : smd_axis_t::z;
        else if (option == "keep-digits")
            options->keep_digits = true;
        else if (option == "skeleton")
            options->skeleton = true;
        else
            return *unknown = option, false;
        at = next + 1;
    }
    return true;
}

void expect_golden(const std::string& model, const smd_options_t& options, const fs::path& golden)
{
    std::string input = read_file(model_path(model));
    ASSERT_FALSE(input.empty()) << model_path(model);
    std::string output;
    ASSERT_EQ(reflect_buffer(input.data(), input.size(), &output, options), 0);
    std::string want = read_file(golden);
    EXPECT_SAME_BYTES(output, want) << golden.filename();
#ifdef __GLIBC__
    // The reference scans with the C library: its odd forms are glibc's.
    EXPECT_SAME_BYTES(reference_reflect(input, options), want) << golden.filename() << ": the reference disagrees";
#endif
}

TEST(Golden, ModelsMirrorToTheirCheckedInFiles)
{
    int plain = 0, with_options = 0;
    const std::string suffix = ".expected.smd";
    for (const auto& entry : fs::directory_iterator(SMD_TEST_DATA)) {
        std::string name = entry.path().filename().string();
        if (!name.ends_with(suffix))
            continue;
        expect_golden(name.substr(0, name.size() - suffix.size()), {}, entry.path());
        ++plain;
    }
    for (const auto& entry : fs::directory_iterator(fs::path(SMD_TEST_DATA) / "options")) {
        std::string name = entry.path().stem().string();
        size_t dot = name.find('.');
        smd_options_t options;
        std::string unknown;
        if (dot == std::string::npos || !options_of(name.substr(dot + 1), &options, &unknown))
            ADD_FAILURE() << "unknown option '" << unknown << "' in " << name;
        else
            expect_golden(name.substr(0, dot), options, entry.path());
        ++with_options;
    }
    EXPECT_GE(plain, 3) << "golden models missing from " << SMD_TEST_DATA;
    EXPECT_GE(with_options, 4) << "golden models with options missing";
}

}  // namespace
