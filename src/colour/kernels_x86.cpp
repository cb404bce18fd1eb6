// x86 vector twins of the colour kernels. Each gives exactly its scalar
// twin's result for every input; the dispatch table installs them only where
// the processor has the extension.
#include <cstddef>
#include <cstdint>

#include "colour/demosaic_bilinear.h"
#include "colour/interleave_masks.h"
#include "colour/kernels.h"
#include "common/parallel.h"
#include "common/vector_target.h"

#if KIV_X86_64
#include <immintrin.h>

// The AVX2 functions sit in KIV_BEGIN_TARGET("avx2") regions. The row loops
// that share the rows among threads stay outside, and call the AVX2 row
// functions.

namespace kiv::colour {

namespace {

// min(max, (s x g) >> shift) for four 32-bit lanes of samples s and gains g,
// with SSE2 only: the full 32-bit product from two 16x16 products (the gain's
// high half contributes only its low 16 bits << 16), then an unsigned
// minimum through the sign-flipped signed compare.
inline __m128i Scale4(__m128i s, __m128i gLo, __m128i gHi, __m128i count, __m128i maxFlipped) {
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    // s < 2^16 and both gain halves < 2^16, so the 64-bit products of
    // _mm_mul_epu32 (lanes 0 and 2; shifted for 1 and 3) are exact.
    const __m128i pLo0 = _mm_mul_epu32(s, gLo);
    const __m128i pLo1 = _mm_mul_epu32(_mm_srli_epi64(s, 32), _mm_srli_epi64(gLo, 32));
    const __m128i pHi0 = _mm_mul_epu32(s, gHi);
    const __m128i pHi1 = _mm_mul_epu32(_mm_srli_epi64(s, 32), _mm_srli_epi64(gHi, 32));
    // Back to four 32-bit lanes (low halves of each 64-bit product).
    const __m128i lo = _mm_unpacklo_epi32(_mm_shuffle_epi32(pLo0, 0x08), _mm_shuffle_epi32(pLo1, 0x08));
    const __m128i hi = _mm_unpacklo_epi32(_mm_shuffle_epi32(pHi0, 0x08), _mm_shuffle_epi32(pHi1, 0x08));
    const __m128i product = _mm_add_epi32(lo, _mm_slli_epi32(hi, 16));
    const __m128i shifted = _mm_srl_epi32(product, count);
    const __m128i above = _mm_cmpgt_epi32(_mm_xor_si128(shifted, flip), maxFlipped);
    return _mm_or_si128(_mm_and_si128(above, _mm_xor_si128(maxFlipped, flip)), _mm_andnot_si128(above, shifted));
}

}  // namespace

template <int Bits>
void WhiteBalanceSse2(const KIV_ImageDesc& desc, uint16_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                      uint32_t shift) {
    uint32_t gains[2][2];
    if (!WhiteBalanceGains(param, phase, gains)) return;
    constexpr uint32_t kMax = MaxSample(Bits);
    const size_t width = desc.width, height = desc.height;
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift & 31));
    const __m128i maxFlipped = _mm_set1_epi32(static_cast<int>(kMax ^ 0x80000000u));
    // One thread; unaligned loads and a scalar tail, so any width and any
    // start work.
    for (size_t y = 0; y < height; ++y) {
        const uint32_t g0 = gains[y & 1][0], g1 = gains[y & 1][1];
        const __m128i gLo = _mm_setr_epi32(static_cast<int>(g0 & 0xFFFF), static_cast<int>(g1 & 0xFFFF),
                                           static_cast<int>(g0 & 0xFFFF), static_cast<int>(g1 & 0xFFFF));
        const __m128i gHi = _mm_setr_epi32(static_cast<int>(g0 >> 16), static_cast<int>(g1 >> 16),
                                           static_cast<int>(g0 >> 16), static_cast<int>(g1 >> 16));
        uint16_t* row = mosaic + y * width;
        size_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i a = Scale4(_mm_unpacklo_epi16(v, _mm_setzero_si128()), gLo, gHi, count, maxFlipped);
            const __m128i b = Scale4(_mm_unpackhi_epi16(v, _mm_setzero_si128()), gLo, gHi, count, maxFlipped);
            // Every lane is at most max < 2^15, so the signed pack is exact.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packs_epi32(a, b));
        }
        for (; x < width; ++x) {
            const uint32_t g = (x & 1) ? g1 : g0;
            const uint32_t v = (uint32_t{row[x]} * g) >> (shift & 31);
            row[x] = static_cast<uint16_t>(v < kMax ? v : kMax);
        }
    }
}

KIV_BEGIN_TARGET("avx2")

namespace {

// One row; the row loop stays outside the AVX2 region and calls it.
template <int Bits>
void WhiteBalanceRowAvx2(uint16_t* row, int64_t width, uint32_t g0, uint32_t g1, uint32_t shift) {
    constexpr uint32_t kMax = MaxSample(Bits);
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift & 31));
    const __m256i vmax = _mm256_set1_epi32(static_cast<int>(kMax));
    const __m256i g = _mm256_setr_epi32(static_cast<int>(g0), static_cast<int>(g1), static_cast<int>(g0),
                                        static_cast<int>(g1), static_cast<int>(g0), static_cast<int>(g1),
                                        static_cast<int>(g0), static_cast<int>(g1));
    int64_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i a = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v));
        const __m256i b = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1));
        const __m256i ra = _mm256_min_epu32(_mm256_srl_epi32(_mm256_mullo_epi32(a, g), count), vmax);
        const __m256i rb = _mm256_min_epu32(_mm256_srl_epi32(_mm256_mullo_epi32(b, g), count), vmax);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi32(ra, rb), 0xD8));
    }
    for (; x < width; ++x) {
        const uint32_t gx = (x & 1) ? g1 : g0;
        const uint32_t r = (uint32_t{row[x]} * gx) >> (shift & 31);
        row[x] = static_cast<uint16_t>(r < kMax ? r : kMax);
    }
}

}  // namespace

KIV_END_TARGET()

template <int Bits>
void WhiteBalanceAvx2(const KIV_ImageDesc& desc, uint16_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                      uint32_t shift) {
    uint32_t gains[2][2];
    if (!WhiteBalanceGains(param, phase, gains)) return;
    const int64_t width = desc.width, height = desc.height;
    common::ParallelRows(0, height, 4 * static_cast<size_t>(width), [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y)
            WhiteBalanceRowAvx2<Bits>(mosaic + y * width, width, gains[y & 1][0], gains[y & 1][1], shift);
    });
}

template void WhiteBalanceSse2<10>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t, uint32_t);
template void WhiteBalanceSse2<12>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t, uint32_t);
template void WhiteBalanceAvx2<10>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t, uint32_t);
template void WhiteBalanceAvx2<12>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t, uint32_t);

// ---------------------------------------------------------------- colour matrix
// The matrix works on the stored samples directly. Output sample g of a row
// (pixel g / 3, stored position k = g % 3) is the sum over d = -2..2 of
// coef[d][g mod 24] x in[g + d], where coef is the matrix entry that pairs
// position k with position k + d of the same pixel, and 0 where k + d falls
// outside the pixel. Products and sums are the low 32 bits, as in the scalar
// kernel, and a zero coefficient makes its sample irrelevant, so the samples
// of neighbouring pixels that a lane reads (possibly already rewritten) never
// change a result.

namespace {

struct MatrixLanes {
    int32_t coef[5][24];  // [d + 2][lane]
};

MatrixLanes StoredMatrix(const int32_t m[9], uint32_t channelOrder) {
    // The colour of each stored position: B, G, R when channelOrder is 1.
    const int colour[3] = {channelOrder == 1 ? 2 : 0, 1, channelOrder == 1 ? 0 : 2};
    MatrixLanes lanes{};
    for (int g = 0; g < 24; ++g) {
        const int k = g % 3;
        for (int d = -2; d <= 2; ++d) {
            const int c = k + d;
            lanes.coef[d + 2][g] = c < 0 || c > 2 ? 0 : m[3 * colour[k] + colour[c]];
        }
    }
    return lanes;
}

}  // namespace

KIV_BEGIN_TARGET("avx2")

namespace {

template <class T>
inline __m256i Load8x32(const T* p) {
    if constexpr (sizeof(T) == 1)
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    else
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Stores 24 samples (8 pixels) of three vectors of 32-bit lanes, each lane
// already in 0..max, so the packs are exact.
template <class T>
inline void Store24(T* p, const __m256i out[3]) {
    const __m256i w01 = _mm256_permute4x64_epi64(_mm256_packus_epi32(out[0], out[1]), 0xD8);
    const __m256i w2 = _mm256_permute4x64_epi64(_mm256_packus_epi32(out[2], out[2]), 0xD8);
    if constexpr (sizeof(T) == 1) {
        // Quads out0, out2, out1, out2 after the pack; reordered to out0, out1, out2.
        const __m256i ordered = _mm256_permute4x64_epi64(_mm256_packus_epi16(w01, w2), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(ordered));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(ordered, 1));
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), w01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm256_castsi256_si128(w2));
    }
}

// One row of pixels in place: pixel 0 and the last ones the scalar way (the
// five loads of a lane reach two samples either side), the rest 8 pixels a
// step.
template <int Bits, class T>
void ColorMatrixRowAvx2(T* row, size_t width, const MatrixLanes& lanes, const int32_t m[9],
                                        uint32_t channelOrder, uint32_t shift) {
    constexpr int32_t kMax = static_cast<int32_t>(MaxSample(Bits));
    const int pr = channelOrder == 1 ? 2 : 0, pb = 2 - pr;
    auto scalarPixel = [&](T* p) {
        const uint32_t in[3] = {p[pr], p[1], p[pb]};
        const int pos[3] = {pr, 1, pb};
        T out[3];
        for (int r = 0; r < 3; ++r) {
            const uint32_t sum = static_cast<uint32_t>(m[3 * r]) * in[0] + static_cast<uint32_t>(m[3 * r + 1]) * in[1] +
                                 static_cast<uint32_t>(m[3 * r + 2]) * in[2];
            const int32_t v = static_cast<int32_t>(sum) >> shift;
            out[r] = static_cast<T>(v < 0 ? 0 : v > kMax ? kMax : v);
        }
        for (int r = 0; r < 3; ++r) p[pos[r]] = out[r];
    };
    if (width == 0) return;
    scalarPixel(row);
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m256i zero = _mm256_setzero_si256(), vmax = _mm256_set1_epi32(kMax);
    __m256i c[5][3];
    for (int d = 0; d < 5; ++d)
        for (int j = 0; j < 3; ++j)
            c[d][j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.coef[d] + 8 * j));
    size_t x = 1;
    for (; x + 9 <= width; x += 8) {
        T* p = row + 3 * x;
        __m256i out[3];
        for (int j = 0; j < 3; ++j) {
            const T* q = p + 8 * j;
            __m256i sum = _mm256_mullo_epi32(c[0][j], Load8x32(q - 2));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(c[1][j], Load8x32(q - 1)));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(c[2][j], Load8x32(q)));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(c[3][j], Load8x32(q + 1)));
            sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(c[4][j], Load8x32(q + 2)));
            out[j] = _mm256_min_epi32(_mm256_max_epi32(_mm256_sra_epi32(sum, count), zero), vmax);
        }
        Store24(p, out);
    }
    for (; x < width; ++x) scalarPixel(row + 3 * x);
}

}  // namespace

KIV_END_TARGET()

template <int Bits, class T>
void ColorMatrixAvx2(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, uint32_t shift) {
    const int32_t* m = param.colorMatrix;
    if (MatrixIsOff(m)) return;
    const MatrixLanes lanes = StoredMatrix(m, param.channelOrder);
    const int64_t width = desc.width, height = desc.height;
    const uint32_t s = shift & 31;
    common::ParallelRows(0, height, 6 * sizeof(T) * static_cast<size_t>(width), [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y)
            ColorMatrixRowAvx2<Bits, T>(image + 3 * y * width, static_cast<size_t>(width), lanes, m,
                                        param.channelOrder, s);
    });
}

template void ColorMatrixAvx2<8, uint8_t>(const KIV_ImageDesc&, uint8_t*, const KIV_BayerParam&, uint32_t);
template void ColorMatrixAvx2<10, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t);
template void ColorMatrixAvx2<12, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t);

// ---------------------------------------------------------------- sharpen

KIV_BEGIN_TARGET("avx2")

namespace {

// Luma of one row: (28 s0 + 151 s1 + 77 s2) >> 8 of the stored samples,
// kept as its low 16 bits like the scalar kernel's int16 store.
template <class T>
void LumaRowAvx2(const T* p, int16_t* Y, size_t width) {
    const __m256i w0 = _mm256_set1_epi32(28), w1 = _mm256_set1_epi32(151), w2 = _mm256_set1_epi32(77);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    // Samples 0-7, 8-15, 16-23 of 8 pixels blended and permuted into the
    // first, second and third samples of each pixel.
    const __m256i order0 = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    const __m256i order1 = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    const __m256i order2 = _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7);
    size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const T* q = p + 3 * x;
        const __m256i a = Load8x32(q), b = Load8x32(q + 8), c = Load8x32(q + 16);
        const __m256i s0 = _mm256_permutevar8x32_epi32(
            _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x92), c, 0x24), order0);
        const __m256i s1 = _mm256_permutevar8x32_epi32(
            _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x24), c, 0x49), order1);
        const __m256i s2 = _mm256_permutevar8x32_epi32(
            _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x49), c, 0x92), order2);
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(w0, s0), _mm256_mullo_epi32(w1, s1)),
                                             _mm256_mullo_epi32(w2, s2));
        const __m256i y16 = _mm256_and_si256(_mm256_srli_epi32(sum, 8), low16);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(y16, y16), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Y + x), _mm256_castsi256_si128(packed));
    }
    for (; x < width; ++x) {
        const T* q = p + 3 * x;
        Y[x] = static_cast<int16_t>((28 * uint32_t{q[0]} + 151 * uint32_t{q[1]} + 77 * uint32_t{q[2]}) >> 8);
    }
}

inline __m256i LoadLuma8(const int16_t* q) {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
}

// Columns 1..width-2 of one row in place, from the luma row Y and the rows
// of luma above and below it.
template <int Bits, class T>
void SharpenRowAvx2(T* p, const int16_t* Y, size_t width, int shift) {
    constexpr int32_t kMax = static_cast<int32_t>(MaxSample(Bits));
    const int16_t* up = Y - width;
    const int16_t* down = Y + width;
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i zero = _mm256_setzero_si256(), vmax = _mm256_set1_epi32(kMax);
    // Each pixel's L spread over its three samples.
    const __m256i spread[3] = {_mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2), _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5),
                               _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)};
    size_t x = 1;
    for (; x + 9 <= width; x += 8) {
        const __m256i centre = _mm256_slli_epi32(LoadLuma8(Y + x), 2);
        const __m256i around = _mm256_add_epi32(_mm256_add_epi32(LoadLuma8(Y + x - 1), LoadLuma8(Y + x + 1)),
                                                _mm256_add_epi32(LoadLuma8(up + x), LoadLuma8(down + x)));
        const __m256i L = _mm256_sra_epi32(_mm256_sub_epi32(centre, around), count);
        T* q = p + 3 * x;
        __m256i out[3];
        for (int j = 0; j < 3; ++j) {
            const __m256i v = _mm256_add_epi32(Load8x32(q + 8 * j), _mm256_permutevar8x32_epi32(L, spread[j]));
            out[j] = _mm256_min_epi32(_mm256_max_epi32(v, zero), vmax);
        }
        Store24(q, out);
    }
    for (; x + 1 < width; ++x) {
        const int32_t L = (4 * Y[x] - Y[x - 1] - Y[x + 1] - up[x] - down[x]) >> shift;
        for (int c = 0; c < 3; ++c) {
            const int32_t v = p[3 * x + c] + L;
            p[3 * x + c] = static_cast<T>(v < 0 ? 0 : v > kMax ? kMax : v);
        }
    }
}

}  // namespace

KIV_END_TARGET()

template <int Bits, class T>
void SharpenAvx2(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, int16_t* luma) {
    const int shift = SharpenShift(param.sharpness);
    const int64_t width = desc.width, height = desc.height;
    const size_t w = static_cast<size_t>(width);
    // The whole luma plane first: every L reads the luma before enhancement.
    common::ParallelRows(0, height, (3 * sizeof(T) + 2) * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) LumaRowAvx2<T>(image + 3 * y * width, luma + y * width, w);
    });
    if (width < 3 || height < 3) return;
    common::ParallelRows(1, height - 1, (6 * sizeof(T) + 6) * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y)
            SharpenRowAvx2<Bits, T>(image + 3 * y * width, luma + y * width, w, shift);
    });
}

template void SharpenAvx2<8, uint8_t>(const KIV_ImageDesc&, uint8_t*, const KIV_BayerParam&, int16_t*);
template void SharpenAvx2<10, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, int16_t*);
template void SharpenAvx2<12, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, int16_t*);

// ---------------------------------------------------------------- bilinear interior

KIV_BEGIN_TARGET("avx2")

namespace {

// Interleaves three registers a, b, c into the 48 bytes a0 b0 c0 a1 b1 c1 ...
// (kInterleave8: 16 elements each; kInterleave16: 8 elements each).
inline void Store3(void* out, __m128i a, __m128i b, __m128i c, const InterleaveMasks& il) {
    auto* o = static_cast<__m128i*>(out);
    for (int k = 0; k < 3; ++k) {
        const __m128i* m = reinterpret_cast<const __m128i*>(il.m[k]);
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(m)),
                                                    _mm_shuffle_epi8(b, _mm_load_si128(m + 1))),
                                       _mm_shuffle_epi8(c, _mm_load_si128(m + 2)));
        _mm_storeu_si128(o + k, v);
    }
}

// floor((a + b) / 2) without overflow.
inline __m256i FloorAvg(__m256i a, __m256i b) {
    return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srli_epi16(_mm256_xor_si256(a, b), 1));
}

// floor((a + b + c + d) / 4) without overflow: the two half means, plus the
// carry lost when both halves and their sum are odd.
inline __m256i FloorAvg4(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i p = FloorAvg(a, b), q = FloorAvg(c, d);
    const __m256i carry = _mm256_and_si256(
        _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)),
        _mm256_and_si256(_mm256_xor_si256(p, q), _mm256_set1_epi16(1)));
    return _mm256_add_epi16(FloorAvg(p, q), carry);
}

// The gain table's value min(max, gh v + floor(gl v / 1024)) for v <= max:
// gh v saturates when its high half is non-zero.
struct GainVec {
    __m256i gh, gl, max;
};

inline GainVec MakeGainVec(uint32_t gain, uint32_t cap, uint32_t max) {
    const uint32_t gh = gain >> 10;
    GainVec g;
    g.gh = _mm256_set1_epi16(static_cast<short>(gh < cap ? gh : cap));
    g.gl = _mm256_set1_epi16(static_cast<short>(gain & 1023));
    g.max = _mm256_set1_epi16(static_cast<short>(max));
    return g;
}

inline __m256i MapGain(__m256i v, const GainVec& g) {
    const __m256i hiProduct = _mm256_mulhi_epu16(g.gh, v);
    const __m256i loProduct = _mm256_mullo_epi16(g.gh, v);
    const __m256i fraction = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(g.gl, v), 6),
                                             _mm256_srli_epi16(_mm256_mullo_epi16(g.gl, v), 10));
    __m256i t = _mm256_adds_epu16(loProduct, fraction);
    t = _mm256_or_si256(t, _mm256_xor_si256(_mm256_cmpeq_epi16(hiProduct, _mm256_setzero_si256()),
                                            _mm256_set1_epi16(-1)));
    return _mm256_min_epu16(t, g.max);
}

inline __m128i PackBytes(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

template <class T>
inline __m256i Load16(const T* p) {
    if constexpr (sizeof(T) == 1)
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    else
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

namespace {

// The interior columns from 1 on, 16 at a time; returns the odd column
// where the plain loop takes over.
template <int Bits, class T>
size_t InteriorColumns(const T* src, T* dst, size_t w, size_t y, int C, bool chromaAtOdd, const uint32_t gains[3],
                       uint32_t channelOrder) {
    constexpr uint32_t kMax = MaxSample(Bits);
    const int D = 2 - C;
    GainVec g[3];
    for (int c = 0; c < 3; ++c) g[c] = MakeGainVec(gains[c], 1u << Bits, kMax);
    const __m256i vmax = _mm256_set1_epi16(static_cast<short>(kMax));
    const T* m = src + y * w;
    const T* u = m - w;
    const T* d = m + w;
    T* out = dst + 3 * y * w;
    const bool bgr = channelOrder == 1;
    size_t x = 1;
    for (; x + 1 < w && w >= 18; x += 16) {
        // The last columns as one block that overlaps the previous one; it
        // rewrites those pixels with the same values.
        if (x + 17 > w) x = w - 17;
        const __m256i M0 = Load16(m + x), Ml = Load16(m + x - 1), Mr = Load16(m + x + 1);
        const __m256i U0 = Load16(u + x), Ul = Load16(u + x - 1), Ur = Load16(u + x + 1);
        const __m256i D0 = Load16(d + x), Dl = Load16(d + x - 1), Dr = Load16(d + x + 1);
        const __m256i cross = FloorAvg4(U0, D0, Ml, Mr);
        const __m256i diag = FloorAvg4(Ul, Ur, Dl, Dr);
        const __m256i hor = FloorAvg(Ml, Mr);
        const __m256i ver = FloorAvg(U0, D0);
        // Lane j is column x + j; x is odd, so even lanes are odd columns.
        __m256i vc, vg, vd;
        if (chromaAtOdd) {
            vc = _mm256_blend_epi16(M0, hor, 0xAA);
            vg = _mm256_blend_epi16(cross, M0, 0xAA);
            vd = _mm256_blend_epi16(diag, ver, 0xAA);
        } else {
            vc = _mm256_blend_epi16(hor, M0, 0xAA);
            vg = _mm256_blend_epi16(M0, cross, 0xAA);
            vd = _mm256_blend_epi16(ver, diag, 0xAA);
        }
        vc = MapGain(_mm256_min_epu16(vc, vmax), g[C]);
        vg = MapGain(_mm256_min_epu16(vg, vmax), g[1]);
        vd = MapGain(_mm256_min_epu16(vd, vmax), g[D]);
        // Stored order: R, G, B, or B, G, R.
        const __m256i first = (C == 0) != bgr ? vc : vd;
        const __m256i third = (C == 0) != bgr ? vd : vc;
        if constexpr (sizeof(T) == 1) {
            Store3(out + 3 * x, PackBytes(first), PackBytes(vg), PackBytes(third), kInterleave8);
        } else {
            Store3(out + 3 * x, _mm256_castsi256_si128(first), _mm256_castsi256_si128(vg),
                   _mm256_castsi256_si128(third), kInterleave16);
            Store3(out + 3 * (x + 8), _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(vg, 1),
                   _mm256_extracti128_si256(third, 1), kInterleave16);
        }
    }
    return x < w ? x : w - 1;
}

// ---------------------------------------------------------------- 8-bit interior
// At 8 bits every sum of four samples fits a 16-bit lane, so the means are
// plain sums and shifts, and no clamp to the depth is needed. A gain below
// 65536 maps v to floor(g v / 1024) = mulhi(v << 6, g) (at most 16320), and
// the unsigned pack saturates that to 255 as the gain table does.

namespace {

struct Row8 {
    const uint8_t *u, *m, *d;
    bool chromaAtOdd, bgr;
    int C;
    __m256i fast[3];  // whole gains, for gains below 65536
    GainVec slow[3];  // split gains, for any gain
};

template <bool Fast>
inline __m256i Map8(__m256i v, const Row8& r, int c) {
    if constexpr (Fast)
        return _mm256_mulhi_epu16(_mm256_slli_epi16(v, 6), r.fast[c]);
    else
        return MapGain(v, r.slow[c]);
}

// The 16 pixels from column x on, as 16-bit lanes in stored order.
template <bool Fast>
inline void Pixels16(const Row8& r, size_t x, __m256i& first, __m256i& green, __m256i& third) {
    const __m256i M0 = Load16(r.m + x), Ml = Load16(r.m + x - 1), Mr = Load16(r.m + x + 1);
    const __m256i U0 = Load16(r.u + x), Ul = Load16(r.u + x - 1), Ur = Load16(r.u + x + 1);
    const __m256i D0 = Load16(r.d + x), Dl = Load16(r.d + x - 1), Dr = Load16(r.d + x + 1);
    const __m256i h2 = _mm256_add_epi16(Ml, Mr), v2 = _mm256_add_epi16(U0, D0);
    const __m256i cross = _mm256_srli_epi16(_mm256_add_epi16(h2, v2), 2);
    const __m256i diag = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(Ul, Ur), _mm256_add_epi16(Dl, Dr)), 2);
    const __m256i hor = _mm256_srli_epi16(h2, 1), ver = _mm256_srli_epi16(v2, 1);
    // Lane j is column x + j; x is odd, so even lanes are odd columns.
    __m256i vc, vg, vd;
    if (r.chromaAtOdd) {
        vc = _mm256_blend_epi16(M0, hor, 0xAA);
        vg = _mm256_blend_epi16(cross, M0, 0xAA);
        vd = _mm256_blend_epi16(diag, ver, 0xAA);
    } else {
        vc = _mm256_blend_epi16(hor, M0, 0xAA);
        vg = _mm256_blend_epi16(M0, cross, 0xAA);
        vd = _mm256_blend_epi16(ver, diag, 0xAA);
    }
    const int D = 2 - r.C;
    vc = Map8<Fast>(vc, r, r.C);
    green = Map8<Fast>(vg, r, 1);
    vd = Map8<Fast>(vd, r, D);
    const bool cFirst = (r.C == 0) != r.bgr;
    first = cFirst ? vc : vd;
    third = cFirst ? vd : vc;
}

// Bytes of two 16-lane vectors, a's in the low 128 bits and b's in the high.
inline __m256i PackBytes2(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Interleaves 32 bytes each of a, b, c into the 96 bytes a0 b0 c0 a1 b1 c1 ...
inline void Store3x32(uint8_t* out, __m256i a, __m256i b, __m256i c) {
    __m256i o[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i* mk = reinterpret_cast<const __m128i*>(kInterleave8.m[k]);
        o[k] = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(a, _mm256_broadcastsi128_si256(_mm_load_si128(mk))),
                            _mm256_shuffle_epi8(b, _mm256_broadcastsi128_si256(_mm_load_si128(mk + 1)))),
            _mm256_shuffle_epi8(c, _mm256_broadcastsi128_si256(_mm_load_si128(mk + 2))));
    }
    // o[k] holds block k of pixels 0-15 low and of pixels 16-31 high.
    auto* dst = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(dst, _mm256_permute2x128_si256(o[0], o[1], 0x20));
    _mm256_storeu_si256(dst + 1, _mm256_permute2x128_si256(o[2], o[0], 0x30));
    _mm256_storeu_si256(dst + 2, _mm256_permute2x128_si256(o[1], o[2], 0x31));
}

template <bool Fast>
size_t Interior8(const Row8& r, uint8_t* out, size_t w) {
    size_t x = 1;
    for (; x + 33 <= w; x += 32) {
        __m256i f0, g0, t0, f1, g1, t1;
        Pixels16<Fast>(r, x, f0, g0, t0);
        Pixels16<Fast>(r, x + 16, f1, g1, t1);
        Store3x32(out + 3 * x, PackBytes2(f0, f1), PackBytes2(g0, g1), PackBytes2(t0, t1));
    }
    auto block16 = [&](size_t at) {
        __m256i f, g, t;
        Pixels16<Fast>(r, at, f, g, t);
        Store3(out + 3 * at, PackBytes(f), PackBytes(g), PackBytes(t), kInterleave8);
    };
    if (x + 17 <= w) {
        block16(x);
        x += 16;
    }
    // The last columns as one block that overlaps the previous one; it
    // rewrites those pixels with the same values.
    if (x + 1 < w && w >= 18) {
        block16(w - 17);
        x = w - 1;
    }
    return x;
}

}  // namespace

size_t InteriorColumns8(const uint8_t* src, uint8_t* dst, size_t w, size_t y, int C, bool chromaAtOdd,
                        const uint32_t gains[3], uint32_t channelOrder) {
    Row8 r;
    r.m = src + y * w;
    r.u = r.m - w;
    r.d = r.m + w;
    r.chromaAtOdd = chromaAtOdd;
    r.bgr = channelOrder == 1;
    r.C = C;
    bool fast = true;
    for (int c = 0; c < 3; ++c) {
        fast = fast && gains[c] < 65536;
        r.fast[c] = _mm256_set1_epi16(static_cast<short>(gains[c] & 0xFFFF));
        r.slow[c] = MakeGainVec(gains[c], 1u << 8, 255);
    }
    uint8_t* out = dst + 3 * y * w;
    return fast ? Interior8<true>(r, out, w) : Interior8<false>(r, out, w);
}

}  // namespace

KIV_END_TARGET()

template <int Bits, class T>
void BilinearInteriorAvx2(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                          const uint32_t gains[3], uint32_t channelOrder) {
    size_t x;
    if constexpr (Bits == 8) {
        x = InteriorColumns8(src, dst, width, y, chroma, chromaAtOdd, gains, channelOrder);
    } else {
        x = InteriorColumns<Bits, T>(src, dst, width, y, chroma, chromaAtOdd, gains, channelOrder);
    }
    BilinearInteriorFrom<Bits, T>(src, dst, width, y, chroma, chromaAtOdd, gains, channelOrder, x);
}

template void BilinearInteriorAvx2<8, uint8_t>(const uint8_t*, uint8_t*, size_t, size_t, int, bool, const uint32_t[3],
                                               uint32_t);
template void BilinearInteriorAvx2<10, uint16_t>(const uint16_t*, uint16_t*, size_t, size_t, int, bool,
                                                 const uint32_t[3], uint32_t);
template void BilinearInteriorAvx2<12, uint16_t>(const uint16_t*, uint16_t*, size_t, size_t, int, bool,
                                                 const uint32_t[3], uint32_t);

}  // namespace kiv::colour

#endif
