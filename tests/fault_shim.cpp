// A preloaded library for the command-line tests: makes the tool's file
// I/O fail the way a failing disk or network drive does, as told by
// SMD_FAULT: "read:N" (reads fail with EIO after N bytes), "write:N"
// (writes fail with ENOSPC after N bytes) or "close" (closing fails with
// EIO). Only descriptors above 2 are touched, so messages still print.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

enum class fault_t { none, read, write, close };

fault_t fault = fault_t::none;
size_t budget = 0;  // bytes that still pass

__attribute__((constructor)) void configure()
{
    const char* spec = std::getenv("SMD_FAULT");
    if (!spec)
        return;
    if (std::strncmp(spec, "read:", 5) == 0) {
        fault = fault_t::read;
        budget = std::strtoull(spec + 5, nullptr, 10);
    } else if (std::strncmp(spec, "write:", 6) == 0) {
        fault = fault_t::write;
        budget = std::strtoull(spec + 6, nullptr, 10);
    } else if (std::strcmp(spec, "close") == 0) {
        fault = fault_t::close;
    }
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    if (fd > 2 && fault == fault_t::read) {
        if (budget == 0) {
            errno = EIO;
            return -1;
        }
        size = size < budget ? size : budget;
        ssize_t got = real(fd, buffer, size);
        if (got > 0)
            budget -= static_cast<size_t>(got);
        return got;
    }
    return real(fd, buffer, size);
}

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fd > 2 && fault == fault_t::write) {
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        size = size < budget ? size : budget;
        ssize_t put = real(fd, data, size);
        if (put > 0)
            budget -= static_cast<size_t>(put);
        return put;
    }
    return real(fd, data, size);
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
