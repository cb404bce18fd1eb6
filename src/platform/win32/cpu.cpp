// Processor probe on Win32 compilers: the __cpuidex intrinsic, and XGETBV.
#include "platform/platform.h"

#include <intrin.h>

namespace kiv::os {

bool Cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) {
    int r[4];
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(subleaf));
    for (int i = 0; i < 4; ++i) regs[i] = static_cast<uint32_t>(r[i]);
    return true;
}

bool Xgetbv(uint32_t index, uint64_t* value) {
#if defined(_MSC_VER) && !defined(__clang__)
    *value = _xgetbv(index);
#else
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    *value = (uint64_t{hi} << 32) | lo;
#endif
    return true;
}

// A job object's CPU rate control is not read: the pool follows the
// processors the process may run on.
uint32_t CpuQuotaCores() { return 0; }

}  // namespace kiv::os
