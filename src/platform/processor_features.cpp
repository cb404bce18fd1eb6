#include "platform/processor_features.h"

#include <cstdint>

#include "platform/platform.h"

namespace kiv::os {
namespace {

ProcessorFeatures Probe() {
    ProcessorFeatures f;
    uint32_t r[4];
    if (!Cpuid(0, 0, r) || r[0] < 1) return f;
    const uint32_t maxLeaf = r[0];
    Cpuid(1, 0, r);
    const uint32_t ecx = r[2], edx = r[3];
    f.sse = (edx >> 25) & 1;
    f.sse2 = (edx >> 26) & 1;
    f.ssse3 = (ecx >> 9) & 1;
    f.sse41 = (ecx >> 19) & 1;
    const bool osxsave = (ecx >> 27) & 1, avx = (ecx >> 28) & 1;
    uint64_t xcr0 = 0;
    const bool ymmSaved = osxsave && avx && Xgetbv(0, &xcr0) && (xcr0 & 0x6) == 0x6;
    // XCR0 bits 5 to 7: the mask registers and both halves of the ZMM file.
    const bool zmmSaved = ymmSaved && (xcr0 & 0xE0) == 0xE0;
    if (ymmSaved && maxLeaf >= 7) {
        Cpuid(7, 0, r);
        f.avx2 = (r[1] >> 5) & 1;
        const bool avx512f = (r[1] >> 16) & 1, avx512bw = (r[1] >> 30) & 1;
        f.avx512bw = zmmSaved && avx512f && avx512bw;
        f.avx512vbmi = f.avx512bw && ((r[2] >> 1) & 1);
    }
    return f;
}

}  // namespace

const ProcessorFeatures& Features() {
    static const ProcessorFeatures features = Probe();
    return features;
}

}  // namespace kiv::os
