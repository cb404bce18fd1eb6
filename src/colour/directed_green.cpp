// The stage-1 members (directed green) of each depth and filter layout,
// each an instance of the shared stage template.
#include "colour/directed_green.h"

#include "colour/directed_stages_impl.h"

namespace kiv::colour {
namespace {
using namespace detail;
}  // namespace

void DirectedGreenColorFirst8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<8, 20, false, false>::Run(dst, src, width, height);
}
void DirectedGreenColorFirst10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<10, 80, false, false>::Run(dst, src, width, height);
}
void DirectedGreenColorFirst12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<12, 320, false, false>::Run(dst, src, width, height);
}
void DirectedGreenGreenFirst8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<8, 20, true, true>::Run(dst, src, width, height);
}
// The 10-bit green-first member takes the line rule on the frame.
void DirectedGreenGreenFirst10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<10, 80, true, false>::Run(dst, src, width, height);
}
void DirectedGreenGreenFirst12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<12, 320, true, true>::Run(dst, src, width, height);
}

}  // namespace kiv::colour
