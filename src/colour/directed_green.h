// Stage 1 of the edge-directed conversions: the green sample of every output
// pixel. Green sites copy the mosaic; red and blue sites take the mean of
// their green neighbours along the direction in which the image changes
// less, corrected by the curvature of their own colour. dst is the colour
// image (three samples per pixel; only the middle one is written), src the
// mosaic. Width and height are even and at least 4.
#pragma once

#include <cstdint>

namespace kiv::colour {

void DirectedGreenColorFirst8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height);
void DirectedGreenColorFirst10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height);
void DirectedGreenColorFirst12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height);
void DirectedGreenGreenFirst8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height);
void DirectedGreenGreenFirst10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height);
void DirectedGreenGreenFirst12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height);

}  // namespace kiv::colour
