// The vector entries of the edge-directed stages and the green smoothing:
// the kernels of directed_fast_simd.inc, built once on 128-bit (SSE2), once
// on 256-bit (AVX2) and once on 512-bit vectors (AVX-512 BW and VBMI), each
// over the lane helpers of its width (directed_lanes_*.inc) in a namespace
// of its own.
#include "colour/directed_fast.h"

#if KIV_X86_64
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "colour/conversions.h"
#include "colour/directed_stages_impl.h"
#include "colour/interleave_masks.h"

namespace kiv::colour {
namespace {

// Stores three planar rows of w samples as pixels s0, s1, s2 (the plain loop
// of the 128-bit tier; the wider tiers shuffle).
template <class T>
inline void Interleave3Scalar(T* __restrict p, const int16_t* __restrict s0, const int16_t* __restrict s1,
                              const int16_t* __restrict s2, size_t w) {
    for (size_t x = 0; x < w; ++x) {
        p[3 * x] = static_cast<T>(s0[x]);
        p[3 * x + 1] = static_cast<T>(s1[x]);
        p[3 * x + 2] = static_cast<T>(s2[x]);
    }
}

}  // namespace

namespace sse2 {
namespace {
#include "colour/directed_lanes_sse2.inc"
#include "colour/directed_fast_simd.inc"
}  // namespace
}  // namespace sse2

// The same kernels on wider vectors, compiled for AVX2 and for AVX-512
// (with GCC and clang alike) and run only where the dispatch table
// installed them.
KIV_BEGIN_TARGET("avx2")
namespace avx2 {
namespace {
#include "colour/directed_lanes_avx2.inc"
#include "colour/directed_fast_simd.inc"
}  // namespace
}  // namespace avx2
KIV_END_TARGET()

KIV_BEGIN_TARGET("avx2,avx512f,avx512bw,avx512vbmi")
namespace avx512 {
namespace {
#include "colour/directed_lanes_avx512.inc"
#include "colour/directed_fast_simd.inc"
}  // namespace
}  // namespace avx512
KIV_END_TARGET()

static_assert(sse2::kDemosaicWidth <= kDirectedVectorWidth && sse2::kDenoiseWidth <= kDenoiseVectorWidth,
              "the vector entries' promised widths");

// Each entry runs the kernels of its own width where the image is wide
// enough for them and those of the narrower tiers only where it is not: a
// wide image that a tier's kernels decline is declined, not handed on, so
// that a forced tier always runs its own code or says that it did not.
template <int Bits, class T>
bool DirectedBandSse2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                      int64_t y0, int64_t y1, void* window) {
    return sse2::DirectedBand<Bits, T>(dst, src, width, height, order, phase, y0, y1, window);
}
template <int Bits, class T>
bool DirectedBandAvx2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                      int64_t y0, int64_t y1, void* window) {
    if (width >= avx2::kDemosaicWidth)
        return avx2::DirectedBand<Bits, T>(dst, src, width, height, order, phase, y0, y1, window);
    return DirectedBandSse2<Bits, T>(dst, src, width, height, order, phase, y0, y1, window);
}
template <int Bits, class T>
bool DirectedBandAvx512(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                        int64_t y0, int64_t y1, void* window) {
    if (width >= avx512::kDemosaicWidth)
        return avx512::DirectedBand<Bits, T>(dst, src, width, height, order, phase, y0, y1, window);
    return DirectedBandAvx2<Bits, T>(dst, src, width, height, order, phase, y0, y1, window);
}
template <int Bits, class T>
bool DenoiseBandSse2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0, int64_t y1) {
    return sse2::DenoiseBand<Bits, T>(work, src, width, height, phase, y0, y1);
}
template <int Bits, class T>
bool DenoiseBandAvx2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0, int64_t y1) {
    if (width >= avx2::kDenoiseWidth) return avx2::DenoiseBand<Bits, T>(work, src, width, height, phase, y0, y1);
    return DenoiseBandSse2<Bits, T>(work, src, width, height, phase, y0, y1);
}
template <int Bits, class T>
bool DenoiseBandAvx512(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0,
                       int64_t y1) {
    if (width >= avx512::kDenoiseWidth) return avx512::DenoiseBand<Bits, T>(work, src, width, height, phase, y0, y1);
    return DenoiseBandAvx2<Bits, T>(work, src, width, height, phase, y0, y1);
}

#define KIV_DIRECTED_INSTANCES(BITS, T)                                                                          \
    template bool DirectedBandSse2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t, int64_t, int64_t, \
                                            void*);                                                              \
    template bool DirectedBandAvx2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t, int64_t, int64_t, \
                                            void*);                                                              \
    template bool DirectedBandAvx512<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t, int64_t,     \
                                              int64_t, void*);                                                   \
    template bool DenoiseBandSse2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, int64_t, int64_t);        \
    template bool DenoiseBandAvx2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, int64_t, int64_t);        \
    template bool DenoiseBandAvx512<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, int64_t, int64_t);
KIV_COLOUR_DEPTHS(KIV_DIRECTED_INSTANCES)
#undef KIV_DIRECTED_INSTANCES

}  // namespace kiv::colour

#endif  // KIV_X86_64
