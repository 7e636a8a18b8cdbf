/*
 * Gives the hardware thread count, with a fallback.
 */
#include "cpus.h"

#include <thread>

int usable_cpus()
{
    // 0 here means the count is unknown, so 1 is returned.
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}
