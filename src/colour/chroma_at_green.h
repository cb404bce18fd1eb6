// Stage 2 of the edge-directed conversions: red and blue at every green site
// from the two nearest mosaic samples of each colour, carried over with the
// difference of the greens; red and blue sites copy their own sample. Reads
// the green plane that stage 1 left in dst. order 1 stores red as the third
// sample and blue as the first, order 0 the reverse. Width and height are
// even and at least 4.
#pragma once

#include <cstdint>

namespace kiv::colour {

void ChromaAtGreenRGGB8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenRGGB10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenRGGB12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenGRBG8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenGRBG10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenGRBG12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenGBRG8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenGBRG10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order);
void ChromaAtGreenGBRG12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order);

}  // namespace kiv::colour
