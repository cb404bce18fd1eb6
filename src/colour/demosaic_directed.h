// The three edge-directed interpolation stages, from a mosaic (or the
// smoothed work area) into the colour image.
#pragma once

#include <cstdint>

namespace kiv::colour {

// Runs stages 1 to 3 one after another for phase 0 (RGGB), 2 (GRBG) or 3
// (GBRG); any other phase does nothing. order 1 stores B, G, R, order 0
// R, G, B. The plain twin of the vector entries; it always returns true.
template <int Bits, class T>
bool DemosaicDirectedScalar(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);

}  // namespace kiv::colour
