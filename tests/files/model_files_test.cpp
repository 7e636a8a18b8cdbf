// A whole model mirrored from its script on real files: the outputs are
// the model layer's, placed under the output folder; every output is
// checked against every input first; what is refused is left as it was and
// said with the script line that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../model/qc_folder.h"
#include "model/model.h"
#include "read_file.h"
#include "temp_folder.h"
#include "smd_reflect.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class ModelFiles : public testing::Test {
protected:
    void SetUp() override
    {
        root = make_temp_folder("smd_model_" +
                                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_FALSE(root.empty());
        for (const auto& [path, bytes] : files_under(SMD_TEST_DATA "/qc/model"))
            write_file(root / "models" / "m" / path, bytes);
    }
    void TearDown() override { fs::remove_all(root); }

    std::string script() const { return (root / "models" / "m" / "model.qc").string(); }

    int run(const smd_options_t& options, const smd_batch_options_t& how, const fs::path& output_dir)
    {
        text.clear();
        int result = reflect_model_script(script().c_str(), output_dir.string().c_str(), options, how, &report);
        describe_model(script().c_str(), result, report, options, {}, &text);
        return result;
    }

    fs::path root;
    smd_model_report_t report;
    std::string text;  // what the tool says
};

smd_options_t skeleton_options()
{
    smd_options_t options;
    options.skeleton = true;
    options.axis = smd_axis_t::y;
    return options;
}

// The outputs are the model layer's, each at its place: under the output
// folder by its path from the script's folder, or with --keep-folders from
// the base.
TEST_F(ModelFiles, EveryFileIsTheModelsMirrorAtItsPlace)
{
    memory_folder_t folder(files_under(root / "models" / "m"));
    memory_model_t memory(folder);
    smd_internal::model_plan_t plan;
    ASSERT_EQ(smd_internal::mirror_model(memory.io, "model.qc", skeleton_options(), nullptr, nullptr, &plan), 0);
    ASSERT_EQ(memory.outputs.size(), 9u);

    smd_batch_options_t kept;
    kept.keep_folders = true;
    std::string base = root.string();
    kept.base = base.c_str();
    kept.create_output_dir = true;
    const std::pair<smd_batch_options_t, fs::path> placements[] = {{{}, root / "out"}, {kept, root / "kept"}};
    fs::create_directories(root / "out");
    for (const auto& [how, under] : placements) {
        ASSERT_EQ(run(skeleton_options(), how, root / under.filename()), 0) << text;
        fs::path folder_of_model = how.keep_folders ? under / "models" / "m" : under;
        EXPECT_EQ(files_under(folder_of_model), memory.outputs);
        EXPECT_EQ(report.failed, 0u);
        EXPECT_EQ(report.files.size(), 9u);
        // Said of a model mirrored whole: its warnings alone.
        std::string warned = "smd-reflect: " + script() + ": warning: ";
        EXPECT_EQ(text, warned +
                            "numbers that a macro or a variable makes cannot be rewritten in place: those commands "
                            "left as they are: model.qc line 14\n" +
                            warned +
                            "the mirror keeps $modelname \"test/model.mdl\" (model.qc line 4): compiled, it takes the "
                            "original's place unless renamed\n");
    }
}

// An output folder that is the model's own: every output is an input, and
// every one is refused before anything is written.
TEST_F(ModelFiles, AnOutputThatIsAnInputIsRefusedAndLeftAsItWas)
{
    std::map<std::string, std::string> before = files_under(root / "models");
    EXPECT_EQ(run(skeleton_options(), {}, root / "models" / "m"), -1);
    EXPECT_EQ(files_under(root / "models"), before);
    EXPECT_EQ(report.failed, report.files.size());
    for (const smd_model_file_t& file : report.files)
        EXPECT_EQ(file.report.error, smd_error_t::same_file) << file.path;
    EXPECT_NE(text.find("meshes/body.smd: same file as one of the inputs; left as it is"), std::string::npos) << text;
}

// A file the script names out of its folder has a place only from a base:
// without one it is refused, said, and the rest written.
TEST_F(ModelFiles, AFileOutOfTheModelsFolderHasAPlaceOnlyFromABase)
{
    write_file(root / "models" / "shared" / "extra.smd", read_file(root / "models" / "m" / "anims" / "idle.smd"));
    std::string script_text = read_file(script());
    write_file(script(), script_text + "$sequence \"extra\" \"../shared/extra\"\n");
    fs::create_directories(root / "out");
    EXPECT_EQ(run(skeleton_options(), {}, root / "out"), -1);
    EXPECT_EQ(report.failed, 1u);
    EXPECT_TRUE(fs::exists(root / "out" / "anims" / "walk.smd"));
    EXPECT_NE(text.find("../shared/extra.smd: outside the model's folder: no place for it in the output folder; "
                        "not written (--keep-folders --base FOLDER places every file by its path from FOLDER) "
                        "(named on line 50 of "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("1 of 10 files failed, 9 mirrored"), std::string::npos) << text;

    smd_batch_options_t from_base;
    from_base.keep_folders = true;
    std::string base = (root / "models").string();
    from_base.base = base.c_str();
    EXPECT_EQ(run(skeleton_options(), from_base, root / "out"), 0) << text;
    EXPECT_EQ(read_file(root / "out" / "shared" / "extra.smd"), read_file(root / "out" / "m" / "anims" / "idle.smd"));
}

// A file that is not there fails alone, named with its line; so does a
// file the tool cannot mirror, and an existing output of it stays.
TEST_F(ModelFiles, AMissingOrUnsupportedFileIsSaidWithTheLineThatNamesIt)
{
    std::string script_text = read_file(script());
    write_file(script(), script_text + "$sequence \"gone\" \"anims/gone\"\n$sequence \"jump\" \"anims/jump.dmx\"\n");
    write_file(root / "models" / "m" / "anims" / "jump.dmx", "<!-- dmx encoding binary 2 format model 1 -->\n");
    write_file(root / "out" / "anims" / "jump.dmx", "kept\n");
    EXPECT_EQ(run(skeleton_options(), {}, root / "out"), -1);
    std::string folder = (root / "models" / "m" / "").string();  // with its separator, as the script path has it
    EXPECT_NE(text.find(folder + "anims/gone: cannot open: No such file or directory (named on line 50 of " + folder +
                        "model.qc)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(folder + "anims/jump.dmx: a .dmx file, which the tool cannot mirror (it mirrors SMD and VTA "
                                 "text files): not supported (named on line 51 of " +
                        folder + "model.qc)"),
              std::string::npos)
        << text;
    EXPECT_EQ(read_file(root / "out" / "anims" / "jump.dmx"), "kept\n");
    EXPECT_TRUE(fs::exists(root / "out" / "model.qc"));
}

// In a batch a .qc is its model and a .qci alone is refused with a hint;
// an .smd beside them is mirrored as it always was, unless its output is
// one a model writes.
TEST_F(ModelFiles, ABatchTakesEachQcAsItsModel)
{
    write_file(root / "loose" / "walk.smd", read_file(root / "models" / "m" / "anims" / "walk.smd"));
    write_file(root / "loose" / "phys.smd", read_file(root / "models" / "m" / "phys.smd"));
    std::vector<std::string> paths = {script(), (root / "models" / "m" / "Setup.qci").string(),
                                      (root / "loose" / "walk.smd").string(), (root / "loose" / "phys.smd").string()};
    std::vector<const char*> inputs;
    for (const std::string& path : paths)
        inputs.push_back(path.c_str());
    struct seen_t {
        int result;
        smd_error_t error;
        bool model;
    };
    std::vector<seen_t> seen;
    auto record = [](void* context, size_t, const char*, int result, const smd_report_t& report) {
        static_cast<std::vector<seen_t>*>(context)->push_back({result, report.error, report.model != nullptr});
    };
    smd_batch_options_t how;
    how.create_output_dir = true;
    smd_options_t options = skeleton_options();
    EXPECT_EQ(reflect_batch(inputs.data(), inputs.size(), (root / "out").string().c_str(), options, how, record,
                            &seen),
              -1);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].result, 0);
    EXPECT_TRUE(seen[0].model);
    EXPECT_EQ(seen[1].error, smd_error_t::included_script);
    EXPECT_EQ(seen[2].result, 0);  // out/walk.smd: no model writes it
    EXPECT_EQ(seen[3].error, smd_error_t::duplicate_name);  // out/phys.smd is the model's
    std::string want;
    std::string walk = read_file(root / "loose" / "walk.smd");
    ASSERT_EQ(reflect_buffer(walk.data(), walk.size(), &want, options), 0);
    EXPECT_EQ(read_file(root / "out" / "walk.smd"), want);

    std::string text;
    smd_report_t refused;
    refused.error = smd_error_t::included_script;
    describe_file(inputs[1], "", -1, refused, options, {}, &text);
    EXPECT_EQ(text, "smd-reflect: " + paths[1] +
                        ": a script that a model's .qc includes: give the .qc that includes it (--output-dir DIR "
                        "MODEL.qc mirrors the model)\n");
}

}  // namespace
