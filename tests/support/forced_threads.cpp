// Linked into the test builds only (never into the installed tool or the
// library): every pass on files in the process takes the tuning named by
// SMD_FORCED_THREADS, 1 for threads_always, 0 for threads_never, set before
// main starts.
#include "forced_tuning.h"

namespace {

[[maybe_unused]] const bool forced = [] {
    smd_internal::file_tuning() = SMD_FORCED_THREADS ? threads_always : threads_never;
    return true;
}();

}  // namespace
