// The pass on files, through plain descriptors: files are bytes, with no
// line-end translation, and every read, write and close is checked.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "smd_reflect.h"

namespace {

ptrdiff_t read_fd(void* context, char* buffer, size_t capacity)
{
    int fd = *static_cast<int*>(context);
    for (;;) {
        ssize_t got = ::read(fd, buffer, capacity);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

int write_fd(void* context, const char* data, size_t size)
{
    int fd = *static_cast<int*>(context);
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

int close_fd(void* context)
{
    int fd = *static_cast<int*>(context);
    // After a failed close the descriptor is gone; retrying could close
    // another file's.
    return ::close(fd) == 0 ? 0 : -1;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Fills `report` (when set) with a cause found before the pass ran.
int refuse(smd_report_t* report, smd_error_t error, int error_number)
{
    if (report) {
        *report = {};
        report->error = error;
        report->error_number = error_number;
    }
    return -1;
}

}  // namespace

int reflect_model(const char* infilename, const char* outfilename, const smd_options_t& options,
                  smd_report_t* report)
{
    int fdIn = ::open(infilename, O_RDONLY | O_CLOEXEC);
    if (fdIn < 0)
        return refuse(report, smd_error_t::input_open, errno);
    struct stat in_stat;
    if (::fstat(fdIn, &in_stat) != 0 || S_ISDIR(in_stat.st_mode)) {
        int error_number = S_ISDIR(in_stat.st_mode) ? 0 : errno;
        ::close(fdIn);
        return refuse(report, S_ISDIR(in_stat.st_mode) ? smd_error_t::input_folder : smd_error_t::input_read,
                      error_number);
    }
    // Opened without truncation, so that the output can be told apart from
    // the input first: one file under two names must not be emptied.
    int fdOut = ::open(outfilename, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fdOut < 0) {
        int error_number = errno;
        ::close(fdIn);
        return refuse(report, smd_error_t::output_open, error_number);
    }
    struct stat out_stat;
    smd_error_t error = smd_error_t::none;
    int error_number = 0;
    if (::fstat(fdOut, &out_stat) != 0) {
        error = smd_error_t::output_open;
        error_number = errno;
    } else if (S_ISREG(out_stat.st_mode)) {
        if (S_ISREG(in_stat.st_mode) && same_file(in_stat, out_stat)) {
            error = smd_error_t::same_file;
        } else if (::ftruncate(fdOut, 0) != 0) {
            error = smd_error_t::output_open;
            error_number = errno;
        }
    }
    if (error != smd_error_t::none) {
        ::close(fdOut);
        ::close(fdIn);
        return refuse(report, error, error_number);
    }
    int result = reflect_stream({read_fd, &fdIn}, {write_fd, close_fd, &fdOut}, options, report);
    ::close(fdIn);
    return result;
}
