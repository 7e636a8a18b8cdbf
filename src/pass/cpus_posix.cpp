// The CPUs this process may run on, for POSIX systems: on Linux its
// affinity and its cgroup's quota, elsewhere the machine's.
#include "pass/cpus.h"

#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <cstring>
#endif

namespace smd_internal {

namespace {

int machine_cpus()
{
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 0;
}

#if defined(__linux__)

int affinity_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    // More CPUs than a cpu_set_t holds.
    for (size_t count = 2 * CPU_SETSIZE; count <= 64 * CPU_SETSIZE; count *= 2) {
        cpu_set_t* big = CPU_ALLOC(count);
        if (!big)
            return 0;
        size_t size = CPU_ALLOC_SIZE(count);
        int cpus = sched_getaffinity(0, size, big) == 0 ? CPU_COUNT_S(size, big) : 0;
        CPU_FREE(big);
        if (cpus > 0)
            return cpus;
    }
    return 0;
}

// The whole CPUs of a cgroup v2 quota ("QUOTA PERIOD" in cpu.max of the
// process's own group), rounded up; 0 when there is none or it cannot be
// read.
int quota_cpus()
{
    char group[512] = {};
    FILE* file = std::fopen("/proc/self/cgroup", "r");
    if (!file)
        return 0;
    // The unified hierarchy's line is "0::/PATH".
    bool found = false;
    while (std::fgets(group, sizeof group, file)) {
        if (std::strncmp(group, "0::", 3) == 0) {
            found = true;
            break;
        }
    }
    std::fclose(file);
    if (!found)
        return 0;
    group[std::strcspn(group, "\n")] = '\0';
    char path[600];
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/cpu.max", group + 3);
    file = std::fopen(path, "r");
    if (!file)
        return 0;
    long long quota = 0, period = 0;
    int fields = std::fscanf(file, "%lld %lld", &quota, &period);
    std::fclose(file);
    if (fields != 2 || quota <= 0 || period <= 0)
        return 0;  // "max": no quota
    return static_cast<int>((quota + period - 1) / period);
}

#endif

}  // namespace

int usable_cpus()
{
    int cpus = 0;
#if defined(__linux__)
    cpus = affinity_cpus();
    int quota = quota_cpus();
    if (quota > 0 && (cpus == 0 || quota < cpus))
        cpus = quota;
#endif
    if (cpus == 0)
        cpus = machine_cpus();
    return cpus > 0 ? cpus : 1;
}

void spread_over_cpus(std::thread* threads, int count)
{
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (count <= 0 || sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) > count + 1)
        return;
    int own = sched_getcpu();
    int cpu = -1;
    for (int i = 0; i < count; ++i) {
        do
            ++cpu;
        while (cpu < CPU_SETSIZE && (!CPU_ISSET(cpu, &allowed) || cpu == own));
        if (cpu >= CPU_SETSIZE)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        (void)pthread_setaffinity_np(threads[i].native_handle(), sizeof one, &one);
    }
#else
    (void)threads;
    (void)count;
#endif
}

}  // namespace smd_internal
