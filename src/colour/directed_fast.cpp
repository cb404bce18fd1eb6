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

void ForceFastTier(FastTier tier) { g_forced = tier; }

namespace sse2 {
namespace {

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

// ---------------------------------------------------------------- columns by parity
// The kernels work on half rows: the samples of the even columns of a row,
// or of the odd ones, one per lane. LoadEven and LoadOdd take them from 2 x
// kLanes samples of a row; StoreHalves and StorePixels put them back in
// column order. Stored values are in 0..max of the depth.

inline V LoadEven(const uint8_t* p) { return And(_mm_loadu_si128(reinterpret_cast<const V*>(p)), Splat(0xFF)); }
inline V LoadOdd(const uint8_t* p) { return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const V*>(p)), 8); }
// 16-bit samples: each pair of columns is one 32-bit lane; its halves,
// sign-extended, pack back to 16 bits unchanged.
inline V LoadEven(const uint16_t* p) {
    const auto low = [](V v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    return _mm_packs_epi32(low(Load(p)), low(Load(p + 8)));
}
inline V LoadOdd(const uint16_t* p) {
    return _mm_packs_epi32(_mm_srai_epi32(Load(p), 16), _mm_srai_epi32(Load(p + 8), 16));
}

inline void StoreHalves(uint8_t* p, V even, V odd) {
    _mm_storeu_si128(reinterpret_cast<V*>(p), Or(even, _mm_slli_epi16(odd, 8)));
}
inline void StoreHalves(uint16_t* p, V even, V odd) {
    Store(p, _mm_unpacklo_epi16(even, odd));
    Store(p + 8, _mm_unpackhi_epi16(even, odd));
}

// 2 x kLanes pixels of three samples from the halves of three planes.
template <class T>
inline void StorePixels(T* p, const V (&even)[3], const V (&odd)[3]) {
    alignas(16) int16_t plane[3][2 * kLanes];
    for (int k = 0; k < 3; ++k) {
        Store(plane[k], _mm_unpacklo_epi16(even[k], odd[k]));
        Store(plane[k] + kLanes, _mm_unpackhi_epi16(even[k], odd[k]));
    }
    Interleave3Scalar(p, plane[0], plane[1], plane[2], 0, 2 * kLanes);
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

// The same kernels on 256-bit vectors, compiled for AVX2 and run only where
// the processor has it.
// The region below is marked with GCC's target pragma, which clang does not
// take; clang builds (the sanitizer and fuzz trees) use the 128-bit kernels
// for both tiers instead.
#if defined(__clang__) && !defined(__AVX2__)
namespace avx2 = sse2;
#else
#if defined(__GNUC__) && !defined(__AVX2__)
#pragma GCC push_options
#pragma GCC target("avx2")
#define KIV_POP_TARGET 1
#endif
namespace avx2 {
namespace {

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

// ---------------------------------------------------------------- columns by parity

inline V LoadEven(const uint8_t* p) { return And(_mm256_loadu_si256(reinterpret_cast<const V*>(p)), Splat(0xFF)); }
inline V LoadOdd(const uint8_t* p) { return _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const V*>(p)), 8); }
// 16-bit samples: the pack works within each 128-bit half, the permute puts
// the quarters back in order.
inline V LoadEven(const uint16_t* p) {
    const V low = _mm256_set1_epi32(0xFFFF);
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(And(Load(p), low), And(Load(p + 16), low)), 0xD8);
}
inline V LoadOdd(const uint16_t* p) {
    return _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_srli_epi32(Load(p), 16), _mm256_srli_epi32(Load(p + 16), 16)), 0xD8);
}

inline void StoreHalves(uint8_t* p, V even, V odd) {
    _mm256_storeu_si256(reinterpret_cast<V*>(p), Or(even, _mm256_slli_epi16(odd, 8)));
}
// unpacklo gives columns 0-7 and 16-23, unpackhi 8-15 and 24-31.
inline void StoreHalves(uint16_t* p, V even, V odd) {
    const V lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
    Store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store(p + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// 16 pixels of three byte planes (16 bytes each) as 48 bytes.
inline void Shuffle3(uint8_t* p, __m128i a, __m128i b, __m128i c, const InterleaveMasks& t) {
    for (int u = 0; u < 3; ++u) {
        const __m128i* m = reinterpret_cast<const __m128i*>(t.m[u]);
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(m)),
                                                    _mm_shuffle_epi8(b, _mm_load_si128(m + 1))),
                                       _mm_shuffle_epi8(c, _mm_load_si128(m + 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * u), v);
    }
}

// 32 pixels: each plane's halves joined into 32 bytes, the three planes
// shuffled together within each 128-bit half (pixels 0-15 low, 16-31 high),
// and the 48-byte blocks put in order.
inline void StorePixels(uint8_t* p, const V (&even)[3], const V (&odd)[3]) {
    V plane[3], o[3];
    for (int k = 0; k < 3; ++k) plane[k] = Or(even[k], _mm256_slli_epi16(odd[k], 8));
    for (int u = 0; u < 3; ++u) {
        const __m128i* m = reinterpret_cast<const __m128i*>(kInterleave8.m[u]);
        o[u] = Or(Or(_mm256_shuffle_epi8(plane[0], _mm256_broadcastsi128_si256(_mm_load_si128(m))),
                     _mm256_shuffle_epi8(plane[1], _mm256_broadcastsi128_si256(_mm_load_si128(m + 1)))),
                  _mm256_shuffle_epi8(plane[2], _mm256_broadcastsi128_si256(_mm_load_si128(m + 2))));
    }
    V* out = reinterpret_cast<V*>(p);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(o[0], o[1], 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(o[2], o[0], 0x30));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(o[1], o[2], 0x31));
}

// 32 pixels of 16-bit samples: the planes in column order in four groups
// of 8 (unpacklo holds columns 0-7 and 16-23, unpackhi 8-15 and 24-31),
// each group shuffled into 48 bytes.
inline void StorePixels(uint16_t* p, const V (&even)[3], const V (&odd)[3]) {
    V lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = _mm256_unpacklo_epi16(even[k], odd[k]);
        hi[k] = _mm256_unpackhi_epi16(even[k], odd[k]);
    }
    uint8_t* b = reinterpret_cast<uint8_t*>(p);
    const auto group = [&](uint8_t* at, const V (&v)[3], int half) {
        const auto part = [half](V x) { return half == 0 ? _mm256_castsi256_si128(x) : _mm256_extracti128_si256(x, 1); };
        Shuffle3(at, part(v[0]), part(v[1]), part(v[2]), kInterleave16);
    };
    group(b, lo, 0);
    group(b + 48, hi, 0);
    group(b + 96, lo, 1);
    group(b + 144, hi, 1);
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
#ifdef KIV_POP_TARGET
#pragma GCC pop_options
#undef KIV_POP_TARGET
#endif
#endif  // 256-bit kernels

namespace {

bool UseAvx2() {
    if (g_forced != FastTier::Auto) return g_forced == FastTier::Avx2;
    return ProbedFeatures().avx2;
}

}  // namespace

bool HaveFastDirected() { return true; }

// The wider vectors first where the processor has them and the image is
// wide enough for them, the 128-bit ones otherwise.
bool FastDemosaicDirected8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order,
                           uint32_t phase) {
    return (UseAvx2() && avx2::Demosaic8(dst, src, width, height, order, phase)) ||
           sse2::Demosaic8(dst, src, width, height, order, phase);
}
bool FastDemosaicDirected10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase) {
    return (UseAvx2() && avx2::Demosaic10(dst, src, width, height, order, phase)) ||
           sse2::Demosaic10(dst, src, width, height, order, phase);
}
bool FastDemosaicDirected12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase) {
    return (UseAvx2() && avx2::Demosaic12(dst, src, width, height, order, phase)) ||
           sse2::Demosaic12(dst, src, width, height, order, phase);
}

bool FastCopyDenoise8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    return (UseAvx2() && avx2::CopyDenoise8(work, src, width, height, phase)) ||
           sse2::CopyDenoise8(work, src, width, height, phase);
}
bool FastCopyDenoise10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    return (UseAvx2() && avx2::CopyDenoise10(work, src, width, height, phase)) ||
           sse2::CopyDenoise10(work, src, width, height, phase);
}
bool FastCopyDenoise12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    return (UseAvx2() && avx2::CopyDenoise12(work, src, width, height, phase)) ||
           sse2::CopyDenoise12(work, src, width, height, phase);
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
