// The fast path of the edge-directed stages and the green smoothing: vector
// code that gives exactly the results of the stage kernels.
//
// The three stages run fused, row by row, on planar 16-bit rows that each
// thread keeps in a small window of its own, so every row is read from and
// written to the colour image once. The rows and columns near the border,
// where the rules differ, go through the per-site rules of the stage
// kernels. Samples must be below 2^bits, as after white balance.
#pragma once

#include <cstdint>

namespace kiv::colour {

// True where the fast path is built (x86-64); elsewhere the callers use the
// stage kernels alone.
bool HaveFastDirected();

// Which vector width the fast path uses: Auto takes 512-bit vectors where the
// processor has AVX-512 with its BW and VBMI extensions, 256-bit ones where
// it has AVX2 (as probed by KIV_Init) and 128-bit ones otherwise. Tests force
// each tier in turn; callers leave it at Auto.
enum class FastTier { Auto, Sse2, Avx2, Avx512 };
void ForceFastTier(FastTier tier);

// All three stages for phase 0, 2 or 3, as DemosaicDirected. False (nothing
// written) when the image is too small for the vector rows or the row
// windows cannot be allocated; the caller then runs the stage kernels.
bool FastDemosaicDirected8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order,
                           uint32_t phase);
bool FastDemosaicDirected10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase);
bool FastDemosaicDirected12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase);

// The copy of the mosaic into the work area with its greens smoothed, as the
// copy followed by GreenDenoise{ColorFirst,GreenFirst}N. phase 0 is the
// colour-first layout, 2 and 3 the green-first one. False (nothing written)
// when the image is too narrow for the vector rows.
bool FastCopyDenoise8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height, uint32_t phase);
bool FastCopyDenoise10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase);
bool FastCopyDenoise12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase);

}  // namespace kiv::colour
