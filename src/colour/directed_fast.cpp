// The vector entries of the edge-directed stages and the green smoothing:
// the kernels of directed_fast_simd.inc, built once on 128-bit and once on
// 256-bit vectors.
#include "colour/directed_fast.h"

#if KIV_X86_64
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "colour/directed_stages_impl.h"
#include "common/parallel.h"

namespace kiv::colour {
namespace {

// Stores the three planar rows as pixels s0, s1, s2 (plain loop; the 256-bit
// tier has a shuffle version).
template <class T>
inline void Interleave3Scalar(T* __restrict p, const int16_t* __restrict s0, const int16_t* __restrict s1,
                              const int16_t* __restrict s2, size_t from, size_t w) {
    for (size_t x = from; x < w; ++x) {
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

namespace sse2 {
namespace {

template <class T>
inline void Interleave3(T* p, const int16_t* s0, const int16_t* s1, const int16_t* s2, uint32_t w) {
    Interleave3Scalar(p, s0, s1, s2, 0, w);
}

// ---------------------------------------------------------------- 8 x int16 helpers
// Every intermediate of the rules fits in 16 bits for samples below 2^12:
// the largest is the four-neighbour sum of the opposite-colour rule,
// 4 x 4095 + 2 x 8190 = 32760.

using V = __m128i;
constexpr uint32_t kLanes = 8;

inline V Zero() { return _mm_setzero_si128(); }
inline V Splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline V Load(const uint8_t* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(p)), Zero()); }
inline V Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline V Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline void Store(uint16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline void Store(uint8_t* p, V v) { _mm_storel_epi64(reinterpret_cast<V*>(p), _mm_packus_epi16(v, v)); }
inline V Add(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
inline V Abs(V a) { return _mm_max_epi16(a, Sub(Zero(), a)); }
inline V Lt(V a, V b) { return _mm_cmplt_epi16(a, b); }
inline V Gt(V a, V b) { return _mm_cmpgt_epi16(a, b); }
inline V Eq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V Sel(V m, V a, V b) { return Or(And(m, a), AndNot(m, b)); }  // m ? a : b
template <int k>
inline V Sra(V a) {
    return _mm_srai_epi16(a, k);
}
inline V Shl2(V a) { return _mm_slli_epi16(a, 2); }
inline V MulHiU(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V MulLo(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V Clamp(V v, V max) { return _mm_min_epi16(_mm_max_epi16(v, Zero()), max); }

// Mask of the lanes of a block starting at column x whose column parity is p.
inline V ParityLanes(uint32_t x, uint32_t p) {
    const V even = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);  // lanes 0, 2, 4, 6
    return (x & 1u) == p ? even : AndNot(even, Splat(-1));
}

// Runs f(x) on blocks of 8 columns covering [x0, x1), the last block moved
// back to end at x1; needs x1 - x0 >= 8. Blocks may overlap, so f must not
// read what it writes.
template <class F>
inline void Blocks(uint32_t x0, uint32_t x1, F f) {
    for (uint32_t x = x0;; x += kLanes) {
        if (x + kLanes > x1) x = x1 - kLanes;
        f(x);
        if (x + kLanes >= x1) break;
    }
}

#include "colour/directed_fast_simd.inc"

}  // namespace
}  // namespace sse2

// The same kernels on 256-bit vectors, compiled for AVX2 (with GCC and
// clang alike) and run only where the dispatch table installed them.
KIV_BEGIN_TARGET("avx2")
namespace avx2 {
namespace {

inline void Shuffle3(uint8_t* p, __m128i a, __m128i b, __m128i c, const InterleaveMasks& t) {
    for (int u = 0; u < 3; ++u) {
        const __m128i* m = reinterpret_cast<const __m128i*>(t.m[u]);
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(m)),
                                                    _mm_shuffle_epi8(b, _mm_load_si128(m + 1))),
                                       _mm_shuffle_epi8(c, _mm_load_si128(m + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * u), v);
    }
}

// 16 pixels per step: the planes packed to bytes, then shuffled.
inline void Interleave3(uint8_t* p, const int16_t* s0, const int16_t* s1, const int16_t* s2, uint32_t w) {
    size_t x = 0;
    const auto packed = [](const int16_t* s) {
        return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)));
    };
    for (; x + 16 <= w; x += 16) Shuffle3(p + 3 * x, packed(s0 + x), packed(s1 + x), packed(s2 + x), kInterleave8);
    Interleave3Scalar(p, s0, s1, s2, x, w);
}

// 8 pixels per step on 16-bit samples.
inline void Interleave3(uint16_t* p, const int16_t* s0, const int16_t* s1, const int16_t* s2, uint32_t w) {
    size_t x = 0;
    const auto load = [](const int16_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); };
    for (; x + 8 <= w; x += 8)
        Shuffle3(reinterpret_cast<uint8_t*>(p + 3 * x), load(s0 + x), load(s1 + x), load(s2 + x), kInterleave16);
    Interleave3Scalar(p, s0, s1, s2, x, w);
}

// ---------------------------------------------------------------- 16 x int16 helpers

using V = __m256i;
constexpr uint32_t kLanes = 16;

inline V Zero() { return _mm256_setzero_si256(); }
inline V Splat(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline V Load(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline V Load(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline V Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
inline void Store(int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline void Store(uint16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
inline void Store(uint8_t* p, V v) {
    const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
}
inline V Add(V a, V b) { return _mm256_add_epi16(a, b); }
inline V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V Abs(V a) { return _mm256_abs_epi16(a); }
inline V Lt(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
inline V Gt(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
inline V Eq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }  // ~a & b
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V Sel(V m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }  // m ? a : b
template <int k>
inline V Sra(V a) {
    return _mm256_srai_epi16(a, k);
}
inline V Shl2(V a) { return _mm256_slli_epi16(a, 2); }
inline V MulHiU(V a, V b) { return _mm256_mulhi_epu16(a, b); }
inline V MulLo(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V Clamp(V v, V max) { return _mm256_min_epi16(_mm256_max_epi16(v, Zero()), max); }

inline V ParityLanes(uint32_t x, uint32_t p) {
    const V even = _mm256_set_epi16(0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1);
    return (x & 1u) == p ? even : AndNot(even, Splat(-1));
}

template <class F>
inline void Blocks(uint32_t x0, uint32_t x1, F f) {
    for (uint32_t x = x0;; x += kLanes) {
        if (x + kLanes > x1) x = x1 - kLanes;
        f(x);
        if (x + kLanes >= x1) break;
    }
}

#include "colour/directed_fast_simd.inc"

}  // namespace
}  // namespace avx2
KIV_END_TARGET()

template <int Bits, class T>
bool DemosaicDirectedSse2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    return sse2::Demosaic<Bits, T>(dst, src, width, height, order, phase);
}
template <int Bits, class T>
bool DemosaicDirectedAvx2(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    return avx2::Demosaic<Bits, T>(dst, src, width, height, order, phase);
}
template <int Bits, class T>
bool CopyDenoiseSse2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase) {
    return sse2::CopyDenoise<Bits, T>(work, src, width, height, phase);
}
template <int Bits, class T>
bool CopyDenoiseAvx2(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase) {
    return avx2::CopyDenoise<Bits, T>(work, src, width, height, phase);
}

#define KIV_DIRECTED_INSTANCES(BITS, T)                                                                          \
    template bool DemosaicDirectedSse2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t);          \
    template bool DemosaicDirectedAvx2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t);          \
    template bool CopyDenoiseSse2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t);                         \
    template bool CopyDenoiseAvx2<BITS, T>(T*, const T*, uint32_t, uint32_t, uint32_t);
KIV_DIRECTED_INSTANCES(8, uint8_t)
KIV_DIRECTED_INSTANCES(10, uint16_t)
KIV_DIRECTED_INSTANCES(12, uint16_t)
#undef KIV_DIRECTED_INSTANCES

}  // namespace kiv::colour

#endif  // KIV_X86_64
