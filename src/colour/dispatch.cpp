// The dispatch table and its filling. KIV_Init fills it once, before the
// library counts as initialised; afterwards it is only read, so the
// conversions need no lock to use it.
#include "colour/dispatch_table.h"

#include "colour/directed_fast.h"
#include "common/vector_target.h"

namespace kiv::colour {
namespace {

constinit DispatchTable g_table;

// The per-depth views of g_table.
struct Views {
#define KIV_VIEW_MEMBER(B, T) DepthKernels<T> k##B;
    KIV_COLOUR_DEPTHS(KIV_VIEW_MEMBER)
#undef KIV_VIEW_MEMBER
};

constexpr Views ViewsOf(const DispatchTable& t) {
    Views v{};
#define KIV_VIEW_FILL(B, T)                                                                                  \
    v.k##B = DepthKernels<T>{t.WhiteBalance##B,     t.ColorMatrix##B,  t.Sharpen##B,                         \
                             t.BilinearInterior##B, t.DirectedBand##B, t.DenoiseBand##B,                     \
                             DirectedBandScalar<B, T>, DenoiseBandScalar<B, T>};
    KIV_COLOUR_DEPTHS(KIV_VIEW_FILL)
#undef KIV_VIEW_FILL
    return v;
}

constinit Views g_views = ViewsOf(DispatchTable{});

}  // namespace

const DispatchTable& Dispatch() { return g_table; }

template <int Bits>
const DepthKernels<SampleOf<Bits>>& DepthView() {
#define KIV_VIEW_PICK(B, T) if constexpr (Bits == B) return g_views.k##B; else
    KIV_COLOUR_DEPTHS(KIV_VIEW_PICK) static_assert(Bits < 0, "a depth outside KIV_COLOUR_DEPTHS");
#undef KIV_VIEW_PICK
}

#define KIV_VIEW_INSTANCE(B, T) template const DepthKernels<T>& DepthView<B>();
KIV_COLOUR_DEPTHS(KIV_VIEW_INSTANCE)
#undef KIV_VIEW_INSTANCE

void FillDispatchTable(os::ProcessorFeatures f) {
    DispatchTable t;
    t.cpuLevel = f.Has(os::kFeatureSse) ? kCpuLevelSse : kCpuLevelNone;
#if KIV_X86_64
    // The 128-bit white balance comes with SSE; the fused edge-directed
    // stages and the smoothing have 128-bit forms too.
    if (t.cpuLevel == kCpuLevelSse && f.Has(os::kFeatureSse2)) {
        t.WhiteBalance8 = WhiteBalance8Sse2;
        t.WhiteBalance12 = WhiteBalanceSse2<12>;
        t.WhiteBalance10 = WhiteBalanceSse2<10>;
        t.DirectedBand8 = DirectedBandSse2<8, uint8_t>;
        t.DirectedBand10 = DirectedBandSse2<10, uint16_t>;
        t.DirectedBand12 = DirectedBandSse2<12, uint16_t>;
        t.DenoiseBand8 = DenoiseBandSse2<8, uint8_t>;
        t.DenoiseBand10 = DenoiseBandSse2<10, uint16_t>;
        t.DenoiseBand12 = DenoiseBandSse2<12, uint16_t>;
    }
    // AVX2 brings wider lanes to all of those but the black-level cut.
    if (f.Has(os::kFeatureAvx2)) {
        t.Sharpen8 = SharpenAvx2<8, uint8_t>;
        t.Sharpen12 = SharpenAvx2<12, uint16_t>;
        t.Sharpen10 = SharpenAvx2<10, uint16_t>;
        if (t.cpuLevel == kCpuLevelSse) {
            t.WhiteBalance8 = WhiteBalance8Avx2;
            t.WhiteBalance12 = WhiteBalanceAvx2<12>;
            t.WhiteBalance10 = WhiteBalanceAvx2<10>;
        }
        t.ColorMatrix8 = ColorMatrixAvx2<8, uint8_t>;
        t.ColorMatrix10 = ColorMatrixAvx2<10, uint16_t>;
        t.ColorMatrix12 = ColorMatrixAvx2<12, uint16_t>;
        t.BilinearInterior8 = BilinearInteriorAvx2<8, uint8_t>;
        t.BilinearInterior10 = BilinearInteriorAvx2<10, uint16_t>;
        t.BilinearInterior12 = BilinearInteriorAvx2<12, uint16_t>;
        t.DirectedBand8 = DirectedBandAvx2<8, uint8_t>;
        t.DirectedBand10 = DirectedBandAvx2<10, uint16_t>;
        t.DirectedBand12 = DirectedBandAvx2<12, uint16_t>;
        t.DenoiseBand8 = DenoiseBandAvx2<8, uint8_t>;
        t.DenoiseBand10 = DenoiseBandAvx2<10, uint16_t>;
        t.DenoiseBand12 = DenoiseBandAvx2<12, uint16_t>;
    }
    // AVX-512 (BW, VBMI): 512-bit lanes for the edge-directed stages and the
    // smoothing.
    if (f.Has(os::kFeatureAvx512)) {
        t.DirectedBand8 = DirectedBandAvx512<8, uint8_t>;
        t.DirectedBand10 = DirectedBandAvx512<10, uint16_t>;
        t.DirectedBand12 = DirectedBandAvx512<12, uint16_t>;
        t.DenoiseBand8 = DenoiseBandAvx512<8, uint8_t>;
        t.DenoiseBand10 = DenoiseBandAvx512<10, uint16_t>;
        t.DenoiseBand12 = DenoiseBandAvx512<12, uint16_t>;
    }
#endif
    g_table = t;
    g_views = ViewsOf(t);
}

}  // namespace kiv::colour
