// How many CPUs this process may run on: what sizes the worker pools.
#pragma once

namespace smd_internal {

// At least 1.
int usable_cpus();

}  // namespace smd_internal
