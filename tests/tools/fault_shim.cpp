// A preloaded library for the command-line tests: makes the tool's file
// I/O fail the way a failing disk or network drive does, as told by
// SMD_FAULT: "read:N" (reads fail with EIO after N bytes), "write:N"
// (writes fail with ENOSPC after N bytes), "short:N" (every write and
// gathered write takes at most N bytes and succeeds, as on a pipe or a
// network drive), "close" (closing fails with EIO) or "rename" (renaming
// fails with EIO, nothing renamed); or
// interrupts the process as a user would, "interrupt:N:SIGNAL" (the signal
// sent to the whole process once N bytes were written, the writes going
// on). Only descriptors above 2 are touched, so messages still print.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

enum class fault_t { none, read, write, short_write, close, rename, interrupt };

fault_t fault = fault_t::none;
size_t budget = 0;  // bytes that still pass
int interrupt_signal = SIGINT;

__attribute__((constructor)) void configure()
{
    const char* setting = std::getenv("SMD_FAULT");
    if (!setting)
        return;
    if (std::strncmp(setting, "read:", 5) == 0) {
        fault = fault_t::read;
        budget = std::strtoull(setting + 5, nullptr, 10);
    } else if (std::strncmp(setting, "write:", 6) == 0) {
        fault = fault_t::write;
        budget = std::strtoull(setting + 6, nullptr, 10);
    } else if (std::strncmp(setting, "short:", 6) == 0) {
        fault = fault_t::short_write;
        budget = std::strtoull(setting + 6, nullptr, 10);
    } else if (std::strcmp(setting, "close") == 0) {
        fault = fault_t::close;
    } else if (std::strcmp(setting, "rename") == 0) {
        fault = fault_t::rename;
    } else if (std::strncmp(setting, "interrupt:", 10) == 0) {
        fault = fault_t::interrupt;
        char* end = nullptr;
        budget = std::strtoull(setting + 10, &end, 10);
        if (end && *end == ':')
            interrupt_signal = std::atoi(end + 1);
    }
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Passes at most what is left of the budget to `call`, then fails with
// `error` once it is spent.
template <typename Call>
ssize_t within_budget(size_t size, int error, Call call)
{
    if (budget == 0) {
        errno = error;
        return -1;
    }
    ssize_t done = call(size < budget ? size : budget);
    if (done > 0)
        budget -= static_cast<size_t>(done);
    return done;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    if (fd > 2 && fault == fault_t::read)
        return within_budget(size, EIO, [&](size_t allowed) { return real(fd, buffer, allowed); });
    return real(fd, buffer, size);
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd > 2 && fault == fault_t::write)
        return within_budget(size, ENOSPC, [&](size_t allowed) { return real(fd, data, allowed); });
    if (fd > 2 && fault == fault_t::short_write)
        return real(fd, data, size < budget ? size : budget);
    if (fd > 2 && fault == fault_t::interrupt) {
        static bool sent = false;
        if (!sent && size >= budget) {
            sent = true;
            ssize_t done = real(fd, data, budget);
            kill(getpid(), interrupt_signal);  // to the process, as a terminal sends it
            // The signal's handler ends the process; without this wait a
            // writing thread could finish the whole pass first, and the test
            // would see a run that was never interrupted. A signal the
            // process ignores ends nothing: the writes go on at once.
            struct sigaction action;
            if (sigaction(interrupt_signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN)
                sleep(10);
            return done;
        }
        if (!sent)
            budget -= size;
    }
    return real(fd, data, size);
}

// The same budget, or the same short writes, for gathered writes: the
// pieces are put together and written through write() above. Fault tests
// only: the copy costs nothing that matters there.
extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count)
{
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (fd <= 2 || (fault != fault_t::write && fault != fault_t::short_write && fault != fault_t::interrupt))
        return real(fd, pieces, count);
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += pieces[i].iov_len;
    char* joined = static_cast<char*>(std::malloc(size ? size : 1));
    if (!joined) {
        errno = ENOMEM;
        return -1;
    }
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        std::memcpy(joined + at, pieces[i].iov_base, pieces[i].iov_len);
        at += pieces[i].iov_len;
    }
    ssize_t done = write(fd, joined, size);
    int saved = errno;
    std::free(joined);
    errno = saved;
    return done;
}

extern "C" int close(int fd)
{
    static auto real = next<int (*)(int)>("close");
    int result = real(fd);
    if (fd > 2 && fault == fault_t::close) {
        errno = EIO;
        return -1;
    }
    return result;
}

extern "C" int rename(const char* from, const char* to)
{
    static auto real = next<int (*)(const char*, const char*)>("rename");
    if (fault == fault_t::rename) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}
