// Filling every kernel table from the processor probe, under the test mask.
#include "kernel_tables.h"

#include "colour/dispatch_table.h"
#include "common/colour_exchange.h"
#include "common/justify_shift.h"
#include "stream/enhance_kernels.h"
#include "stream/packing.h"

namespace kiv {
namespace {

uint32_t g_mask = os::kAllFeatures;
os::ProcessorFeatures g_filled;

}  // namespace

void FillKernelTables() {
    // The mask can only withhold features: probe bits 0111 under mask 1011 give 0011, so a kernel
    // the processor cannot run is not enabled by it.
    const os::ProcessorFeatures f{os::ProbeProcessor().bits & g_mask};
#define KIV_FILL_TABLE(Type, inUse, fill, slots) fill(f);
    KIV_KERNEL_TABLES(KIV_FILL_TABLE)
#undef KIV_FILL_TABLE
    g_filled = f;
}

os::ProcessorFeatures KernelTableFeatures() { return g_filled; }

void SetTestFeatureMask(uint32_t mask) {
    g_mask = mask;
    FillKernelTables();
}

const char* KernelTableTier() {
    const char* name = "scalar";
    for (const os::FeatureTier& t : os::kFeatureTiers) {
        // The loop runs on and the last match wins, so the result is the widest tier only while
        // kFeatureTiers is ordered narrowest first.
        if (g_filled.Has(t.mask)) name = t.name;
    }
    return name;
}

}  // namespace kiv
