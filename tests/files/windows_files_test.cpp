// The Windows file pass under real faults: its own reads, writes and closes
// failing at the system-call layer (through windows_calls.h) at every byte,
// writes that take no byte, pipes whose writer closes, and read-only
// outputs with and without a second hard link. With the reader thread and
// the pass's threads on and off. Runs under Wine in the cross suite.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/file_system.h"
#include "files/windows_calls.h"
#include "forced_tuning.h"
#include "read_file.h"
#include "same_bytes.h"
#include "temp_folder.h"

using namespace smd_internal;

namespace fs = std::filesystem;

namespace {

// Which call fails, and after how many bytes: a read or write delivers
// bytes up to `at`, then fails; a close closes, then reports a failure.
enum class fault_kind_t { none, read, write, close, write_nothing };

// One fault and its progress in a single value, so that assigning a fresh fault_t picks the
// failing call and resets both counters at once.
struct fault_t {
    fault_kind_t kind = fault_kind_t::none;
    // Bytes let through before the failure, for reads and writes only; close and write_nothing
    // ignore it.
    size_t at = 0;
    size_t done = 0;  // bytes through the failing kind of call so far (on one thread)
    int empty_writes = 0;  // writes that took no byte
};

// The three faulty calls read and update this one object, so it is set before a pass starts and
// copied out after the pass returns.
fault_t fault;
// Taken during static initialization, before SetUp replaces the table. The faulty calls forward to
// this copy, and TearDown restores it.
const windows_calls_t system_calls = windows_calls();

BOOL WINAPI faulty_read(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    if (fault.kind == fault_kind_t::read) {
        // Checked before the real call, so `at` 0 fails the first read without touching the file.
        if (fault.done >= fault.at) {
            SetLastError(ERROR_CRC);
            return FALSE;
        }
        // Shortens the request to end exactly at the fault. With at 10, done 6 and size 4096, it
        // asks for 4 bytes; the next call finds done 10 and fails.
        size = static_cast<DWORD>(std::min<size_t>(size, fault.at - fault.done));
    }
    BOOL done = system_calls.read_file(handle, buffer, size, got, overlapped);
    // Counts what was really delivered, which can be less than asked.
    if (done && fault.kind == fault_kind_t::read)
        fault.done += *got;
    return done;
}

BOOL WINAPI faulty_write(HANDLE handle, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED overlapped)
{
    if (fault.kind == fault_kind_t::write_nothing) {
        // A device that takes nothing and says so without an error; after
        // many such writes an error, so that a retrying pass cannot hang.
        *put = 0;
        // The increment comes first, so 99 calls report success with no bytes and the hundredth
        // fails.
        if (++fault.empty_writes < 100)
            return TRUE;
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    if (fault.kind == fault_kind_t::write) {
        if (fault.done >= fault.at) {
            SetLastError(ERROR_HANDLE_DISK_FULL);
            return FALSE;
        }
        // A short write still succeeds here. The pass has to offer the remaining bytes again, and
        // that next call meets the fault.
        size = static_cast<DWORD>(std::min<size_t>(size, fault.at - fault.done));
    }
    BOOL done = system_calls.write_file(handle, data, size, put, overlapped);
    if (done && fault.kind == fault_kind_t::write)
        fault.done += *put;
    return done;
}

BOOL WINAPI faulty_close(HANDLE handle)
{
    // The handle is really closed before a failure is reported. Otherwise each run would leak an
    // open handle, which could block replacing or deleting the file. A real failure keeps its own
    // error code.
    BOOL done = system_calls.close_handle(handle);
    if (fault.kind != fault_kind_t::close || !done)
        return done;
    SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}

// Small on purpose, 166 bytes, because the tests run a whole pass for each byte. The second
// triangle brings fractions, mixed signs and a -0.
const std::string model = "version 1\ntriangles\nwood\n0 1 0 0 0 0 1 0 0\n0 2 0 0 0 0 1 0 0\n0 3 0 0 0 0 1 0 0\n"
                          "stone\n0 1.5 -2 3 0.5 0 1 0.125 0.75\n0 -0 2 3 0 0 -1 1 0\n0 7 8 9 -0.6 0.8 0 0.5 0.5\nend\n";
// Text that can't be mistaken for a mirror, so an output equal to it was kept or left as it was.
const std::string old_bytes = "last week's mirror\n";

struct named_tuning_t {
    const char* name;
    file_tuning_t tuning;
};

// Googletest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the tuning.
void PrintTo(const named_tuning_t& t, std::ostream* os) { *os << t.name; }

class WindowsFiles : public testing::TestWithParam<named_tuning_t> {
protected:
    void SetUp() override
    {
        folder = make_temp_folder("smd-windows-files-test");
        ASSERT_FALSE(folder.empty());
        input = (folder / "model.smd").string();
        output = (folder / "out.smd").string();
        std::ofstream(input, std::ios::binary) << model;
        // The expected mirror comes from the in-memory call, so it doesn't depend on the file pass
        // under test.
        ASSERT_EQ(reflect_buffer(model.data(), model.size(), &want), 0);
        fault = {};
        // Replaces the whole table at once; the order is read, write, close.
        windows_calls() = {faulty_read, faulty_write, faulty_close};
    }
    void TearDown() override
    {
        windows_calls() = system_calls;
        // The read-only attribute can block deletion, so it is cleared before the folder is
        // removed. The removal's own errors are ignored, as they say nothing about the test.
        SetFileAttributesW((folder / "out.smd").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Runs the pass with `with` failing, onto an output holding old_bytes.
    smd_report_t run_failing(fault_t with, const std::string& to)
    {
        // The stream is a temporary and closes at the end of this statement, before the pass opens
        // the same path. Truncating keeps the file itself, and so any second hard link to it.
        std::ofstream(to, std::ios::binary | std::ios::trunc) << old_bytes;
        fault = with;
        smd_report_t report;
        int result = reflect_model(input.c_str(), to.c_str(), {}, &report);
        // Saved before the reset, so that a test can still look at the counters of the finished
        // run.
        ran = fault;
        fault = {};
        // Every run through here has to fail, so callers must pick a fault that the pass really
        // reaches.
        EXPECT_EQ(result, -1);
        return report;
    }

    bool stray_temporary() const
    {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".smd-reflect-") != std::string::npos)
                return true;
        return false;
    }

    fs::path folder;
    std::string input, output, want;
    fault_t ran;  // the last fault, as it ended
};

TEST_P(WindowsFiles, AFaultAtEveryByteFailsAndKeepsTheOldOutput)
{
    scoped_file_tuning_t tuned(GetParam().tuning);
    // Includes model.size(): all 166 bytes arrive, and the read that would find the end of the
    // file fails. That must count as a read error, not as the end of the input.
    for (size_t at = 0; at <= model.size(); ++at) {
        smd_report_t report = run_failing({fault_kind_t::read, at}, output);
        EXPECT_EQ(report.error, smd_error_t::input_read) << "read fault at byte " << at;
        EXPECT_EQ(report.error_number, EIO) << "read fault at byte " << at;
        EXPECT_EQ(read_file(output), old_bytes) << "read fault at byte " << at;
        EXPECT_FALSE(stray_temporary()) << "read fault at byte " << at;
    }
    // Stops before want.size(), unlike the read loop. With that limit every byte would be written,
    // no write would fail, and run_failing expects a failure.
    for (size_t at = 0; at < want.size(); ++at) {
        smd_report_t report = run_failing({fault_kind_t::write, at}, output);
        EXPECT_EQ(report.error, smd_error_t::output_write) << "write fault at byte " << at;
        EXPECT_EQ(report.error_number, ENOSPC) << "write fault at byte " << at;
        EXPECT_EQ(read_file(output), old_bytes) << "write fault at byte " << at;
        EXPECT_FALSE(stray_temporary()) << "write fault at byte " << at;
    }
    // Each close made through the table fails in this run; the error reported must be the
    // output's.
    smd_report_t report = run_failing({fault_kind_t::close}, output);
    EXPECT_EQ(report.error, smd_error_t::output_close);
    EXPECT_EQ(report.error_number, EIO);
    EXPECT_EQ(read_file(output), old_bytes);
    EXPECT_FALSE(stray_temporary());
    // Nothing failing: the mirror.
    fault = {fault_kind_t::write, SIZE_MAX};
    // The write fault stays armed with a limit no run can reach, so the bytes still pass through
    // the counting path of faulty_write.
    ASSERT_EQ(reflect_model(input.c_str(), output.c_str()), 0);
    EXPECT_SAME_BYTES(read_file(output), want);
}

TEST_P(WindowsFiles, FaultsOfAnOutputWrittenInPlaceAreReported)
{
    // A second hard link: the output is written in place, and a failed
    // close can no longer be undone, only reported.
    scoped_file_tuning_t tuned(GetParam().tuning);
    std::string second = (folder / "second.smd").string();
    std::ofstream(output, std::ios::binary) << old_bytes;
    // The file must exist before it can be linked. Both names now lead to the same data.
    ASSERT_TRUE(CreateHardLinkW(fs::path(second).wstring().c_str(), fs::path(output).wstring().c_str(), nullptr));
    smd_report_t report = run_failing({fault_kind_t::close}, output);
    EXPECT_EQ(report.error, smd_error_t::output_close);
    EXPECT_EQ(report.error_number, EIO);
    // Fails halfway through. The contents aren't compared afterwards, since an output written in
    // place may hold part of the mirror by then.
    report = run_failing({fault_kind_t::write, want.size() / 2}, output);
    EXPECT_EQ(report.error, smd_error_t::output_write);
    EXPECT_EQ(report.error_number, ENOSPC);
    ASSERT_EQ(reflect_model(input.c_str(), output.c_str()), 0);
    // Read through the other name: had the output been replaced by a new file, this one would
    // still hold the earlier bytes.
    EXPECT_SAME_BYTES(read_file(second), want);
}

TEST_P(WindowsFiles, AWriteThatTakesNothingIsAWriteError)
{
    scoped_file_tuning_t tuned(GetParam().tuning);
    smd_report_t report = run_failing({fault_kind_t::write_nothing}, output);
    EXPECT_EQ(report.error, smd_error_t::output_write);
    // The faulty call sets no error on its first empty write, so this number is the pass's own
    // choice.
    EXPECT_EQ(report.error_number, ENOSPC);
    EXPECT_EQ(ran.empty_writes, 1) << "a write that took nothing was tried again";
    EXPECT_EQ(read_file(output), old_bytes);
}

TEST_P(WindowsFiles, AReadOnlyOutputIsRefusedWithOrWithoutASecondLink)
{
    scoped_file_tuning_t tuned(GetParam().tuning);
    std::string second = (folder / "second.smd").string();
    // Alone first, then linked; the second name is created once, in the last round, so it is still
    // free then.
    for (bool linked : {false, true}) {
        std::ofstream(output, std::ios::binary) << old_bytes;
        if (linked) {
            ASSERT_TRUE(CreateHardLinkW(fs::path(second).wstring().c_str(), fs::path(output).wstring().c_str(),
                                        nullptr));
        }
        // The attribute belongs to the file, not to the name, so with a link it covers both names.
        ASSERT_TRUE(SetFileAttributesW(fs::path(output).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
        smd_report_t report;
        EXPECT_EQ(reflect_model(input.c_str(), output.c_str(), {}, &report), -1) << (linked ? "linked" : "alone");
        EXPECT_EQ(report.error, smd_error_t::output_open) << (linked ? "linked" : "alone");
        EXPECT_EQ(report.error_number, EACCES) << (linked ? "linked" : "alone");
        EXPECT_EQ(read_file(output), old_bytes) << (linked ? "linked" : "alone");
        EXPECT_FALSE(stray_temporary());
        // Made writable again, or the next round could not rewrite the output.
        SetFileAttributesW(fs::path(output).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// A pipe's writer that writes `bytes` in pieces and closes its end.
void write_and_close(HANDLE pipe, const std::string& bytes)
{
    // Pieces of 97 bytes split the 166-byte model into 97 and 69, so the reader sees the input
    // arrive in parts.
    for (size_t at = 0; at < bytes.size(); at += 97) {
        DWORD put = 0;
        WriteFile(pipe, bytes.data() + at, static_cast<DWORD>(std::min<size_t>(97, bytes.size() - at)), &put, nullptr);
    }
    // Takes over the handle. Closing the last write end is what tells the reader that the input is
    // over.
    CloseHandle(pipe);
}

int append(void* context, const char* data, size_t size)
{
    static_cast<std::string*>(context)->append(data, size);
    return 0;
}

TEST_P(WindowsFiles, APipeWhoseWriterClosesEndsTheInput)
{
    scoped_file_tuning_t tuned(GetParam().tuning);
    HANDLE read_end, write_end;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    // Writes from its own thread, because a write to a full pipe waits until somebody reads.
    std::thread writer(write_and_close, write_end, model);
    sys_file_t in{reinterpret_cast<intptr_t>(read_end), 0};
    std::string got;
    EXPECT_EQ(reflect_stream({sys_read, &in}, {append, nullptr, &got}), 0);
    writer.join();
    // Windows reports a closed writer as a failed read; it must end the input without leaving an
    // error number.
    EXPECT_EQ(in.error_number, 0);
    EXPECT_SAME_BYTES(got, want);
    sys_close(&in);

    // A named pipe as the tool's input.
    std::wstring name = L"\\\\.\\pipe\\smd-windows-files-test-" + std::to_wstring(GetCurrentProcessId());
    // The process id in the name keeps parallel test runs apart.
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::thread serving([&] {
        // The pass may open the pipe before this call waits for it. Then ConnectNamedPipe returns
        // FALSE with ERROR_PIPE_CONNECTED, though the connection is good.
        if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            write_and_close(server, model);
        } else {
            CloseHandle(server);
        }
    });
    std::string pipe_path = fs::path(name).string();
    smd_report_t report;
    // An EXPECT, not an ASSERT: returning early would destroy a thread not yet joined, which ends
    // the whole program.
    EXPECT_EQ(reflect_model(pipe_path.c_str(), output.c_str(), {}, &report), 0)
        << "error " << static_cast<int>(report.error) << ", errno " << report.error_number;
    serving.join();
    EXPECT_SAME_BYTES(read_file(output), want);
}

const named_tuning_t tunings[] = {{"Threads", threads_always}, {"NoThreads", threads_never}};

INSTANTIATE_TEST_SUITE_P(Tunings, WindowsFiles, testing::ValuesIn(tunings),
                         [](const testing::TestParamInfo<named_tuning_t>& info) { return info.param.name; });

}  // namespace
