// The benchmark's native build reports a processor without wider
// instructions, so that it runs the portable kernel, as WebAssembly does.
#include "numbers/cpu.h"

const cpu_features_t& cpu_features()
{
    static const cpu_features_t none{};
    return none;
}
