// Edge-preserving smoothing of the green samples before the edge-directed
// stages: each inner green sample of the work area becomes a weighted mean
// of itself and those of its four diagonal green neighbours that are close
// to it in value. The kernels read only the mosaic and write only inner
// green samples of the work area, which holds a copy of the mosaic.
#pragma once

#include <cstdint>

namespace kiv::colour {

void GreenDenoiseColorFirst8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height);
void GreenDenoiseColorFirst10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height);
void GreenDenoiseColorFirst12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height);
void GreenDenoiseGreenFirst8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height);
void GreenDenoiseGreenFirst10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height);
void GreenDenoiseGreenFirst12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height);

// Rows [y0, y1) of the mode-2 work area: the mosaic rows with the greens
// smoothed for phase 0 (colour-first) or 2 and 3 (green-first); any other
// phase only copies. work and src address rows by their frame row: src is
// read only at frame rows y0-1 .. y1, work written only at rows y0 .. y1-1.
// The plain twin of the vector entries; it always returns true.
template <int Bits, class T>
bool DenoiseBandScalar(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0,
                       int64_t y1);

}  // namespace kiv::colour
