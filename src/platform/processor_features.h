// The instruction-set extensions this processor offers and the operating
// system has enabled, probed once through the platform's CPUID and XGETBV.
// Kernels with vector tiers ask this, never the processor directly.
#pragma once

namespace kiv::os {

struct ProcessorFeatures {
    bool sse = false;
    bool sse2 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;  // only when the system also saves the YMM registers
    // AVX-512 foundation with its byte-and-word instructions, and the byte
    // permutes (VBMI); only when the system also saves the mask and ZMM
    // registers.
    bool avx512bw = false;
    bool avx512vbmi = false;
};

const ProcessorFeatures& Features();

}  // namespace kiv::os
