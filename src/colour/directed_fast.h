// The vector entries of the edge-directed stages and the green smoothing, on
// 128-bit (SSE2) and 256-bit (AVX2) vectors, giving exactly the results of
// the stage kernels. The dispatch table holds the entry of the widest tier
// the processor runs.
//
// The three stages run fused, row by row, on planar 16-bit rows that each
// thread keeps in a small window of its own, so every row is read from and
// written to the colour image once. The rows and columns near the border,
// where the rules differ, go through the per-site rules of the stage
// kernels. Samples must be below 2^bits, as after white balance.
//
// An entry returns true when it has done the whole work. It declines
// (returns false, having written nothing) for phases other than 0, 2 and 3,
// when the image is narrower than its vectors need, or when its row windows
// cannot be allocated; the caller then runs the scalar entry. Every tier
// runs on every image at least the width below and 4 rows high.
#pragma once

#include <cstdint>

#include "common/vector_target.h"

namespace kiv::colour {

// The fused stages: at least 4 + the lanes of the widest tier.
constexpr uint32_t kDirectedVectorWidth = 20;
// The smoothing: at least 2 + the lanes of the widest tier.
constexpr uint32_t kDenoiseVectorWidth = 18;

#if KIV_X86_64
// The three stages, as DemosaicDirectedScalar.
template <int Bits, class T>
bool DemosaicDirectedSse2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);
template <int Bits, class T>
bool DemosaicDirectedAvx2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase);

// The copy of the mosaic into the work area with its greens smoothed, as
// CopyDenoiseScalar.
template <int Bits, class T>
bool CopyDenoiseSse2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase);
template <int Bits, class T>
bool CopyDenoiseAvx2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase);
#endif

}  // namespace kiv::colour
