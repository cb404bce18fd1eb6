// The stage-3 members (chroma at chroma sites) of each depth and filter
// layout, each an instance of the shared stage template.
#include "colour/chroma_at_chroma.h"

#include "colour/directed_stages_impl.h"

namespace kiv::colour {
namespace {
using namespace detail;
}  // namespace

void ChromaAtChromaColorFirst8(uint8_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    ChromaAtChromaMember<8, false>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaColorFirst10(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    ChromaAtChromaMember<10, false>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaColorFirst12(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    ChromaAtChromaMember<12, false>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaGreenFirst8(uint8_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    ChromaAtChromaMember<8, true>::Run(dst, width, height, order, phase);
}
// The 10-bit green-first member fills the right column from the sites above
// and below instead of copying from the left.
void ChromaAtChromaGreenFirst10(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    ChromaAtChromaMember<10, true, true>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaGreenFirst12(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    ChromaAtChromaMember<12, true>::Run(dst, width, height, order, phase);
}

}  // namespace kiv::colour
