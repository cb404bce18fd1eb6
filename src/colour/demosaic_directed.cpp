// The edge-directed stages run one after another: the plain twin of the
// fused vector entries.
#include "colour/demosaic_directed.h"

#include "colour/chroma_at_chroma.h"
#include "colour/chroma_at_green.h"
#include "colour/directed_green.h"
#include "colour/conversions.h"

namespace kiv::colour {
namespace {

// The kernels of one bit depth, by layout and phase.
template <class T>
struct StageSet {
    void (*greenColourFirst)(T*, const T*, uint32_t, uint32_t);
    void (*greenGreenFirst)(T*, const T*, uint32_t, uint32_t);
    void (*chromaAtGreen[4])(T*, const T*, uint32_t, uint32_t, uint32_t);  // by phase; BGGR unused
    void (*chromaColourFirst)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*chromaGreenFirst)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
};

// Each stage finishes on the whole image before the next starts: stage 2
// reads the greens of the rows around each site, stage 3 the greens and
// colours of stage 2.
template <class T>
void Run(const StageSet<T>& k, T* dst, const T* src, uint32_t w, uint32_t h, uint32_t order, uint32_t phase) {
    if (phase == 0) {
        k.greenColourFirst(dst, src, w, h);
        k.chromaAtGreen[0](dst, src, w, h, order);
        k.chromaColourFirst(dst, w, h, order, 0);
    } else if (phase == 2 || phase == 3) {
        k.greenGreenFirst(dst, src, w, h);
        k.chromaAtGreen[phase](dst, src, w, h, order);
        k.chromaGreenFirst(dst, w, h, order, phase);
    }
}

// The named stage kernels of depth Bits, from the list of depths.
template <int Bits>
constexpr auto StagesOf() {
#define KIV_STAGES_OF(B, T)                                                                                 \
    if constexpr (Bits == B)                                                                                \
        return StageSet<T>{DirectedGreenColorFirst##B,                                                      \
                           DirectedGreenGreenFirst##B,                                                      \
                           {ChromaAtGreenRGGB##B, nullptr, ChromaAtGreenGRBG##B, ChromaAtGreenGBRG##B},     \
                           ChromaAtChromaColorFirst##B,                                                     \
                           ChromaAtChromaGreenFirst##B};                                                    \
    else
    KIV_COLOUR_DEPTHS(KIV_STAGES_OF) static_assert(Bits < 0, "a depth outside KIV_COLOUR_DEPTHS");
#undef KIV_STAGES_OF
}

}  // namespace

template <int Bits, class T>
bool DemosaicDirectedScalar(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Run(StagesOf<Bits>(), dst, src, width, height, order, phase);
    return true;
}

#define KIV_DIRECTED_SCALAR(B, T) \
    template bool DemosaicDirectedScalar<B, T>(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t);
KIV_COLOUR_DEPTHS(KIV_DIRECTED_SCALAR)
#undef KIV_DIRECTED_SCALAR

}  // namespace kiv::colour
