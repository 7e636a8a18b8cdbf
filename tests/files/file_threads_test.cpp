// The pass on files writes the bytes the pass in memory writes, and reports
// a failed write as a write error, with the reader thread and the workers
// on and off, at the measured sizes and at sizes small enough that every
// input crosses many buffers and chunks, whatever the machine.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "forced_tuning.h"
#include "random_smd.h"
#include "read_file.h"
#include "reference.h"
#include "same_bytes.h"
#include "temp_folder.h"
#include "smd_reflect.h"

using namespace smd_internal;

namespace fs = std::filesystem;

namespace {

struct named_tuning_t {
    const char* name;
    file_tuning_t tuning;
    size_t largest = SIZE_MAX;  // input tried at most: tiny buffers are slow
};

void PrintTo(const named_tuning_t& t, std::ostream* os) { *os << t.name; }

constexpr pass_tuning_t four_threads = {default_pass_tuning.chunk, 4, 0};

const named_tuning_t tunings[] = {
    {"ThreadsAtMeasuredSizes", {io_threads_t::always, default_file_tuning.io_threshold, default_file_tuning.io_buffer,
                                four_threads}},
    {"ThreadsOnSmallBuffers", threads_always},
    {"ThreadsWithoutWorkers", {io_threads_t::always, 0, 1000, {4096, 1, 1}}},
    {"ThreadsOnSevenByteBuffers", {io_threads_t::always, 0, 7, {4096, 3, 0}}, 3000},
    {"ThreadsSpinningAtEveryHandOver", {io_threads_t::always, 0, 4096, {4096, 3, 0, false, 50}}},
    {"NoThreadsAtMeasuredSizes", {io_threads_t::never, default_file_tuning.io_threshold,
                                  default_file_tuning.io_buffer, {default_pass_tuning.chunk, 1, 1}}},
    {"NoThreadsOnSmallChunks", threads_never},
};

// Random models of the sizes that matter: below one buffer, just over the
// threshold at which the threads start (160 KiB), and many buffers (2.8 MB).
const std::string& model_of_size(size_t size)
{
    static std::string models[3];
    static const size_t sizes[3] = {3000, 160 * 1024, 2800 * 1000};
    for (int k = 0; k < 3; ++k) {
        if (sizes[k] != size)
            continue;
        if (models[k].empty()) {
            std::mt19937_64 rng(size);
            while (models[k].size() < size)
                models[k] += random_smd_model(rng, 40);
            models[k].resize(size);
        }
        return models[k];
    }
    static const std::string none;
    return none;
}

class FileThreads : public testing::TestWithParam<named_tuning_t> {
protected:
    void SetUp() override
    {
        folder = make_temp_folder("smd-file-threads-test");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string write_input(const std::string& bytes) const
    {
        std::string path = (folder / "model.smd").string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder;
};

TEST_P(FileThreads, WritesTheBytesOfThePassInMemory)
{
    scoped_file_tuning_t tuned(GetParam().tuning);
    for (size_t size : {size_t{3000}, size_t{160 * 1024}, size_t{2800 * 1000}}) {
        if (size > GetParam().largest)
            break;
        const std::string& model = model_of_size(size);
        std::string input = write_input(model);
        for (int k = 0; k < option_count; k += 5) {
            smd_options_t options = options_number(k);
            std::string want;
            ASSERT_EQ(reflect_buffer(model.data(), model.size(), &want, options), 0);
            // A new output, one replaced whole, and one written in place (a
            // second name): the replacement's close and the in-place close.
            std::string fresh = (folder / "fresh.smd").string(), old = (folder / "old.smd").string(),
                        linked = (folder / "linked.smd").string(), second = (folder / "second.smd").string();
            std::ofstream(old) << "old\n";
            std::ofstream(linked) << std::string(3 * size, 'x');  // longer than the mirror: cut
            fs::remove(second);
            fs::create_hard_link(linked, second);
            for (const std::string& output : {fresh, old, linked}) {
                smd_report_t report;
                ASSERT_EQ(reflect_model(input.c_str(), output.c_str(), options, &report), 0)
                    << size << " bytes to " << output << ", " << options_name(k) << ": error "
                    << static_cast<int>(report.error);
                EXPECT_SAME_BYTES(read_file(output), want) << size << " bytes to " << output << ", " << options_name(k);
            }
            EXPECT_SAME_BYTES(read_file(second), want) << "the second name of the output written in place";
            fs::remove(fresh);
        }
    }
}

TEST_P(FileThreads, AFullDeviceIsAWriteError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    scoped_file_tuning_t tuned(GetParam().tuning);
    for (size_t size : {size_t{3000}, size_t{160 * 1024}, size_t{2800 * 1000}}) {
        if (size > GetParam().largest)
            break;
        std::string input = write_input(model_of_size(size));
        smd_report_t report;
        EXPECT_EQ(reflect_model(input.c_str(), "/dev/full", {}, &report), -1) << size << " bytes";
        EXPECT_EQ(report.error, smd_error_t::output_write) << size << " bytes";
        EXPECT_EQ(report.error_number, ENOSPC) << size << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Tunings, FileThreads, testing::ValuesIn(tunings),
                         [](const testing::TestParamInfo<named_tuning_t>& info) { return info.param.name; });

}  // namespace
