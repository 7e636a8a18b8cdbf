// How many CPUs this process may run on: what sizes the worker pools.
#pragma once

// At least 1.
int usable_cpus();
