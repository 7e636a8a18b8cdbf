// How many CPUs this process may run on, not the machine's: what sizes the
// thread pools. A process pinned to one core (taskset, a container's
// cpuset) or held to a CPU quota gains nothing from more threads than
// that, and loses to their switching. cpus_posix.cpp and cpus_windows.cpp
// find it out.
#pragma once

#include <thread>

namespace smd_internal {

// At least 1.
int usable_cpus();

// Where the process may run on no more CPUs than the calling thread and
// `count` more threads, puts each of those on a CPU of its own, not the
// calling thread's: left to the system, a new thread that is woken often
// by the one that started it may share that one's CPU for many
// milliseconds while another CPU is idle.
void spread_over_cpus(std::thread* threads, int count);

}  // namespace smd_internal
