// The stage-3 members (chroma at chroma sites) of each depth and filter
// layout, each an instance of the shared stage template.
#include "colour/chroma_at_chroma.h"

#include "colour/conversions.h"
#include "colour/directed_stages_impl.h"

namespace kiv::colour {
namespace {
using namespace detail;
}  // namespace

#define KIV_CHROMA_AT_CHROMA(B, T)                                                                          \
    void ChromaAtChromaColorFirst##B(T* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) { \
        ChromaAtChromaMember<B, false>::Run(dst, width, height, order, phase);                              \
    }                                                                                                       \
    void ChromaAtChromaGreenFirst##B(T* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) { \
        ChromaAtChromaMember<B, true, DirectedRules<B>::kRightMean>::Run(dst, width, height, order, phase);   \
    }
KIV_COLOUR_DEPTHS(KIV_CHROMA_AT_CHROMA)
#undef KIV_CHROMA_AT_CHROMA

}  // namespace kiv::colour
