// The dispatch table and its filling. KIV_Init fills it once, before the
// library counts as initialised; afterwards it is only read, so the
// conversions need no lock to use it.
#include "colour/dispatch_table.h"

#include "colour/directed_fast.h"
#include "common/vector_target.h"

namespace kiv::colour {
namespace {

constinit DispatchTable g_table;

}  // namespace

const DispatchTable& Dispatch() { return g_table; }

void FillDispatchTable(os::ProcessorFeatures f) {
    DispatchTable t;
    t.cpuLevel = f.Has(os::kFeatureSse) ? kCpuLevelSse : kCpuLevelNone;
#if KIV_X86_64
    // The 128-bit white balance of 10 and 12 bits comes with SSE (the 8-bit
    // slot stays scalar); the fused edge-directed stages and the smoothing
    // have 128-bit forms too.
    if (t.cpuLevel == kCpuLevelSse && f.Has(os::kFeatureSse2)) {
        t.WhiteBalance12 = WhiteBalanceSse2<12>;
        t.WhiteBalance10 = WhiteBalanceSse2<10>;
        t.DemosaicDirected8 = DemosaicDirectedSse2<8, uint8_t>;
        t.DemosaicDirected10 = DemosaicDirectedSse2<10, uint16_t>;
        t.DemosaicDirected12 = DemosaicDirectedSse2<12, uint16_t>;
        t.CopyDenoise8 = CopyDenoiseSse2<8, uint8_t>;
        t.CopyDenoise10 = CopyDenoiseSse2<10, uint16_t>;
        t.CopyDenoise12 = CopyDenoiseSse2<12, uint16_t>;
    }
    // AVX2 brings wider lanes to all of those but the black-level cut and the
    // 8-bit white balance.
    if (f.Has(os::kFeatureAvx2)) {
        t.Sharpen8 = SharpenAvx2<8, uint8_t>;
        t.Sharpen12 = SharpenAvx2<12, uint16_t>;
        t.Sharpen10 = SharpenAvx2<10, uint16_t>;
        if (t.cpuLevel == kCpuLevelSse) {
            t.WhiteBalance12 = WhiteBalanceAvx2<12>;
            t.WhiteBalance10 = WhiteBalanceAvx2<10>;
        }
        t.ColorMatrix8 = ColorMatrixAvx2<8, uint8_t>;
        t.ColorMatrix10 = ColorMatrixAvx2<10, uint16_t>;
        t.ColorMatrix12 = ColorMatrixAvx2<12, uint16_t>;
        t.BilinearInterior8 = BilinearInteriorAvx2<8, uint8_t>;
        t.BilinearInterior10 = BilinearInteriorAvx2<10, uint16_t>;
        t.BilinearInterior12 = BilinearInteriorAvx2<12, uint16_t>;
        t.DemosaicDirected8 = DemosaicDirectedAvx2<8, uint8_t>;
        t.DemosaicDirected10 = DemosaicDirectedAvx2<10, uint16_t>;
        t.DemosaicDirected12 = DemosaicDirectedAvx2<12, uint16_t>;
        t.CopyDenoise8 = CopyDenoiseAvx2<8, uint8_t>;
        t.CopyDenoise10 = CopyDenoiseAvx2<10, uint16_t>;
        t.CopyDenoise12 = CopyDenoiseAvx2<12, uint16_t>;
    }
#endif
    g_table = t;
}

}  // namespace kiv::colour
