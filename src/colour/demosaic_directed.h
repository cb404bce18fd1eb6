// The three edge-directed interpolation stages, from a mosaic (or the
// smoothed work area) into the colour image, band by band.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::colour {

// Mosaic rows a band of the stages reads on each side of its own rows.
constexpr int64_t kDirectedContextRows = 4;

// Rows [y0, y1) of stages 1 to 3 for phase 0 (RGGB), 2 (GRBG) or 3 (GBRG);
// any other phase does nothing. order 1 stores B, G, R, order 0 R, G, B.
// src and dst address rows by their row in the frame: src is read only at
// frame rows y0-4 .. y1+3, dst written only at rows y0 .. y1-1, so bands
// side by side may run at once. window is working memory of
// DirectedWindowBytes(width, y1 - y0, sizeof(T)) bytes. Each band gives
// exactly the rows of the whole-frame stages. The plain twin of the vector
// entries; it always returns true.
template <int Bits, class T>
bool DirectedBandScalar(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                        int64_t y0, int64_t y1, void* window);

// The bytes of window a band of rows rows takes at any tier.
size_t DirectedWindowBytes(uint32_t width, int64_t rows, size_t sampleBytes);

}  // namespace kiv::colour
