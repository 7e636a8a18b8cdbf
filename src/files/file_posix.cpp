// The system calls of the pass on files, for POSIX systems: plain
// descriptors, no line-end translation, every call checked.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <thread>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/vfs.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "files/file_system.h"
#include "pass/cpus.h"

namespace smd_internal {

namespace {

int descriptor(const sys_file_t& file) { return static_cast<int>(file.handle); }

// Keeps the first failure's errno in `file` and returns -1.
int failed(sys_file_t* file)
{
    if (file->error_number == 0)
        file->error_number = errno;
    return -1;
}

sys_identity_t identity_of(const struct stat& status)
{
    sys_identity_t identity;
    identity.volume = static_cast<uint64_t>(status.st_dev);
    identity.id[0] = static_cast<uint64_t>(status.st_ino);
    identity.kind = S_ISREG(status.st_mode)   ? sys_kind_t::regular
                    : S_ISDIR(status.st_mode) ? sys_kind_t::folder
                    : S_ISCHR(status.st_mode) ? sys_kind_t::character_device
                                              : sys_kind_t::other;
    identity.links = static_cast<uint64_t>(status.st_nlink);
    identity.size = static_cast<uint64_t>(status.st_size);
    identity.modified = static_cast<int64_t>(status.st_mtime);
    return identity;
}

// A folder whose entries are open descriptors or other processes' files:
// /proc/self/fd, /dev/fd. Files reached through it are held open elsewhere.
bool is_descriptor_folder(const std::string& folder)
{
#if defined(__linux__)
    struct statfs status;
    constexpr long proc_magic = 0x9fa0;  // PROC_SUPER_MAGIC
    if (::statfs(folder.c_str(), &status) == 0 && status.f_type == proc_magic)
        return true;
#endif
    return folder == "/dev/fd" || folder.starts_with("/dev/fd/");
}

// The target of the symbolic link `path`, or false.
bool read_link(const std::string& path, std::string* target)
{
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t size = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (size < 0)
            return false;
        if (static_cast<size_t>(size) < buffer.size()) {
            buffer.resize(static_cast<size_t>(size));
            *target = std::move(buffer);
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Whether the process may put another file in the place of the entry
// `status` of `folder`: in a sticky folder (/tmp) only the owners of the
// entry or of the folder may.
bool may_replace(const std::string& folder, const struct stat& status)
{
    struct stat folder_status;
    if (::stat(folder.c_str(), &folder_status) != 0)
        return false;
    if (!(folder_status.st_mode & S_ISVTX))
        return true;
    uid_t user = ::geteuid();
    return user == 0 || status.st_uid == user || folder_status.st_uid == user;
}

// Follows the links of `path` one by one, so that a descriptor path is seen
// for what it is before the kernel turns it into the file behind it.
void examine(const char* path, sys_output_facts_t* facts)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        size_t slash = current.rfind('/');
        std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
        if (name.empty() || name == "." || name == "..")
            return;  // a folder
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : current.substr(0, slash);
        char* real = ::realpath(folder.c_str(), nullptr);
        if (!real)
            return;
        folder = real;
        std::free(real);
        if (is_descriptor_folder(folder)) {
            facts->descriptor = true;
            return;
        }
        std::string joined = (folder == "/" ? "/" : folder + "/") + name;
        struct stat status;
        if (::lstat(joined.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                facts->resolved = true;
                facts->final_path = std::move(joined);
            }
            return;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string target;
            if (!read_link(joined, &target) || target.empty())
                return;
            current = target[0] == '/' ? target : folder + "/" + target;
            continue;
        }
        facts->resolved = true;
        facts->exists = true;
        facts->identity = identity_of(status);
        if (::faccessat(AT_FDCWD, joined.c_str(), W_OK, AT_EACCESS) != 0)
            facts->write_error = errno;
        facts->replaceable = may_replace(folder, status);
        facts->keep = {static_cast<uint32_t>(status.st_mode & 07777), static_cast<uint32_t>(status.st_uid),
                       static_cast<uint32_t>(status.st_gid)};
        facts->final_path = std::move(joined);
        return;
    }
}

}  // namespace

int sys_identify_path(const char* path, sys_identity_t* identity)
{
    struct stat status;
    if (::stat(path, &status) != 0)
        return errno;
    *identity = identity_of(status);
    return 0;
}

int sys_identify(const sys_file_t& file, sys_identity_t* identity)
{
    struct stat status;
    if (::fstat(descriptor(file), &status) != 0)
        return errno;
    *identity = identity_of(status);
    return 0;
}

int sys_identify_standard_output(sys_identity_t* identity)
{
    return sys_identify({STDOUT_FILENO, 0}, identity);
}

int sys_open_input(const char* path, sys_file_t* file)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    *file = {fd, 0};
    return 0;
}

ptrdiff_t sys_read(void* context, char* buffer, size_t capacity)
{
    auto* file = static_cast<sys_file_t*>(context);
    for (;;) {
        ssize_t got = ::read(descriptor(*file), buffer, capacity);
        if (got >= 0)
            return got;
        if (errno != EINTR)
            return failed(file);
    }
}

namespace {

// Runs `work` on a short-lived thread of its own, which the process need
// not wait for; interrupts stay with the pass's threads. False when no
// thread could start.
template <class Work>
bool run_detached(Work work)
{
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    bool started = true;
    try {
        std::thread(work).detach();
    } catch (...) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

// Linux allocates a file's delayed blocks when a rename replaces another file
// with it, all on the renaming thread. Starting writeback of what is already
// written, on a short-lived thread of its own, lets the allocation overlap
// the pass rather than follow it. Small files never reach one step and so
// pay nothing.
constexpr uint64_t writeback_step = 8u << 20;

void start_writeback(sys_file_t* file)
{
#if defined(__linux__)
    if (!file->early_writeback || file->written - file->written_back < writeback_step)
        return;
    uint64_t end = file->written & ~(writeback_step - 1);
    off_t offset = static_cast<off_t>(file->written_back);
    off_t length = static_cast<off_t>(end - file->written_back);
    file->written_back = end;
    // Its own descriptor, so the file may be closed before the thread ends.
    int copy = ::fcntl(descriptor(*file), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    // Advice only: a failure leaves the data to be written back later.
    if (!run_detached([copy, offset, length] {
            (void)::sync_file_range(copy, offset, length, SYNC_FILE_RANGE_WRITE);
            ::close(copy);
        }))
        ::close(copy);
#else
    (void)file;
#endif
}

}  // namespace

namespace {

// Writes `first` then `second` whole, in one call where the system takes
// them so.
int write_both(sys_file_t* file, const char* first, size_t first_size, const char* second, size_t second_size)
{
    file->written += first_size + second_size;
    while (first_size + second_size > 0) {
        iovec pieces[2] = {{const_cast<char*>(first), first_size}, {const_cast<char*>(second), second_size}};
        ssize_t put = first_size > 0 ? ::writev(descriptor(*file), pieces, 2)
                                     : ::write(descriptor(*file), second, second_size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return failed(file);
        }
        size_t from_first = std::min(first_size, static_cast<size_t>(put));
        first += from_first;
        first_size -= from_first;
        second += static_cast<size_t>(put) - from_first;
        second_size -= static_cast<size_t>(put) - from_first;
    }
    start_writeback(file);
    return 0;
}

// Linux's page cache takes large blocks of memory for a write that starts
// and ends on their boundaries, and small pages for one that does not:
// 84 MB written in whole blocks of 256 KiB took about a third less time
// than in the pass's chunks as they come (about 217 KB each). The bytes
// past the last whole block wait for the next write (a copy of half a
// block, on average, per write).
constexpr size_t whole_block = 256 * 1024;

}  // namespace

int sys_write(void* context, const char* data, size_t size)
{
    auto* file = static_cast<sys_file_t*>(context);
    if (!file->whole_blocks)
        return write_both(file, nullptr, 0, data, size);
    if (!file->held) {
        file->held = static_cast<char*>(std::malloc(whole_block));
        if (!file->held) {
            file->whole_blocks = false;  // no room to hold: as they come
            return write_both(file, nullptr, 0, data, size);
        }
    }
    size_t total = file->held_size + size;
    size_t now = total / whole_block * whole_block;
    if (now > 0) {
        size_t from_data = now - file->held_size;
        if (write_both(file, file->held, file->held_size, data, from_data) != 0)
            return -1;
        data += from_data;
        size -= from_data;
        file->held_size = 0;
    }
    std::memcpy(file->held + file->held_size, data, size);
    file->held_size += size;
    return 0;
}

int sys_flush(sys_file_t* file)
{
    size_t size = file->held_size;
    file->held_size = 0;
    return size == 0 ? 0 : write_both(file, nullptr, 0, file->held, size);
}

int sys_close(void* context)
{
    auto* file = static_cast<sys_file_t*>(context);
    std::free(file->held);
    file->held = nullptr;
    file->held_size = 0;
    if (file->handle < 0)
        return 0;
    int fd = descriptor(*file);
    file->handle = -1;
    // After a failed close the descriptor is gone; retrying could close
    // another file's.
    return ::close(fd) == 0 ? 0 : failed(file);
}

void sys_examine_output(const char* path, sys_output_facts_t* facts) { examine(path, facts); }

int sys_open_in_place(const char* path, sys_file_t* file)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    *file = {fd, 0};
    return 0;
}

int sys_truncate(sys_file_t* file) { return ::ftruncate(descriptor(*file), 0) == 0 ? 0 : errno; }

int sys_create_exclusive(const std::string& path, bool replaces, sys_file_t* file)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replaces ? 0600 : 0666);
    if (fd < 0)
        return errno;
    *file = {fd, 0};
    file->early_writeback = replaces;
    file->whole_blocks = true;
    return 0;
}

uint64_t sys_process_id() { return static_cast<uint64_t>(::getpid()); }

bool sys_is_separator(char c) { return c == '/'; }

size_t sys_path_prefix(const std::string&, std::string* root)
{
    root->clear();
    return 0;
}

int sys_compare_names(const std::string& a, const std::string& b) { return a.compare(b); }

void sys_keep_freed_memory()
{
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

int sys_keep(sys_file_t* file, const sys_keep_t& keep)
{
    int fd = descriptor(*file);
    // Who may not give the file away may still give it one of their groups.
    if (::fchown(fd, static_cast<uid_t>(keep.owner), static_cast<gid_t>(keep.group)) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(keep.group));
    // After the owner: a change of owner clears the set-user-ID bit.
    if (::fchmod(fd, static_cast<mode_t>(keep.mode)) == 0)
        return 0;
    failed(file);
    return file->error_number;
}

namespace {

#if defined(__linux__)
// The page cache's counts for a file (cachestat, Linux 6.5 and later; the
// C library has no call for it yet).
struct cache_counts_t {
    uint64_t cached, dirty, writeback, evicted, recently_evicted;
};

bool count_cached(int fd, cache_counts_t* counts)
{
#if defined(SYS_cachestat)
    constexpr long cachestat_call = SYS_cachestat;
#elif defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || defined(__riscv) || \
    defined(__powerpc__) || defined(__s390__) || defined(__loongarch__)
    constexpr long cachestat_call = 451;  // its number in these architectures' tables
#else
    constexpr long cachestat_call = -1;
#endif
    struct {
        uint64_t offset, length;  // length 0: to the end
    } range = {0, 0};
    return cachestat_call >= 0 && ::syscall(cachestat_call, fd, &range, counts, 0) == 0;
}
#endif

}  // namespace

void sys_forget_cached(const std::string& path, const sys_identity_t& identity)
{
#if defined(__linux__)
    // Freeing a large file's cached pages is most of what the rename that
    // replaces it costs; dropping them first lets that overlap the pass.
    constexpr uint64_t worth_it = 8u << 20;
    if (identity.kind != sys_kind_t::regular || identity.size < worth_it)
        return;
    // On one CPU its thread would only take the time the rename saves.
    if (usable_cpus() < 2)
        return;
    // Not blocking, and checked to be the file examined: another file may
    // have been put there since.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    sys_identity_t now;
    if (sys_identify({fd, 0}, &now) != 0 || !sys_same_file(now, identity) || now.kind != sys_kind_t::regular ||
        !run_detached([fd] {
            // The work must not take time from the pass: where CPUs are
            // few, it would run beside the pass's threads and slow them
            // (on two CPUs, the reads of the input waited for it). At the
            // lowest priority it runs only while a CPU is idle, and what
            // it has not done by the rename the rename does itself.
            // The yield hands the CPU back at once, not at the next tick.
            sched_param none{};
            if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none) == 0)
                (void)::sched_yield();
            // Dropping pages first writes back the dirty ones: work for a
            // file about to go, so only a file that is nearly all clean
            // (where the count can be had) is advised.
            cache_counts_t counts;
            if (count_cached(fd, &counts) && counts.cached >= (worth_it >> 12) && counts.dirty < counts.cached / 16)
                (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }))
        ::close(fd);
#else
    (void)path;
    (void)identity;
#endif
}

int sys_replace(const std::string& temporary_path, const std::string& final_path, bool)
{
    return ::rename(temporary_path.c_str(), final_path.c_str()) == 0 ? 0 : errno;
}

int sys_remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

namespace {

constexpr int interrupts[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

unsigned sys_hold_interrupts()
{
    sigset_t hold, before;
    sigemptyset(&hold);
    for (int signal_number : interrupts)
        sigaddset(&hold, signal_number);
    if (::pthread_sigmask(SIG_BLOCK, &hold, &before) != 0)
        return ~0u;
    unsigned held = 0;
    for (unsigned i = 0; i < std::size(interrupts); ++i)
        held |= sigismember(&before, interrupts[i]) == 1 ? 1u << i : 0;
    return held;
}

void sys_release_interrupts(unsigned held_before)
{
    sigset_t release;
    sigemptyset(&release);
    for (unsigned i = 0; i < std::size(interrupts); ++i)
        if (!(held_before & 1u << i))
            sigaddset(&release, interrupts[i]);
    ::pthread_sigmask(SIG_UNBLOCK, &release, nullptr);
}

int sys_current_folder(std::string* path)
{
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer))
        return errno;
    *path = buffer;
    return 0;
}

int sys_list_folder(const std::string& path, std::vector<sys_folder_entry_t>* entries)
{
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return errno;
    while (const dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string full = (path.empty() || path.back() == '/' ? path : path + "/") + name;
        struct stat status;
        sys_folder_entry_t found{name};
        found.link = ::lstat(full.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        found.folder = ::stat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        entries->push_back(std::move(found));
    }
    ::closedir(folder);
    return 0;
}

std::string sys_name_key(const std::string& name) { return name; }

bool sys_programs_expand_wildcards() { return false; }

int sys_make_folder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return 0;
    int error_number = errno;
    struct stat status;
    if (error_number == EEXIST && ::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    return error_number;
}

}  // namespace smd_internal
