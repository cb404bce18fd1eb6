// The stage-2 members (chroma at green sites) of each depth and filter
// layout, each an instance of the shared stage template.
#include "colour/chroma_at_green.h"

#include "colour/directed_stages_impl.h"

namespace kiv::colour {
namespace {
using namespace detail;
}  // namespace

#define KIV_CHROMA_AT_GREEN(name, bits, redRow, redCol, T)                                      \
    void name(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order) {         \
        ChromaAtGreenMember<bits, redRow, redCol>::Run(dst, src, width, height, order);                     \
    }
KIV_CHROMA_AT_GREEN(ChromaAtGreenRGGB8, 8, 0, 0, uint8_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenRGGB10, 10, 0, 0, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenRGGB12, 12, 0, 0, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGRBG8, 8, 0, 1, uint8_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGRBG10, 10, 0, 1, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGRBG12, 12, 0, 1, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGBRG8, 8, 1, 0, uint8_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGBRG10, 10, 1, 0, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGBRG12, 12, 1, 0, uint16_t)
#undef KIV_CHROMA_AT_GREEN

}  // namespace kiv::colour
