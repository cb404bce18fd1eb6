// The stage-1 members (directed green) of each depth and filter layout,
// each an instance of the shared stage template.
#include "colour/directed_green.h"

#include "colour/conversions.h"
#include "colour/directed_stages_impl.h"

namespace kiv::colour {
namespace {
using namespace detail;
}  // namespace

template <int Bits, bool kGreenFirst>
using GreenStage = DirectedGreen<Bits, DirectedRules<Bits>::kGreenThreshold, kGreenFirst,
                                 kGreenFirst && DirectedRules<Bits>::kThreeRule>;

#define KIV_DIRECTED_GREEN(B, T)                                                                  \
    void DirectedGreenColorFirst##B(T* dst, const T* src, uint32_t width, uint32_t height) {      \
        GreenStage<B, false>::Run(dst, src, width, height);                                       \
    }                                                                                             \
    void DirectedGreenGreenFirst##B(T* dst, const T* src, uint32_t width, uint32_t height) {      \
        GreenStage<B, true>::Run(dst, src, width, height);                                        \
    }
KIV_COLOUR_DEPTHS(KIV_DIRECTED_GREEN)
#undef KIV_DIRECTED_GREEN

}  // namespace kiv::colour
