// How many CPUs this process may run on, not the machine's: what sizes the
// thread pools. A process pinned to one core (taskset, a container's
// cpuset) or held to a CPU quota gains nothing from more threads than
// that, and loses to their switching. cpus_posix.cpp and cpus_windows.cpp
// find it out.
#pragma once

namespace smd_internal {

// At least 1.
int usable_cpus();

}  // namespace smd_internal
