// The processor probe: the one place that asks the processor which
// instruction-set extensions it offers (CPUID, with XGETBV for whether the
// system saves the wider registers). KIV_Init probes once and fills every
// kernel table from the result; kernels and their callers never ask the
// processor themselves.
#pragma once

#include <cstdint>

namespace kiv::os {

// One bit per extension that some kernel has a variant for.
enum Feature : uint32_t {
    kFeatureSse = 1u << 0,    // CPUID.1:EDX bit 25
    kFeatureSse2 = 1u << 1,   // CPUID.1:EDX bit 26
    kFeatureSsse3 = 1u << 2,  // CPUID.1:ECX bit 9
    kFeatureSse41 = 1u << 3,  // CPUID.1:ECX bit 19
    kFeatureAvx2 = 1u << 4,   // CPUID.7:EBX bit 5, with the system saving the YMM registers
};

inline constexpr uint32_t kAllFeatures = kFeatureSse | kFeatureSse2 | kFeatureSsse3 | kFeatureSse41 | kFeatureAvx2;

// The tiers of x86 processors, each the features of the one before and the
// next ones that real processors have together. Tests and benchmarks run the
// kernels tier by tier, by these names.
struct FeatureTier {
    const char* name;
    uint32_t mask;
};
inline constexpr FeatureTier kFeatureTiers[] = {
    {"scalar", 0},
    {"sse2", kFeatureSse | kFeatureSse2},
    {"ssse3", kFeatureSse | kFeatureSse2 | kFeatureSsse3},
    {"sse4.1", kFeatureSse | kFeatureSse2 | kFeatureSsse3 | kFeatureSse41},
    {"avx2", kAllFeatures},
};

// A set of features: what the processor offers, or the part of it that a
// kernel table was filled from.
struct ProcessorFeatures {
    uint32_t bits = 0;
    // True when every feature in f is in the set.
    constexpr bool Has(uint32_t f) const { return (bits & f) == f; }
};

// Executes the probe. Processors other than x86 offer none of the features.
ProcessorFeatures ProbeProcessor();

}  // namespace kiv::os
