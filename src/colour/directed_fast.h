// The vector entries of the edge-directed stages and the green smoothing, on
// 128-bit (SSE2), 256-bit (AVX2) and 512-bit (AVX-512) vectors, giving
// exactly the results of the stage kernels. The dispatch table holds the
// entry of the widest tier the processor runs.
//
// The three stages run fused, row by row, through a small window of half
// rows (the caller's, one per band it runs at a time), so every row is read
// from and written to the colour image once, and each rule runs only at the sites of the column
// parity it applies to. The rows and columns near the border, where the
// rules differ, go through the per-site rules of the stage kernels. Samples
// must be below 2^bits, as after white balance.
//
// An entry returns true when it has done the whole work. It declines
// (returns false, having written nothing) for phases other than 0, 2 and 3,
// or for an odd width or one below the width given here; the caller then
// runs the scalar entry. A
// wider tier runs the kernels of a narrower one on images too narrow for
// its own vectors, so every tier runs on every even width from the width
// below and 4 rows high.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/vector_target.h"

namespace kiv::colour {

// The fused stages: 4 + twice the lanes of the 128-bit tier.
constexpr uint32_t kDirectedVectorWidth = 20;
// The smoothing: 2 + twice the lanes of the 128-bit tier.
constexpr uint32_t kDenoiseVectorWidth = 18;

// Bytes of the window of half rows the vector entries take, for any tier,
// at a width.
constexpr size_t DirectedVectorWindowBytes(uint32_t width) { return size_t{27} * (width / 2 + 32) * 2; }

#if KIV_X86_64
// Rows [y0, y1) of the three stages, as DirectedBandScalar.
template <int Bits, class T>
bool DirectedBandSse2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                      int64_t y0, int64_t y1, void* window);
template <int Bits, class T>
bool DirectedBandAvx2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                      int64_t y0, int64_t y1, void* window);
template <int Bits, class T>
bool DirectedBandAvx512(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                        int64_t y0, int64_t y1, void* window);

// Rows [y0, y1) of the mode-2 work area, as DenoiseBandScalar.
template <int Bits, class T>
bool DenoiseBandSse2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0, int64_t y1);
template <int Bits, class T>
bool DenoiseBandAvx2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0, int64_t y1);
template <int Bits, class T>
bool DenoiseBandAvx512(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0,
                       int64_t y1);
#endif

}  // namespace kiv::colour
