// reflect_batch on real files: each output as reflect_buffer makes it, the
// results in input order, and the checks that refuse outputs before anything
// is written. Runs on every target (the command-line tests do not).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "read_file.h"
#include "same_bytes.h"
#include "temp_folder.h"
#include "smd_reflect.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Holds its own copy of the output path, so a test can read it after reflect_batch has returned,
// however long the callback's pointer lasts.
struct done_t {
    size_t index;
    std::string output;
    int result;
    smd_report_t report;
};

// Appends in the order of the calls, so done[i] is the i-th call and its index field can be
// checked against i. It takes no lock and so relies on the calls not overlapping.
void record(void* context, size_t index, const char* output, int result, const smd_report_t& report)
{
    static_cast<std::vector<done_t>*>(context)->push_back({index, output, result, report});
}

class Batch : public testing::Test {
protected:
    void SetUp() override
    {
        // Unique: the file tests run in several processes at once, one for
        // each tuning of the threads.
        root = make_temp_folder("smd_batch_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_FALSE(root.empty());
        fs::create_directories(root / "out");
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs the batch on `inputs` (relative to the root) into root/out.
    int run(const std::vector<fs::path>& inputs, const smd_options_t& options = {})
    {
        std::vector<std::string> paths;
        for (const fs::path& input : inputs)
            paths.push_back((root / input).string());
        // The pointers are collected in a second loop, once paths has stopped growing: a push_back
        // that reallocates would move the strings and could leave earlier c_str() pointers
        // dangling.
        std::vector<const char*> pointers;
        for (const std::string& path : paths)
            pointers.push_back(path.c_str());
        std::string dir = (root / "out").string();
        // done isn't cleared first, so a test that calls run twice sees the results of both calls
        // together.
        return reflect_batch(pointers.data(), pointers.size(), dir.c_str(), options, record, &done, &report);
    }

    fs::path root;
    std::vector<done_t> done;
    smd_report_t report;
};

// Builds a file with one skeleton line and n vertex lines, so n must be a multiple of three for
// whole triangles. Line i = 4, for example, is "1 4.25 -2 3 0.5 0 1 0.125 0.75". Different values
// of n give different bytes, which lets a test tell whose mirror an output holds.
std::string model(int n)
{
    std::string text = "version 1\nskeleton\ntime 0\n0 1.5 2 3 0.1 0.2 0.3\nend\ntriangles\nwood\n";
    for (int i = 0; i < n; ++i) {
        text += std::to_string(i % 3);
        text += ' ';
        text += std::to_string(i);
        text += ".25 -2 3 0.5 0 1 0.125 0.75\n";
    }
    text += "end\n";
    return text;
}

TEST_F(Batch, EachOutputIsTheFilesOwnMirrorAndResultsComeInInputOrder)
{
    smd_options_t options;
    options.skeleton = true;
    std::vector<fs::path> inputs;
    fs::create_directories(root / "in");
    for (int i = 0; i < 40; ++i) {
        std::string name = "m";
        name += std::to_string(i);
        name += ".smd";
        inputs.push_back(fs::path("in") / name);
        // Sizes from a few lines to several blocks, so files finish out of order.
        write_file(root / inputs.back(), model((i % 7) * (i % 7) * 1500 + 3));
    }
    ASSERT_EQ(run(inputs, options), 0);
    ASSERT_EQ(done.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        // record saw the calls in this order, so a result reported as soon as its file finished,
        // ahead of a slower earlier one, would fail here.
        EXPECT_EQ(done[i].index, i);
        EXPECT_EQ(done[i].result, 0);
        // Compared as paths rather than strings, so a different but equivalent separator doesn't
        // matter.
        EXPECT_EQ(fs::path(done[i].output), root / "out" / inputs[i].filename());
        std::string input = read_file(root / inputs[i]);
        std::string want;
        smd_report_t want_report;
        ASSERT_EQ(reflect_buffer(input.data(), input.size(), &want, options, &want_report), 0);
        EXPECT_SAME_BYTES(read_file(done[i].output), want);
        EXPECT_EQ(done[i].report.triangles, want_report.triangles);
        EXPECT_EQ(done[i].report.bone_lines, want_report.bone_lines);
    }
}

TEST_F(Batch, RefusesRepeatedNamesAndOutputsThatAreInputsBeforeWriting)
{
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    write_file(root / "a" / "x.smd", model(3));
    write_file(root / "b" / "x.smd", model(6));
    write_file(root / "out" / "y.smd", model(9));  // its output is itself
    write_file(root / "a" / "z.smd", model(12));
    std::error_code error;
    // The error_code overload keeps a file system without hard links from throwing; the checks on
    // w are then skipped. With the link, writing out/w.smd in place would overwrite a/x.smd,
    // another input of this same batch.
    fs::create_hard_link(root / "a" / "x.smd", root / "out" / "w.smd", error);  // w's output is x
    bool linked = !error;
    write_file(root / "a" / "w.smd", model(15));
    // Kept from before the run, to show afterwards that the refused outputs left these two inputs
    // byte for byte as they were.
    const std::string x = read_file(root / "a" / "x.smd"), y = read_file(root / "out" / "y.smd");

    // One refused or failed input is enough for -1, yet x and z must still be written. The batch's
    // own report stays at none, because each cause is in that input's report.
    ASSERT_EQ(run({"a/x.smd", "b/x.smd", "out/y.smd", "a/z.smd", "a/w.smd", "a/missing.smd"}), -1);
    EXPECT_EQ(report.error, smd_error_t::none);
    ASSERT_EQ(done.size(), 6u);
    for (size_t i = 0; i < done.size(); ++i)
        EXPECT_EQ(done[i].index, i);
    EXPECT_EQ(done[0].result, 0);
    EXPECT_EQ(done[1].report.error, smd_error_t::duplicate_name);
    EXPECT_EQ(done[2].report.error, smd_error_t::same_file);
    EXPECT_EQ(done[3].result, 0);
    // Without the link a/w.smd is an ordinary input with a free output name, so there is no
    // refusal to expect.
    if (linked) {
        EXPECT_EQ(done[4].report.error, smd_error_t::same_file);
    }
    EXPECT_EQ(done[5].report.error, smd_error_t::input_open);
    EXPECT_EQ(read_file(root / "a" / "x.smd"), x);
    EXPECT_EQ(read_file(root / "out" / "y.smd"), y);
    // The first x is the one written.
    std::string want;
    ASSERT_EQ(reflect_buffer(x.data(), x.size(), &want), 0);
    EXPECT_SAME_BYTES(read_file(root / "out" / "x.smd"), want);
    // An input that can't be opened must not leave an empty output behind.
    EXPECT_FALSE(fs::exists(root / "out" / "missing.smd"));
}

TEST_F(Batch, AnOutputFolderThatIsMissingOrAFileStopsEverything)
{
    write_file(root / "m.smd", model(3));
    fs::remove_all(root / "out");
    // m.smd itself is fine, so the failure can only come from the folder, and it is told in the
    // batch's report instead of an input's.
    EXPECT_EQ(run({"m.smd"}), -1);
    EXPECT_EQ(report.error, smd_error_t::output_folder);
    EXPECT_EQ(report.error_number, ENOENT);
    write_file(root / "out", "not a folder\n");
    EXPECT_EQ(run({"m.smd"}), -1);
    EXPECT_EQ(report.error, smd_error_t::output_folder);
    // Covers both runs, since run doesn't clear done: record must not have been called for either.
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(read_file(root / "out"), "not a folder\n");
}

// The batch's placing of outputs, with the inputs written as a user would
// type them: relative to the current folder (the test's root).
class BatchFolders : public Batch {
protected:
    void SetUp() override
    {
        Batch::SetUp();
        // Saved before the change of folder, so TearDown can go back to it. From here on, relative
        // paths in these tests start at root.
        before = fs::current_path();
        fs::current_path(root);
        fs::create_directories("models/anims");
        write_file("models/ref.smd", model(3));
        write_file("models/anims/idle.smd", model(6));
    }
    void TearDown() override
    {
        // The order matters: Windows won't remove a process's current folder, and elsewhere the
        // next test would start in a folder that no longer exists.
        fs::current_path(before);
        Batch::TearDown();
    }
    int run_as_typed(const std::vector<const char*>& inputs, const char* dir, const smd_batch_options_t& how)
    {
        // The tests below call this several times and check done by position, so each run has to
        // start with an empty list.
        done.clear();
        return reflect_batch(inputs.data(), inputs.size(), dir, {}, how, record, &done, &report);
    }
    // The expected output for a file, made in memory with the default options that run_as_typed
    // also passes. It checks with EXPECT because ASSERT can't be used in a function that returns a
    // value.
    std::string mirror_of(const char* path)
    {
        std::string input = read_file(path), want;
        EXPECT_EQ(reflect_buffer(input.data(), input.size(), &want), 0);
        return want;
    }
    fs::path before;
};

TEST_F(BatchFolders, AMissingFolderIsMadeOnlyWhenAsked)
{
    smd_batch_options_t how;
    EXPECT_EQ(run_as_typed({"models/ref.smd"}, "left/deep", how), -1);
    EXPECT_EQ(report.error, smd_error_t::output_folder);
    // Not even the first level of left/deep may be left behind by the refused run.
    EXPECT_FALSE(fs::exists("left"));
    how.create_output_dir = true;
    EXPECT_EQ(run_as_typed({"models/ref.smd"}, "left/deep", how), 0);
    EXPECT_SAME_BYTES(read_file("left/deep/ref.smd"), mirror_of("models/ref.smd"));
}

TEST_F(BatchFolders, AMissingFolderIsMadeOnlyForAFileWrittenThere)
{
    smd_batch_options_t how;
    how.create_output_dir = true;
    // Every input refused, or missing, or a folder: nothing to write.
    write_file("models/left.smd", model(3));
    // ref.smd is given twice: the first is written, so the folder is made although the other three
    // inputs fail, and the second is refused with the name of the earlier one in its report.
    EXPECT_EQ(run_as_typed({"models/missing.smd", "models", "models/ref.smd", "models/ref.smd"}, "left/deep", how), -1);
    ASSERT_EQ(done.size(), 4u);
    EXPECT_EQ(done[3].report.error, smd_error_t::duplicate_name);
    EXPECT_STREQ(done[3].report.earlier_input, "models/ref.smd");
    EXPECT_TRUE(fs::exists("left/deep/ref.smd"));
    fs::remove_all("left");
    // The same call without a usable input: now the folder must not appear, even though
    // create_output_dir is set.
    EXPECT_EQ(run_as_typed({"models/missing.smd", "models"}, "left/deep", how), -1);
    EXPECT_FALSE(fs::exists("left"));
    how.keep_folders = true;
    // With keep_folders an absolute path and one starting with .. have no place under the output
    // folder, so again there is nothing to write.
    EXPECT_EQ(run_as_typed({"/models/ref.smd", "../ref.smd"}, "left/deep", how), -1);
    EXPECT_FALSE(fs::exists("left"));
    // Nor under a file: refused before anything, as a folder that is a file.
    EXPECT_EQ(run_as_typed({"models/ref.smd"}, "models/left.smd/deep", how), -1);
    EXPECT_EQ(report.error, smd_error_t::output_folder);
    EXPECT_EQ(report.error_number, ENOTDIR);
}

TEST_F(BatchFolders, ARerunLeavesOutTheOutputFoldersOwnFiles)
{
    smd_batch_options_t how;
    how.keep_folders = true;
    how.create_output_dir = true;
    // What `find models -name '*.smd'` lists, the output folder among them.
    auto listed = [] {
        std::vector<std::string> paths;
        for (const auto& entry : fs::recursive_directory_iterator("models"))
            if (entry.is_regular_file())
                paths.push_back(entry.path().generic_string());
        // Directory iteration has no fixed order, so the list is sorted; otherwise comparing the
        // lists of two runs could fail with the same files present.
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    auto run_listed = [&] {
        // The list is taken anew on each call, so the second run is given the first run's outputs
        // as inputs too. paths owns the characters and lives until reflect_batch has returned.
        std::vector<std::string> paths = listed();
        std::vector<const char*> inputs;
        for (const std::string& path : paths)
            inputs.push_back(path.c_str());
        return run_as_typed(inputs, "models/left", how);
    };
    // This run has two inputs, models/anims/idle.smd and models/ref.smd. Afterwards the list has
    // four entries, the new ones being their mirrors under models/left/models.
    ASSERT_EQ(run_listed(), 0);
    const std::vector<std::string> first = listed();
    write_file("models/ref.smd", model(9));  // changed since: its mirror is refreshed
    ASSERT_EQ(run_listed(), 0);
    EXPECT_EQ(listed(), first) << "the second run made files of its own";
    // This is where the mirrors of the mirrors would land if the output folder's files were
    // treated as ordinary inputs.
    EXPECT_FALSE(fs::exists("models/left/models/left"));
    EXPECT_SAME_BYTES(read_file("models/left/models/ref.smd"), mirror_of("models/ref.smd"));
    EXPECT_SAME_BYTES(read_file("models/left/models/anims/idle.smd"), mirror_of("models/anims/idle.smd"));
    size_t left_out = 0;
    for (const done_t& file : done) {
        EXPECT_EQ(file.result, 0) << file.output;
        // An input left out still gets its callback, with result 0. Of the second run's four
        // inputs, the two under models/left count here.
        left_out += file.report.left_out;
    }
    EXPECT_EQ(left_out, 2u);
    // A path inside the output folder with no file there is no earlier
    // mirror: it fails as a missing input.
    EXPECT_EQ(run_as_typed({"models/left/models/gone.smd"}, "models/left", how), -1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].report.left_out);
    EXPECT_EQ(done[0].report.error, smd_error_t::input_open);
    // Without --keep-folders an output that is an input is refused, as ever.
    how.keep_folders = false;
    // Both inputs end in ref.smd, so without kept folders both outputs would be
    // models/left/ref.smd. The run has to fail, and the second input must not be passed over as an
    // earlier mirror.
    EXPECT_EQ(run_as_typed({"models/ref.smd", "models/left/ref.smd"}, "models/left", how), -1);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[1].report.left_out);
}

TEST_F(BatchFolders, KeptFoldersPlaceEachInputByItsPath)
{
    smd_batch_options_t how;
    how.keep_folders = true;
    // The doubled slash and the . vanish from the output path, giving out/models/anims/idle.smd.
    // For the same reason ./models/ref.smd lands on the first input's output and is refused, which
    // makes the whole run return -1.
    EXPECT_EQ(run_as_typed({"models/ref.smd", "models//anims/./idle.smd", "./models/ref.smd"}, "out", how), -1);
    EXPECT_SAME_BYTES(read_file("out/models/ref.smd"), mirror_of("models/ref.smd"));
    EXPECT_SAME_BYTES(read_file("out/models/anims/idle.smd"), mirror_of("models/anims/idle.smd"));
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[1].output, "out/models/anims/idle.smd");
    EXPECT_EQ(done[2].report.error, smd_error_t::duplicate_name);
}

TEST_F(BatchFolders, PathsThatLeaveTheirFolderNeedABase)
{
    std::string absolute = (root / "models" / "ref.smd").string();
    // models/../ref.smd is refused as well, although it ends up inside the current folder. None of
    // the relative paths here names an existing file, so the error input_path also shows that the
    // form of the path is judged before the file is opened.
    std::vector<const char*> refused = {"../x.smd", "models/../../x.smd", "models/../ref.smd", absolute.c_str()};
#if defined(_WIN32)
    for (const char* form : {"C:x.smd", "C:\\x.smd", "\\x.smd", "\\\\server\\share\\x.smd", "//server/share/x.smd"})
        refused.push_back(form);
#endif
    smd_batch_options_t how;
    how.keep_folders = true;
    for (const char* input : refused) {
        SCOPED_TRACE(input);
        EXPECT_EQ(run_as_typed({input}, "out", how), -1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].report.error, smd_error_t::input_path);
    }
    EXPECT_TRUE(fs::is_empty("out"));

    // With a base, the output is placed by the input's path below it: the absolute path of
    // models/ref.smd becomes out/ref.smd, and models/anims/../anims/idle.smd becomes
    // out/anims/idle.smd. Both forms were refused or would have been without it.
    how.base = "models";
    EXPECT_EQ(run_as_typed({absolute.c_str(), "models/anims/../anims/idle.smd"}, "out", how), 0);
    EXPECT_SAME_BYTES(read_file("out/ref.smd"), mirror_of("models/ref.smd"));
    EXPECT_SAME_BYTES(read_file("out/anims/idle.smd"), mirror_of("models/anims/idle.smd"));
    // (An input inside the output folder is left out before the base is
    // looked at: Batch.ARerunLeavesOutTheOutputFoldersOwnFiles.)
    for (const char* outside : {"../x.smd", "models", "other/ref.smd"}) {
        SCOPED_TRACE(outside);
        EXPECT_EQ(run_as_typed({outside}, "out", how), -1);
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].report.error, smd_error_t::outside_base);
    }
    // how.base is a plain pointer, so this string has to outlive the run below.
    std::string absolute_base = (root / "models").string();
    how.base = absolute_base.c_str();
    // Removes the mirror of the earlier run, so the file compared at the end can only come from
    // this one. Here the base is absolute and the input relative, the reverse of the mix above.
    fs::remove_all("out/anims");
    EXPECT_EQ(run_as_typed({"models/anims/idle.smd"}, "out", how), 0);
    EXPECT_SAME_BYTES(read_file("out/anims/idle.smd"), mirror_of("models/anims/idle.smd"));
}

}  // namespace
