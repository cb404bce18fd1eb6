// The feature tiers a test runs the kernel tables under: those of
// os::kFeatureTiers that this processor has, and a scope that fills the
// tables under one of them.
#pragma once

#include <vector>

#include "kernel_tables.h"

namespace kiv::test {

// Every tier of this processor, the scalar one first.
std::vector<os::FeatureTier> FeatureTiers();

// Fills the kernel tables under a mask for the life of the object, and
// refills them without one afterwards, as KIV_Init leaves them.
class ScopedFeatureMask {
public:
    explicit ScopedFeatureMask(uint32_t mask) { SetTestFeatureMask(mask); }
    ~ScopedFeatureMask() { SetTestFeatureMask(os::kAllFeatures); }
    ScopedFeatureMask(const ScopedFeatureMask&) = delete;
    ScopedFeatureMask& operator=(const ScopedFeatureMask&) = delete;
};

}  // namespace kiv::test
