// The row kernels of the load enhancement, plain and AVX2, and their table.
#include "stream/enhance_kernels.h"

#include "common/vector_target.h"

#if KIV_X86_64
#include <immintrin.h>
#endif

namespace kiv::stream {
namespace {

// The plain loops from sample `from` on; they also finish the rows of the
// vector kernels.
template <class Sample>
void SmoothFrom(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t from, size_t w,
                int32_t threshold, int32_t half, uint64_t max) {
    for (size_t x = from; x + 1 < w; ++x) {
        const int32_t c = mid[x];
        if (static_cast<uint64_t>(c) > max) {
            out[x] = mid[x];
            continue;
        }
        int32_t sum = 8 * c, total = 8;
        // Neighbours sharing an edge weigh 4 (2 when only near), diagonals 2 (1).
        const auto visit = [&](int32_t n, int32_t full) {
            const int32_t d = c > n ? c - n : n - c;
            const int32_t weight = d < half ? full : d < threshold ? full / 2 : 0;
            sum += weight * n;
            total += weight;
        };
        visit(up[x - 1], 2);
        visit(up[x], 4);
        visit(up[x + 1], 2);
        visit(mid[x - 1], 4);
        visit(mid[x + 1], 4);
        visit(down[x + 1], 2);
        visit(down[x], 4);
        visit(down[x - 1], 2);
        out[x] = static_cast<Sample>(sum / total);
    }
}

template <class Sample>
void SharpenFrom(Sample* o, const Sample* up, const Sample* mid, const Sample* down, size_t from, size_t w,
                 uint32_t shift, int32_t levels) {
    for (size_t x = from; x + 1 < w; ++x) {
        const int32_t c = mid[x];
        const int32_t lap = 4 * c - mid[x + 1] - mid[x - 1] - up[x] - down[x];
        const int32_t v = c + (lap >> shift);
        o[x] = static_cast<Sample>(v <= 0 ? 0 : v >= levels ? levels - 1 : v);
    }
}

// Numerators stay below 2^34 and divisors below 2^25, so the double
// quotients of the vector blends truncate to these integer quotients.
void Blend8From(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t from, size_t count, bool floor,
                uint64_t a, uint64_t b) {
    const uint64_t c = 255, bc = b * c;
    for (size_t i = from; i < count; ++i) {
        const uint64_t o = src[i], s = sharp[i];
        if (floor) {
            const uint64_t k = o * (b - a) + a * c;
            dst[i] = static_cast<uint8_t>((s * (bc - k) + o * k) / bc);
        } else {
            dst[i] = static_cast<uint8_t>((s * (255 - o) + o * o) / 255);
        }
    }
}

void Blend16From(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t from, size_t count, uint64_t max) {
    for (size_t i = from; i < count; ++i) {
        // A loaded sample above max weighs as max: the weight stays within 0..1.
        const uint64_t o = src[i], w = o < max ? o : max, s = sharp[i];
        dst[i] = static_cast<uint16_t>(((max - w) * s + w * o) / max);
    }
}

#if KIV_X86_64

KIV_BEGIN_TARGET("avx2")

// Eight samples widened to 32-bit lanes, and back (values within the sample's range).
inline __m256i Load8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i Load8(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void Store8(uint8_t* p, __m256i v) {
    const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
}
inline void Store8(uint16_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// One neighbour n of the centres c: edge neighbours weigh twice the diagonal ones.
inline void SmoothVisit(__m256i c, __m256i n, bool edge, __m256i thr, __m256i hf, __m256i one, __m256i& sum,
                                           __m256i& total) {
    const __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(c, n));
    const __m256i near = _mm256_cmpgt_epi32(thr, d), close = _mm256_cmpgt_epi32(hf, d);
    __m256i part = _mm256_add_epi32(_mm256_and_si256(near, n), _mm256_and_si256(close, n));
    __m256i count = _mm256_add_epi32(_mm256_and_si256(near, one), _mm256_and_si256(close, one));
    if (edge) {
        part = _mm256_add_epi32(part, part);
        count = _mm256_add_epi32(count, count);
    }
    sum = _mm256_add_epi32(sum, part);
    total = _mm256_add_epi32(total, count);
}

// The smoothing of eight samples at a time. A weight is full / 2 for
// d < threshold plus full / 2 more for d < half (half never exceeds
// threshold where d can be below it). The sum stays below 2^24, so the
// single-precision quotient truncates to the integer quotient: a quotient
// that is not whole is at least 1/32 from the next integer, far more than
// the rounding of a value below 2^17. Returns the first sample not handled.
template <class Sample>
size_t SmoothRowAvx2(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                                        int32_t threshold, int32_t half, uint64_t max) {
    const __m256i thr = _mm256_set1_epi32(threshold), hf = _mm256_set1_epi32(half);
    const __m256i top = _mm256_set1_epi32(max > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(max));
    const __m256i one = _mm256_set1_epi32(1);
    size_t x = 1;
    for (; x + 9 <= w; x += 8) {
        const __m256i c = Load8(mid + x);
        __m256i sum = _mm256_slli_epi32(c, 3), total = _mm256_set1_epi32(8);
        SmoothVisit(c, Load8(up + x - 1), false, thr, hf, one, sum, total);
        SmoothVisit(c, Load8(up + x), true, thr, hf, one, sum, total);
        SmoothVisit(c, Load8(up + x + 1), false, thr, hf, one, sum, total);
        SmoothVisit(c, Load8(mid + x - 1), true, thr, hf, one, sum, total);
        SmoothVisit(c, Load8(mid + x + 1), true, thr, hf, one, sum, total);
        SmoothVisit(c, Load8(down + x + 1), false, thr, hf, one, sum, total);
        SmoothVisit(c, Load8(down + x), true, thr, hf, one, sum, total);
        SmoothVisit(c, Load8(down + x - 1), false, thr, hf, one, sum, total);
        const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(sum), _mm256_cvtepi32_ps(total)));
        Store8(out + x, _mm256_blendv_epi8(q, c, _mm256_cmpgt_epi32(c, top)));
    }
    return x;
}

// The sharpening of eight samples at a time; the shift is arithmetic, as
// the plain loop's on a signed value. Returns the first sample not handled.
template <class Sample>
size_t SharpenRowAvx2(Sample* o, const Sample* up, const Sample* mid, const Sample* down, size_t w, uint32_t shift,
                                         int32_t levels) {
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(levels - 1);
    size_t x = 1;
    for (; x + 9 <= w; x += 8) {
        const __m256i c = Load8(mid + x);
        __m256i lap = _mm256_sub_epi32(_mm256_slli_epi32(c, 2), _mm256_add_epi32(Load8(mid + x + 1), Load8(mid + x - 1)));
        lap = _mm256_sub_epi32(lap, _mm256_add_epi32(Load8(up + x), Load8(down + x)));
        const __m256i v = _mm256_add_epi32(c, _mm256_sra_epi32(lap, count));
        Store8(o + x, _mm256_min_epi32(_mm256_max_epi32(v, zero), top));
    }
    return x;
}

inline __m256d Widen4(__m256i lanes, int half) {
    return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(lanes) : _mm256_extracti128_si256(lanes, 1));
}

// Eight quotients num / den (each below 2^16) from two groups of four.
inline __m256i Quotients(__m256d lo, __m256d hi, __m256d den) {
    const __m128i a = _mm256_cvttpd_epi32(_mm256_div_pd(lo, den)), b = _mm256_cvttpd_epi32(_mm256_div_pd(hi, den));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// 8-bit: with a floor k = o (b - a) + a c and the result (s (bc - k) + o k) / bc,
// otherwise (s (255 - o) + o o) / 255; b is at most 2^16.
size_t Blend8Avx2(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count, bool floor, uint64_t a,
                                     uint64_t b) {
    const double c = 255, bc = static_cast<double>(b) * c;
    const __m256d den = _mm256_set1_pd(floor ? bc : c);
    const __m256d ba = _mm256_set1_pd(static_cast<double>(b - a)), ac = _mm256_set1_pd(static_cast<double>(a) * c);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i o = Load8(src + i), s = Load8(sharp + i);
        __m256d num[2];
        for (int h = 0; h < 2; ++h) {
            const __m256d od = Widen4(o, h), sd = Widen4(s, h);
            const __m256d k = floor ? _mm256_add_pd(_mm256_mul_pd(od, ba), ac) : od;
            const __m256d rest = _mm256_sub_pd(floor ? _mm256_set1_pd(bc) : _mm256_set1_pd(c), k);
            num[h] = _mm256_add_pd(_mm256_mul_pd(sd, rest), _mm256_mul_pd(od, k));
        }
        Store8(dst + i, Quotients(num[0], num[1], den));
    }
    return i;
}

// 16-bit with 1 <= max <= 65535: ((max - w) s + w o) / max, w = min(o, max).
size_t Blend16Avx2(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count, uint64_t max) {
    const __m256i top = _mm256_set1_epi32(static_cast<int32_t>(max));
    const __m256d den = _mm256_set1_pd(static_cast<double>(max));
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i o = Load8(src + i), s = Load8(sharp + i), w = _mm256_min_epi32(o, top);
        const __m256i rest = _mm256_sub_epi32(top, w);
        __m256d num[2];
        for (int h = 0; h < 2; ++h) {
            num[h] = _mm256_add_pd(_mm256_mul_pd(Widen4(rest, h), Widen4(s, h)), _mm256_mul_pd(Widen4(w, h), Widen4(o, h)));
        }
        Store8(dst + i, Quotients(num[0], num[1], den));
    }
    return i;
}

KIV_END_TARGET()

// The AVX2 rows: the vector steps, then the plain loop for the rest. A
// shift of 32 or more, a blend floor above 2^16 and a blend maximum of 0 or
// above 65535 are outside the vector steps' arithmetic and take the plain
// loop alone.
template <class Sample>
void EdgeSmoothRowAvx2(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                       int32_t threshold, int32_t half, uint64_t max) {
    SmoothFrom(out, up, mid, down, SmoothRowAvx2(out, up, mid, down, w, threshold, half, max), w, threshold, half, max);
}

template <class Sample>
void LaplaceSharpenRowAvx2(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                           uint32_t shift, int32_t levels) {
    const size_t x = shift < 32 ? SharpenRowAvx2(out, up, mid, down, w, shift, levels) : 1;
    SharpenFrom(out, up, mid, down, x, w, shift, levels);
}

void LevelBlendRow8Avx2(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count, bool floor, uint64_t a,
                        uint64_t b) {
    const size_t i = !floor || b <= (uint64_t{1} << 16) ? Blend8Avx2(dst, src, sharp, count, floor, a, b) : 0;
    Blend8From(dst, src, sharp, i, count, floor, a, b);
}

void LevelBlendRow16Avx2(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count, uint64_t max) {
    const size_t i = max >= 1 && max <= 65535 ? Blend16Avx2(dst, src, sharp, count, max) : 0;
    Blend16From(dst, src, sharp, i, count, max);
}

#endif  // KIV_X86_64

constinit EnhanceKernels g_enhance;

}  // namespace

template <class Sample>
void EdgeSmoothRowScalar(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                         int32_t threshold, int32_t half, uint64_t max) {
    SmoothFrom(out, up, mid, down, 1, w, threshold, half, max);
}

template <class Sample>
void LaplaceSharpenRowScalar(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                             uint32_t shift, int32_t levels) {
    SharpenFrom(out, up, mid, down, 1, w, shift, levels);
}

void LevelBlendRow8Scalar(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count, bool floor, uint64_t a,
                          uint64_t b) {
    Blend8From(dst, src, sharp, 0, count, floor, a, b);
}

void LevelBlendRow16Scalar(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count, uint64_t max) {
    Blend16From(dst, src, sharp, 0, count, max);
}

template void EdgeSmoothRowScalar<uint8_t>(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, size_t, int32_t,
                                           int32_t, uint64_t);
template void EdgeSmoothRowScalar<uint16_t>(uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, size_t,
                                            int32_t, int32_t, uint64_t);
template void LaplaceSharpenRowScalar<uint8_t>(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, size_t,
                                               uint32_t, int32_t);
template void LaplaceSharpenRowScalar<uint16_t>(uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*, size_t,
                                                uint32_t, int32_t);

const EnhanceKernels& EnhanceTable() { return g_enhance; }

void FillEnhanceTable(os::ProcessorFeatures f) {
    EnhanceKernels c;
#if KIV_X86_64
    if (f.Has(os::kFeatureAvx2)) {
        c.EdgeSmoothRow8 = EdgeSmoothRowAvx2<uint8_t>;
        c.EdgeSmoothRow16 = EdgeSmoothRowAvx2<uint16_t>;
        c.LaplaceSharpenRow8 = LaplaceSharpenRowAvx2<uint8_t>;
        c.LaplaceSharpenRow16 = LaplaceSharpenRowAvx2<uint16_t>;
        c.LevelBlendRow8 = LevelBlendRow8Avx2;
        c.LevelBlendRow16 = LevelBlendRow16Avx2;
    }
#else
    (void)f;
#endif
    g_enhance = c;
}

}  // namespace kiv::stream
