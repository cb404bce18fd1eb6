// The processor probe, on the platform's CPUID and XGETBV.
#include "platform/processor_features.h"

#include "platform/platform.h"

namespace kiv::os {

ProcessorFeatures ProbeProcessor() {
    ProcessorFeatures f;
    uint32_t r[4];
    // The highest leaf is compared as a signed value: a processor that
    // reports a negative one has no leaf 1.
    if (!Cpuid(0, 0, r) || static_cast<int32_t>(r[0]) < 1) return f;
    const uint32_t maxLeaf = r[0];
    Cpuid(1, 0, r);
    const uint32_t ecx = r[2], edx = r[3];
    const auto set = [&](bool on, uint32_t bit) { f.bits |= on ? bit : 0u; };
    set((edx >> 25) & 1, kFeatureSse);
    set((edx >> 26) & 1, kFeatureSse2);
    set((ecx >> 9) & 1, kFeatureSsse3);
    set((ecx >> 19) & 1, kFeatureSse41);
    const bool osxsave = (ecx >> 27) & 1, avx = (ecx >> 28) & 1;
    uint64_t xcr0 = 0;
    const bool ymmSaved = osxsave && avx && Xgetbv(0, &xcr0) && (xcr0 & 0x6) == 0x6;
    if (ymmSaved && static_cast<int32_t>(maxLeaf) >= 7) {
        Cpuid(7, 0, r);
        set((r[1] >> 5) & 1, kFeatureAvx2);
    }
    return f;
}

}  // namespace kiv::os
