// The pass on files through the library: each failure's cause with the
// errno of the call that failed, one pipe or socket as input and output
// refused, and a folder left as it was after every failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "files/file_system.h"
#include "files/patterns.h"
#include "read_file.h"
#include "temp_folder.h"
#include "smd_reflect.h"

using namespace smd_internal;

namespace fs = std::filesystem;

namespace {

class Files : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_temp_folder("smd-file-test");
        ASSERT_FALSE(folder.empty());
        model = (folder / "model.smd").string();
        std::ofstream(model, std::ios::binary) << "triangles\nwood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n"
                                                  "0 3 0 0 0 0 1 0 0\nend\n";
    }
    void TearDown() override { fs::remove_all(folder); }

    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    }

    fs::path folder;
    std::string model;
};

struct failure_case_t {
    const char* what;
    std::string input, output;
    smd_error_t error;
    int error_number;
};

TEST_F(Files, FailuresSayTheirCauseWithTheFailingCallsErrno)
{
    std::string link = (folder / "link.smd").string();
    // Windows lets only administrators (or developer mode) make symbolic
    // links, and Wine none: then the cases through the link are left out.
    std::error_code no_link;
    fs::create_symlink(model, link, no_link);
    std::string out = (folder / "out.smd").string();
    failure_case_t cases[] = {
        {"missing input", (folder / "missing.smd").string(), out, smd_error_t::input_open, ENOENT},
        {"folder input", folder.string(), out, smd_error_t::input_folder, 0},
        {"output in a missing folder", model, (folder / "no" / "out.smd").string(), smd_error_t::output_open, ENOENT},
        {"folder output", model, folder.string(), smd_error_t::output_open, EISDIR},
        {"output through a link to the input", model, link, smd_error_t::same_file, 0},
        {"input through a link to the output", link, model, smd_error_t::same_file, 0},
#if defined(__linux__)
        {"full device", model, "/dev/full", smd_error_t::output_write, ENOSPC},
        // Reading a process's memory at address 0 fails part-way, as a disk
        // that goes bad does.
        {"input read fails", "/proc/self/mem", out, smd_error_t::input_read, EIO},
#endif
    };
    const std::set<std::string> before = names();
    for (const failure_case_t& c : cases) {
        if (no_link && (c.input == link || c.output == link))
            continue;
        smd_report_t report;
        report.error_number = -1;
        EXPECT_EQ(reflect_model(c.input.c_str(), c.output.c_str(), {}, &report), -1) << c.what;
        EXPECT_EQ(report.error, c.error) << c.what;
        EXPECT_EQ(report.error_number, c.error_number) << c.what << ": " << std::strerror(report.error_number);
        EXPECT_EQ(names(), before) << c.what << ": the folder changed";
    }
}

#if !defined(_WIN32)
TEST_F(Files, OnePipeOrSocketAsInputAndOutputIsRefused)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    int sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    auto path = [](int fd) { return "/dev/fd/" + std::to_string(fd); };
    struct {
        const char* what;
        std::string input, output;
    } cases[] = {
        {"the two ends of a pipe", path(ends[0]), path(ends[1])},
        {"the read end twice", path(ends[0]), path(ends[0])},
        {"one socket", path(sockets[0]), path(sockets[0])},
    };
    for (const auto& c : cases) {
        smd_report_t report;
        EXPECT_EQ(reflect_model(c.input.c_str(), c.output.c_str(), {}, &report), -1) << c.what;
        EXPECT_EQ(report.error, smd_error_t::same_file) << c.what;
    }
    for (int fd : {ends[0], ends[1], sockets[0], sockets[1]})
        ::close(fd);

    smd_report_t report;
    EXPECT_EQ(reflect_model("/dev/null", "/dev/null", {}, &report), 0) << "a character device is no file to feed on";
    EXPECT_EQ(report.error, smd_error_t::none);
}
#endif

// The confirm hook of the front ends: what it is asked, when, and what
// each answer leaves on disk.
struct asked_t {
    bool answer = false;
    fs::path folder;
    std::string output;
    std::vector<smd_existing_output_t> questions;
    std::string output_while_asked;  // its bytes during the question
    std::set<std::string> names_while_asked;  // the folder's files then
};

bool answer(void* context, const smd_existing_output_t& existing)
{
    auto* asked = static_cast<asked_t*>(context);
    asked->questions.push_back(existing);
    asked->output_while_asked = read_file(asked->output);
    for (const auto& entry : fs::directory_iterator(asked->folder))
        asked->names_while_asked.insert(entry.path().filename().string());
    return asked->answer;
}

TEST_F(Files, AnotherModelIsReplacedOnlyWhenTheHookSaysYes)
{
    const std::string other_model = "nodes\n0 \"root\" -1\nend\nskeleton\ntime 0\n0 0 0 0 0 0 0\ntime 1\n"
                                    "0 1 0 0 0 0 0\nend\n";
    std::string mirror;
    ASSERT_EQ(reflect_buffer(read_file(model).data(), read_file(model).size(), &mirror), 0);
    std::string earlier_mirror = mirror;  // the same nodes and triangles: refreshed without a question
    for (char& c : earlier_mirror)
        c = c == '1' ? '5' : c;
    struct replace_case_t {
        const char* what;
        std::string before;  // the output's bytes; "" for none
        bool hard_link;  // written in place
        bool no_clobber;
        bool answer;
        bool asked;
        bool replaced;
    } cases[] = {
        {"another model, yes", other_model, false, false, true, true, true},
        {"another model, no", other_model, false, false, false, true, false},
        {"another model in place, yes", other_model, true, false, true, true, true},
        {"another model in place, no", other_model, true, false, false, true, false},
        {"an earlier mirror", earlier_mirror, false, false, false, false, true},
        {"an earlier mirror in place", earlier_mirror, true, false, false, false, true},
        {"not a model", "notes: left glove\n", false, false, false, false, true},
        {"no output yet", "", false, false, false, false, true},
        {"no clobber, another model", other_model, false, true, true, false, false},
        {"no clobber, not a model", "notes\n", true, true, true, false, false},
        {"no clobber, no output yet", "", false, true, true, false, true},
    };
    for (const replace_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        asked_t asked;
        asked.answer = c.answer;
        asked.folder = folder;
        asked.output = (folder / "out.smd").string();
        std::string second_name = (folder / "second.smd").string();
        fs::remove(asked.output);
        fs::remove(second_name);
        if (!c.before.empty())
            std::ofstream(asked.output, std::ios::binary) << c.before;
        std::error_code no_link;
        if (c.hard_link)
            fs::create_hard_link(asked.output, second_name, no_link);
        if (no_link)
            continue;
        smd_output_options_t how;
        how.no_clobber = c.no_clobber;
        how.confirm = answer;
        how.context = &asked;
        smd_report_t report;
        int result = reflect_model(model.c_str(), asked.output.c_str(), {}, how, &report);
        EXPECT_EQ(result, c.replaced ? 0 : -1);
        EXPECT_EQ(report.error, c.replaced ? smd_error_t::none : smd_error_t::not_replaced);
        EXPECT_EQ(read_file(asked.output), c.replaced ? mirror : c.before);
        if (c.hard_link) {
            EXPECT_EQ(read_file(second_name), read_file(asked.output));
        }
        ASSERT_EQ(asked.questions.size(), c.asked ? 1u : 0u);
        if (!c.asked)
            continue;
        EXPECT_STREQ(asked.questions[0].path, asked.output.c_str());
        EXPECT_EQ(asked.questions[0].size, c.before.size());
        EXPECT_EQ(asked.questions[0].frames, 2u);
        EXPECT_EQ(asked.questions[0].triangles, 0u);
        // Asked while the old file is whole: before anything is written in
        // place, or with the mirror waiting in its temporary file.
        EXPECT_EQ(asked.output_while_asked, c.before);
        size_t temporaries = 0;
        for (const std::string& name : asked.names_while_asked)
            temporaries += name.starts_with(".out.smd.smd-reflect-");
        EXPECT_EQ(temporaries, c.hard_link ? 0u : 1u);
    }
    std::set<std::string> left = names();
    EXPECT_EQ(left, (std::set<std::string>{"model.smd", "out.smd"})) << "a temporary file was left";
}

TEST_F(Files, APatternStandsForTheFilesItsLastPartMatches)
{
    // (UTF-8 names as char8_t: a path of char on Windows is in the ANSI code page.)
    for (const char8_t* name : {u8"b.smd", u8"ab.smd", u8"\u00e9.smd", u8"x.smdx"})
        std::ofstream(folder / fs::path(name)) << "x\n";
    fs::create_directory(folder / "sub.smd");
    std::string in = folder.string() + "/";
    struct pattern_case_t {
        std::string pattern;
        pattern_t result;
        std::vector<std::string> matches;
    } cases[] = {
        {in + "*.smd", pattern_t::matched, {in + "ab.smd", in + "b.smd", in + "model.smd", in + "\xc3\xa9.smd"}},
        {in + "?.smd", pattern_t::matched, {in + "b.smd", in + "\xc3\xa9.smd"}},  // one character, not one byte
        {in + "*b*", pattern_t::matched, {in + "ab.smd", in + "b.smd"}},
        {in + "*.xyz", pattern_t::no_match, {}},
        {in + "missing/*.smd", pattern_t::no_match, {}},
        {in + "s*/a.smd", pattern_t::wildcard_in_folder, {}},
    };
    for (const pattern_case_t& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_TRUE(is_pattern(c.pattern.c_str()));
        std::vector<std::string> matches;
        EXPECT_EQ(expand_pattern(c.pattern.c_str(), &matches), c.result);
        EXPECT_EQ(matches, c.matches);
    }
    for (const char* literal : {"a.smd", "\\\\?\\C:\\a*.smd", "//./pipe/x?"})
        EXPECT_FALSE(is_pattern(literal)) << literal;
}

#if defined(__linux__)
TEST(FileSystem, AFailedWriteKeepsItsErrnoWhateverThreadMadeIt)
{
    sys_file_t file;
    ASSERT_EQ(sys_open_in_place("/dev/full", &file), 0);
    std::thread writer([&] { EXPECT_EQ(sys_write(&file, "x", 1), -1); });
    writer.join();
    errno = 0;
    EXPECT_EQ(sys_close(&file), 0);
    EXPECT_EQ(file.error_number, ENOSPC) << "taken on the writing thread";
}
#endif

}  // namespace
