// Whole models against their checked-in mirrors: NAME.smd, from tests/data
// or examples/, is mirrored and compared with tests/data/NAME.expected.smd
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "read_file.h"
#include "smd_reflect.h"

namespace {

TEST(Golden, ModelsMirrorToTheirExpectedFiles)
{
    int compared = 0;
    const std::string suffix = ".expected.smd";
    for (const auto& entry : std::filesystem::directory_iterator(SMD_TEST_DATA)) {
        std::string name = entry.path().filename().string();
        // The folder holds inputs as well; only the expected mirrors drive the loop.
        if (!name.ends_with(suffix))
            continue;
        // For example, "box.expected.smd" gives "box.smd".
        std::string model = name.substr(0, name.size() - suffix.size()) + ".smd";
        std::filesystem::path input_path = std::filesystem::path(SMD_TEST_DATA) / model;
        // The test data comes first, so a model there hides one of the same name in the examples.
        if (!std::filesystem::exists(input_path))
            input_path = std::filesystem::path(SMD_EXAMPLES) / model;
        ASSERT_TRUE(std::filesystem::exists(input_path)) << model;
        std::string input = read_file(input_path);
        std::string output;
        ASSERT_EQ(reflect_buffer(input.data(), input.size(), &output), 0) << model;
        EXPECT_EQ(output, read_file(entry.path())) << model;
        ++compared;
    }
    // Without a minimum, an empty or wrongly set folder would pass with nothing compared. Raising
    // it as models are added keeps that guard tight.
    EXPECT_GE(compared, 3) << "golden models missing from " << SMD_TEST_DATA;
}

}  // namespace
