// Stage 3 of the edge-directed conversions: blue at every red site and red
// at every blue site, from the green sites around it, trying ever narrower
// neighbourhoods until one is smooth enough. Works on dst alone, after
// stages 1 and 2. phase is the filter phase (0 RGGB, 1 BGGR for the
// colour-first members; 2 GRBG, 3 GBRG for the green-first members), order
// as for stage 2. Width and height are even and at least 4.
#pragma once

#include <cstdint>

namespace kiv::colour {

void ChromaAtChromaColorFirst8(uint8_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
void ChromaAtChromaColorFirst10(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
void ChromaAtChromaColorFirst12(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
void ChromaAtChromaGreenFirst8(uint8_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
void ChromaAtChromaGreenFirst10(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
void ChromaAtChromaGreenFirst12(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);

}  // namespace kiv::colour
