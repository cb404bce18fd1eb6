// The vector entries of the edge-directed stages and the green smoothing, on
// 128-bit (SSE2), 256-bit (AVX2) and 512-bit (AVX-512) vectors, giving
// exactly the results of the stage kernels. The dispatch table holds the
// entry of the widest tier the processor runs.
//
// The three stages run fused, row by row, through a small window of half
// rows that each thread keeps, so every row is read from and written to the
// colour image once, and each rule runs only at the sites of the column
// parity it applies to. The rows and columns near the border, where the
// rules differ, go through the per-site rules of the stage kernels. Samples
// must be below 2^bits, as after white balance.
//
// An entry returns true when it has done the whole work. It declines
// (returns false, having written nothing) for phases other than 0, 2 and 3,
// for an odd width or one below the width given here, or when its row
// windows cannot be allocated; the caller then runs the scalar entry. A
// wider tier runs the kernels of a narrower one on images too narrow for
// its own vectors, so every tier runs on every even width from the width
// below and 4 rows high.
#pragma once

#include <cstdint>

#include "common/vector_target.h"

namespace kiv::colour {

// The fused stages: 4 + twice the lanes of the 128-bit tier.
constexpr uint32_t kDirectedVectorWidth = 20;
// The smoothing: 2 + twice the lanes of the 128-bit tier.
constexpr uint32_t kDenoiseVectorWidth = 18;

#if KIV_X86_64
// The three stages, as DemosaicDirectedScalar.
template <int Bits, class T>
bool DemosaicDirectedSse2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
template <int Bits, class T>
bool DemosaicDirectedAvx2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
template <int Bits, class T>
bool DemosaicDirectedAvx512(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);

// The copy of the mosaic into the work area with its greens smoothed, as
// CopyDenoiseScalar.
template <int Bits, class T>
bool CopyDenoiseSse2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase);
template <int Bits, class T>
bool CopyDenoiseAvx2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase);
template <int Bits, class T>
bool CopyDenoiseAvx512(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase);
#endif

}  // namespace kiv::colour
