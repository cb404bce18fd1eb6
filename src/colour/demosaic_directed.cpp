// The edge-directed stages run one after another, and the entries that
// take the dispatch table's fused vector path first.
#include "colour/demosaic_directed.h"

#include "colour/chroma_at_chroma.h"
#include "colour/chroma_at_green.h"
#include "colour/directed_green.h"
#include "colour/dispatch_table.h"

namespace kiv::colour {
namespace {

// The kernels of one bit depth, by layout and phase.
template <class T>
struct StageSet {
    // No order parameter: green is the middle sample in both B, G, R and R, G, B, so stage 1
    // stores it alike for either order.
    void (*greenColourFirst)(T*, const T*, uint32_t, uint32_t);
    void (*greenGreenFirst)(T*, const T*, uint32_t, uint32_t);
    // Indexed directly by the phase number, so the slots must stay in the order RGGB, BGGR, GRBG,
    // GBRG.
    void (*chromaAtGreen[4])(T*, const T*, uint32_t, uint32_t, uint32_t);  // by phase; BGGR unused
    // Stage 3 gets no mosaic pointer because it works in place on dst; its last argument is the
    // phase.
    void (*chromaColourFirst)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*chromaGreenFirst)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
};

// Filled by position. The 10-bit and 12-bit kernels share their types, so a kernel put in the
// wrong set or a swapped pair would still compile.
constexpr StageSet<uint8_t> kStages8 = {
    DirectedGreenColorFirst8, DirectedGreenGreenFirst8,
    {ChromaAtGreenRGGB8, nullptr, ChromaAtGreenGRBG8, ChromaAtGreenGBRG8},
    ChromaAtChromaColorFirst8, ChromaAtChromaGreenFirst8,
};
constexpr StageSet<uint16_t> kStages10 = {
    DirectedGreenColorFirst10, DirectedGreenGreenFirst10,
    {ChromaAtGreenRGGB10, nullptr, ChromaAtGreenGRBG10, ChromaAtGreenGBRG10},
    ChromaAtChromaColorFirst10, ChromaAtChromaGreenFirst10,
};
constexpr StageSet<uint16_t> kStages12 = {
    DirectedGreenColorFirst12, DirectedGreenGreenFirst12,
    {ChromaAtGreenRGGB12, nullptr, ChromaAtGreenGRBG12, ChromaAtGreenGBRG12},
    ChromaAtChromaColorFirst12, ChromaAtChromaGreenFirst12,
};

// Each stage finishes on the whole image before the next starts: stage 2
// reads the greens of the rows around each site, stage 3 the greens and
// colours of stage 2.
template <class T>
void Run(const StageSet<T>& k, T* dst, const T* src, uint32_t w, uint32_t h, uint32_t order, uint32_t phase) {
    // Phase 1 and anything above 3 match neither branch, so dst stays untouched and the null slot
    // is never called.
    if (phase == 0) {
        k.greenColourFirst(dst, src, w, h);
        k.chromaAtGreen[0](dst, src, w, h, order);
        k.chromaColourFirst(dst, w, h, order, 0);
    } else if (phase == 2 || phase == 3) {
        k.greenGreenFirst(dst, src, w, h);
        // Phase 3, for example, picks ChromaAtGreenGBRG here and passes 3 on to stage 3, whose
        // green-first kernel serves both layouts.
        k.chromaAtGreen[phase](dst, src, w, h, order);
        k.chromaGreenFirst(dst, w, h, order, phase);
    }
}

// The sets differ in type, so the choice must be made with if constexpr: discarded branches take
// no part in deducing the return type. Any Bits other than 8 or 10 yields the 12-bit set.
template <int Bits>
constexpr const auto& StagesOf() {
    if constexpr (Bits == 8) return kStages8;
    else if constexpr (Bits == 10) return kStages10;
    else return kStages12;
}

}  // namespace

template <int Bits, class T>
bool DemosaicDirectedScalar(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Run(StagesOf<Bits>(), dst, src, width, height, order, phase);
    // True even for a phase that wrote nothing, so the result does not tell whether dst was
    // filled.
    return true;
}

// The template body is visible only in this source file, so other callers can link to just these
// three instances.
template bool DemosaicDirectedScalar<8, uint8_t>(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);
template bool DemosaicDirectedScalar<10, uint16_t>(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t);
template bool DemosaicDirectedScalar<12, uint16_t>(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t);

void DemosaicDirected8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order,
                       uint32_t phase) {
    // A false result runs all three stages from src over the whole image, so nothing the entry may
    // have written is relied on.
    if (!Dispatch().DemosaicDirected8(dst, src, width, height, order, phase))
        DemosaicDirectedScalar<8, uint8_t>(dst, src, width, height, order, phase);
}
void DemosaicDirected10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                        uint32_t phase) {
    if (!Dispatch().DemosaicDirected10(dst, src, width, height, order, phase))
        DemosaicDirectedScalar<10, uint16_t>(dst, src, width, height, order, phase);
}
void DemosaicDirected12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                        uint32_t phase) {
    if (!Dispatch().DemosaicDirected12(dst, src, width, height, order, phase))
        DemosaicDirectedScalar<12, uint16_t>(dst, src, width, height, order, phase);
}

}  // namespace kiv::colour
