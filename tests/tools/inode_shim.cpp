// A preloaded library for the command-line tests: with SMD_SHARED_INODE set,
// every regular file appears to have that inode number, on a device of its
// own (numbered after its real inode). Two different files then look like a
// pair on two file systems that happen to share an inode number, while one
// file under two names is still one file.
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

template <typename Stat>
int disguise(int result, Stat* status)
{
    static const char* setting = std::getenv("SMD_SHARED_INODE");
    if (result == 0 && setting && S_ISREG(status->st_mode)) {
        status->st_dev = static_cast<dev_t>(status->st_ino);
        status->st_ino = static_cast<ino_t>(std::strtoull(setting, nullptr, 10));
    }
    return result;
}

}  // namespace

extern "C" int stat(const char* path, struct stat* status)
{
    static auto real = next<int (*)(const char*, struct stat*)>("stat");
    return disguise(real(path, status), status);
}

extern "C" int lstat(const char* path, struct stat* status)
{
    static auto real = next<int (*)(const char*, struct stat*)>("lstat");
    return disguise(real(path, status), status);
}

extern "C" int fstat(int fd, struct stat* status)
{
    static auto real = next<int (*)(int, struct stat*)>("fstat");
    return disguise(real(fd, status), status);
}

extern "C" int fstatat(int folder, const char* path, struct stat* status, int flags)
{
    static auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return disguise(real(folder, path, status, flags), status);
}
