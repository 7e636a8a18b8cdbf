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

#if !defined(_WIN32)
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "files/file_system.h"
#include "temp_folder.h"
#include "smd_reflect.h"

using namespace smd_internal;

namespace fs = std::filesystem;

namespace {

// Each test starts with a fresh folder holding only model.smd, a single valid triangle, so
// anything else found there was made by the test or by the pass.
class Files : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_temp_folder("smd-file-test");
        ASSERT_FALSE(folder.empty());
        model = (folder / "model.smd").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test opens it.
        std::ofstream(model, std::ios::binary) << "triangles\nwood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n"
                                                  "0 3 0 0 0 0 1 0 0\nend\n";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Lists names without contents, which is enough to catch a temporary file left behind or an
    // output created before the failure.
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

// error_number is 0 where the pass itself refuses the paths, with no failed system call to take an
// errno from.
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
    // The output in most cases is out.smd, which never exists beforehand, so its appearance after
    // a failure would show up in names().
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
    // Taken after the link is made, so the link belongs to the expected state; one list serves all
    // cases because each must leave the folder unchanged.
    const std::set<std::string> before = names();
    for (const failure_case_t& c : cases) {
        if (no_link && (c.input == link || c.output == link))
            continue;
        smd_report_t report;
        // A value no case expects, so the cases wanting 0 pass only if reflect_model sets the
        // field itself.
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
    // Opening /dev/fd/N leads to what descriptor N refers to, which lets reflect_model, taking
    // only paths, be given a pipe or a socket.
    auto path = [](int fd) { return "/dev/fd/" + std::to_string(fd); };
    struct {
        const char* what;
        std::string input, output;
    } cases[] = {
        {"the two ends of a pipe", path(ends[0]), path(ends[1])},
        {"the read end twice", path(ends[0]), path(ends[0])},
        {"one socket", path(sockets[0]), path(sockets[0])},
    };
    // The refusal has to come before the first read: nothing was written to the pipe or the
    // sockets and their other ends stay open, so a pass that began reading would wait forever.
    for (const auto& c : cases) {
        smd_report_t report;
        EXPECT_EQ(reflect_model(c.input.c_str(), c.output.c_str(), {}, &report), -1) << c.what;
        EXPECT_EQ(report.error, smd_error_t::same_file) << c.what;
    }
    for (int fd : {ends[0], ends[1], sockets[0], sockets[1]})
        ::close(fd);

    smd_report_t report;
    // Input and output are the same path here too, but /dev/null reads as empty and keeps nothing
    // written to it, so the pass must run and succeed on an empty input.
    EXPECT_EQ(reflect_model("/dev/null", "/dev/null", {}, &report), 0) << "a character device is no file to feed on";
    EXPECT_EQ(report.error, smd_error_t::none);
}
#endif

#if defined(__linux__)
// errno belongs to each thread, so a failure on a writing thread can't be read from errno on the
// thread that closes the file. The cause has to travel in the sys_file_t.
TEST(FileSystem, AFailedWriteKeepsItsErrnoWhateverThreadMadeIt)
{
    sys_file_t file;
    ASSERT_EQ(sys_open_in_place("/dev/full", &file), 0);
    std::thread writer([&] { EXPECT_EQ(sys_write(&file, "x", 1), -1); });
    // Joining first makes the writer's changes to file visible here and ends its use of file
    // before the close.
    writer.join();
    // Clears this thread's errno, so that ENOSPC below can't be a leftover from an earlier call.
    errno = 0;
    // The close itself succeeds and must not overwrite the error number stored by the failed
    // write.
    EXPECT_EQ(sys_close(&file), 0);
    EXPECT_EQ(file.error_number, ENOSPC) << "taken on the writing thread";
}
#endif

}  // namespace
