// The tiers of this processor, from the probe.
#include "support/feature_tiers.h"

namespace kiv::test {

std::vector<os::FeatureTier> FeatureTiers() {
    const os::ProcessorFeatures probed = os::ProbeProcessor();
    std::vector<os::FeatureTier> tiers;
    for (const os::FeatureTier& t : os::kFeatureTiers) {
        if (probed.Has(t.mask)) tiers.push_back(t);
    }
    return tiers;
}

}  // namespace kiv::test
