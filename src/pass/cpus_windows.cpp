// The CPUs this process may run on, for Windows: its affinity mask.
#include "pass/cpus.h"

#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace smd_internal {

int usable_cpus()
{
    int cpus = 0;
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process != 0; process &= process - 1)
            ++cpus;
    if (cpus == 0)
        cpus = static_cast<int>(std::thread::hardware_concurrency());
    return cpus > 0 ? cpus : 1;
}

// Windows gives each new thread an ideal processor of its own, in turn.
void spread_over_cpus(std::thread*, int) {}

}  // namespace smd_internal
