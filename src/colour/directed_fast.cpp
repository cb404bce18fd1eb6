// The fast path of the edge-directed stages and the green smoothing, in
// three vector widths: the lane helpers of each width (directed_lanes_*.inc)
// and the kernels written over them (directed_fast_simd.inc), each width in
// a namespace of its own, and the choice of the widest that the processor
// and the image allow.
#include "colour/directed_fast.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define KIV_FAST_DIRECTED 1
#include <immintrin.h>
#else
#define KIV_FAST_DIRECTED 0
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "colour/directed_stages_impl.h"

#include "colour/dispatch_table.h"
#include "common/parallel.h"

namespace kiv::colour {

#if KIV_FAST_DIRECTED
namespace {

FastTier g_forced = FastTier::Auto;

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

// Byte shuffles that interleave three 16-byte planes into 48 bytes of
// pixels: kInterleave[u][k] moves plane k's bytes into output vector u
// (0x80 clears the byte). With unit 1 a sample is a byte, with unit 2 two.
struct InterleaveMasks {
    alignas(16) uint8_t m[3][3][16];
};
constexpr InterleaveMasks MakeInterleaveMasks(int unit) {
    InterleaveMasks t{};
    for (int u = 0; u < 3; ++u)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * u + j, sample = byte / unit, part = byte % unit;
                t.m[u][k][j] = sample % 3 == k ? static_cast<uint8_t>((sample / 3) * unit + part) : 0x80;
            }
    return t;
}
[[maybe_unused]] constexpr InterleaveMasks kInterleave8 = MakeInterleaveMasks(1);
[[maybe_unused]] constexpr InterleaveMasks kInterleave16 = MakeInterleaveMasks(2);

}  // namespace

void ForceFastTier(FastTier tier) { g_forced = tier; }

namespace sse2 {
namespace {
#include "colour/directed_lanes_sse2.inc"
#include "colour/directed_fast_simd.inc"
}  // namespace
}  // namespace sse2

// The same kernels on 256-bit and on 512-bit vectors, compiled for AVX2 and
// for AVX-512 (BW, VBMI) and run only where the processor has them. The
// regions are marked with GCC's target pragma, which clang does not take;
// clang builds (the sanitizer and fuzz trees) use the 128-bit kernels for
// every tier instead.
#if defined(__clang__)
namespace avx2 = sse2;
namespace avx512 = sse2;
#else
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
namespace {
#include "colour/directed_lanes_avx2.inc"
#include "colour/directed_fast_simd.inc"
}  // namespace
}  // namespace avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vbmi")
namespace avx512 {
namespace {
#include "colour/directed_lanes_avx512.inc"
#include "colour/directed_fast_simd.inc"
}  // namespace
}  // namespace avx512
#pragma GCC pop_options
#endif

namespace {

// The widest tier that the processor has (as probed by KIV_Init), or the
// one a test forces.
FastTier Tier() {
    if (g_forced != FastTier::Auto) return g_forced;
    const ProcessorFeatures& f = ProbedFeatures();
    if (f.avx512bw && f.avx512vbmi) return FastTier::Avx512;
    return f.avx2 ? FastTier::Avx2 : FastTier::Sse2;
}

// The widest vectors first where the processor has them and the image is
// wide enough for them, narrower ones otherwise.
template <class... Args>
bool Widest(bool (*f512)(Args...), bool (*f256)(Args...), bool (*f128)(Args...), Args... args) {
    const FastTier tier = Tier();
    return (tier == FastTier::Avx512 && f512(args...)) ||
           ((tier == FastTier::Avx512 || tier == FastTier::Avx2) && f256(args...)) || f128(args...);
}

}  // namespace

bool HaveFastDirected() { return true; }

bool FastDemosaicDirected8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order,
                           uint32_t phase) {
    return Widest(avx512::Demosaic8, avx2::Demosaic8, sse2::Demosaic8, dst, src, width, height, order, phase);
}
bool FastDemosaicDirected10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase) {
    return Widest(avx512::Demosaic10, avx2::Demosaic10, sse2::Demosaic10, dst, src, width, height, order, phase);
}
bool FastDemosaicDirected12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase) {
    return Widest(avx512::Demosaic12, avx2::Demosaic12, sse2::Demosaic12, dst, src, width, height, order, phase);
}

bool FastCopyDenoise8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    return Widest(avx512::CopyDenoise8, avx2::CopyDenoise8, sse2::CopyDenoise8, work, src, width, height, phase);
}
bool FastCopyDenoise10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    return Widest(avx512::CopyDenoise10, avx2::CopyDenoise10, sse2::CopyDenoise10, work, src, width, height, phase);
}
bool FastCopyDenoise12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    return Widest(avx512::CopyDenoise12, avx2::CopyDenoise12, sse2::CopyDenoise12, work, src, width, height, phase);
}

#else  // no vector unit: the stage kernels do all the work

void ForceFastTier(FastTier) {}

bool HaveFastDirected() { return false; }
bool FastDemosaicDirected8(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool FastDemosaicDirected10(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool FastDemosaicDirected12(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool FastCopyDenoise8(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t) { return false; }
bool FastCopyDenoise10(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t) { return false; }
bool FastCopyDenoise12(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t) { return false; }

#endif

}  // namespace kiv::colour
