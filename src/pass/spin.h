// Watching for a hand-over instead of sleeping through it, for the pass's
// threads where each has a CPU of its own: waking a sleeping thread costs
// tens of microseconds, about what mirroring or writing a chunk takes, so
// a pipeline whose threads sleep at every hand-over runs at half speed.
#pragma once

#include <chrono>

namespace smd_internal {

inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until `ready()` or for about `microseconds`, whichever comes first.
// True when ready. A caller that gets false sleeps as it would have.
template <class Ready>
bool spin_until(int microseconds, Ready ready)
{
    if (microseconds <= 0)
        return false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    for (unsigned spins = 1;; ++spins) {
        if (ready())
            return true;
        spin_pause();
        if (spins % 64 == 0 && std::chrono::steady_clock::now() > give_up)
            return false;
    }
}

}  // namespace smd_internal
