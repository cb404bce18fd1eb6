#include "stream/enhance.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "common/justify_shift.h"
#include "common/parallel.h"
#include "common/vector_target.h"
#include "core/export.h"
#include "core/scratch_cache.h"
#include "platform/processor_features.h"
#include "stream/sample_rows.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#define KIV_ENHANCE_X86 1
#include <immintrin.h>
#endif

namespace kiv::stream {
namespace {

// Codes 23-26, 28-32, 34, 36-40, 42-44.
constexpr uint64_t kEnhancedSensors = 0x1DF5F7800000ull;

template <class Sample>
void CopyEdgeRows(Sample* dst, const Sample* src, uint32_t width, uint32_t height) {
    std::memcpy(dst, src, sizeof(Sample) * width);
    if (height > 1) std::memcpy(dst + size_t{height - 1} * width, src + size_t{height - 1} * width, sizeof(Sample) * width);
}

// Tier of the kernels: 0 the plain loops, 1 AVX2 rows with the plain loops
// finishing each row. Null until first use picks the best one.
std::atomic<int> g_tier{-1};

int BestEnhanceTier() {
#if defined(KIV_ENHANCE_X86)
    return os::Features().avx2 ? 1 : 0;
#else
    return 0;
#endif
}

int Tier() {
    int t = g_tier.load(std::memory_order_acquire);
    if (t < 0) {
        t = BestEnhanceTier();
        g_tier.store(t, std::memory_order_release);
    }
    return t;
}

// One smoothed sample: `from` up to the row's last inner sample.
template <class Sample>
void SmoothRowScalar(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t from, size_t w,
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

#if defined(KIV_ENHANCE_X86)

// Eight samples widened to 32-bit lanes, and back (values within the sample's range).
KIV_TARGET("avx2") inline __m256i Load8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
KIV_TARGET("avx2") inline __m256i Load8(const uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
KIV_TARGET("avx2") inline void Store8(uint8_t* p, __m256i v) {
    const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(w, w));
}
KIV_TARGET("avx2") inline void Store8(uint16_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// One neighbour n of the centres c: edge neighbours weigh twice the diagonal ones.
KIV_TARGET("avx2") inline void SmoothVisit(__m256i c, __m256i n, bool edge, __m256i thr, __m256i hf, __m256i one, __m256i& sum,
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
KIV_TARGET("avx2") size_t SmoothRowAvx2(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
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

#endif  // KIV_ENHANCE_X86

template <class Sample>
void SmoothRow(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w, int32_t threshold, int32_t half,
               uint64_t max, int tier) {
    size_t x = 1;
#if defined(KIV_ENHANCE_X86)
    if (tier == 1) x = SmoothRowAvx2(out, up, mid, down, w, threshold, half, max);
#else
    (void)tier;
#endif
    SmoothRowScalar(out, up, mid, down, x, w, threshold, half, max);
}

template <class Sample>
void Smooth(Sample* dst, const Sample* src, uint32_t width, uint32_t height, int32_t threshold, uint64_t max) {
    CopyEdgeRows(dst, src, width, height);
    if (height < 3) return;
    const int32_t half = threshold >> 1;
    const auto rows = static_cast<int64_t>(height) - 1;
    const size_t w = width;
    const int tier = Tier();
    common::ParallelRows(1, rows, 2 * sizeof(Sample) * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const Sample* up = src + (static_cast<size_t>(y) - 1) * w;
            const Sample* mid = up + w;
            const Sample* down = mid + w;
            Sample* out = dst + static_cast<size_t>(y) * w;
            out[0] = mid[0];
            out[w - 1] = mid[w - 1];
            SmoothRow(out, up, mid, down, w, threshold, half, max, tier);
        }
    });
}

#if defined(KIV_ENHANCE_X86)

// The sharpening of eight samples at a time; the shift is arithmetic, as
// the plain loop's on a signed value. Returns the first sample not handled.
template <class Sample>
KIV_TARGET("avx2") size_t SharpenRowAvx2(Sample* o, const Sample* up, const Sample* mid, const Sample* down, size_t w, uint32_t shift,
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

#endif  // KIV_ENHANCE_X86

template <class Sample>
void Sharpen(Sample* out, const Sample* in, uint32_t width, uint32_t height, uint32_t shift, int32_t levels) {
    CopyEdgeRows(out, in, width, height);
    if (height < 3) return;
    const int tier = Tier();
    const auto rows = static_cast<int64_t>(height) - 1;
    const size_t w = width;
    common::ParallelRows(1, rows, 2 * sizeof(Sample) * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const Sample* up = in + (static_cast<size_t>(y) - 1) * w;
            const Sample* mid = up + w;
            const Sample* down = mid + w;
            Sample* o = out + static_cast<size_t>(y) * w;
            o[0] = mid[0];
            o[w - 1] = mid[w - 1];
            size_t x = 1;
#if defined(KIV_ENHANCE_X86)
            if (tier == 1 && shift < 32) x = SharpenRowAvx2(o, up, mid, down, w, shift, levels);
#endif
            for (; x + 1 < w; ++x) {
                const int32_t c = mid[x];
                const int32_t lap = 4 * c - mid[x + 1] - mid[x - 1] - up[x] - down[x];
                const int32_t v = c + (lap >> shift);
                o[x] = static_cast<Sample>(v <= 0 ? 0 : v >= levels ? levels - 1 : v);
            }
        }
    });
}

int32_t SharpenLevels16(uint16_t bitDepth) {
    switch (bitDepth) {
        case 8: return 256;
        case 10: return 1024;
        case 12: return 4096;
        case 14: return 16384;
        default: return 65536;
    }
}

uint64_t PlaneSamples(const KIV_ImageDesc& d) { return uint64_t{d.width} * d.height; }

// The shared work plane: height rounded up to a multiple of 4, times width.
template <class Sample>
Sample* WorkPlane(const KIV_ImageDesc& d) {
    const uint64_t samples = ((uint64_t{d.height} + 3) & ~uint64_t{3}) * d.width;
    return reinterpret_cast<Sample*>(core::GrowCacheEntry(core::CacheEntry::Exchange, static_cast<size_t>(samples * sizeof(Sample))));
}

}  // namespace

bool IsEnhancedSensor(uint32_t sensorType) { return sensorType <= 44 && ((kEnhancedSensors >> sensorType) & 1) != 0; }

bool CheckEnhanceParams(const KIV_LoadParam& p, uint32_t storedBits, uint32_t* result) {
    if (!WantsEnhancement(p)) return true;
    const bool bitsOk = p.sensorBits >= 1 && p.sensorBits <= 16;
    const bool shiftOk = storedBits != 8 || p.thresholdShift < p.sensorBits;
    const bool justifyOk = !(p.justify == 0 && (storedBits == 10 || storedBits == 12));
    if (bitsOk && shiftOk && justifyOk) return true;
    return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
}

void EdgeSmooth8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, int32_t threshold, uint64_t max) {
    Smooth(dst, src, width, height, threshold, max);
}

void EdgeSmooth16(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, int32_t threshold, uint64_t max) {
    Smooth(dst, src, width, height, threshold, max);
}

void EdgeSmooth(const KIV_ImageDesc* desc, const void* src, void* dst, uint32_t threshold, uint64_t max, uint32_t* result) {
    if (desc == nullptr || src == nullptr || dst == nullptr) {
        *result = KIV_RESULT_INVALID_ARGUMENT;
        return;
    }
    const KIV_ImageDesc& d = *desc;
    switch (d.bitDepth) {
        case 8:
            EdgeSmooth8(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), d.width, d.height,
                        static_cast<int32_t>(threshold), max);
            break;
        case 10: case 12: case 14: case 16:
            EdgeSmooth16(static_cast<uint16_t*>(dst), static_cast<const uint16_t*>(src), d.width, d.height,
                         static_cast<int32_t>(threshold << (d.bitDepth - 8)), max);
            break;
        case 24: case 30: case 36: case 42: case 48:
            *result = KIV_RESULT_INVALID_ARGUMENT;
            return;
        default:
            *result = KIV_RESULT_INVALID_IMAGE;
            return;
    }
    *result = KIV_RESULT_SUCCEEDED;
}

void LaplaceSharpen8(const KIV_ImageDesc& desc, uint8_t* out, const uint8_t* in, uint32_t shift) {
    Sharpen(out, in, desc.width, desc.height, shift, 256);
}

void LaplaceSharpen16(const KIV_ImageDesc& desc, uint16_t* out, const uint16_t* in, uint32_t shift) {
    Sharpen(out, in, desc.width, desc.height, shift, SharpenLevels16(desc.bitDepth));
}

namespace {

// The blends over `count` samples from `from`; the AVX2 spans return the
// first sample they did not handle. Their numerators stay below 2^34 and
// their divisors below 2^25, so the double quotient truncates to the
// integer quotient.
void Blend8Scalar(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t from, size_t count, bool floor, uint64_t a,
                  uint64_t b) {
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

void Blend16Scalar(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t from, size_t count, uint64_t max) {
    for (size_t i = from; i < count; ++i) {
        // A loaded sample above max weighs as max: the weight stays within 0..1.
        const uint64_t o = src[i], w = o < max ? o : max, s = sharp[i];
        dst[i] = static_cast<uint16_t>(((max - w) * s + w * o) / max);
    }
}

#if defined(KIV_ENHANCE_X86)

KIV_TARGET("avx2") inline __m256d Widen4(__m256i lanes, int half) {
    return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(lanes) : _mm256_extracti128_si256(lanes, 1));
}

// Eight quotients num / den (each below 2^16) from two groups of four.
KIV_TARGET("avx2") inline __m256i Quotients(__m256d lo, __m256d hi, __m256d den) {
    const __m128i a = _mm256_cvttpd_epi32(_mm256_div_pd(lo, den)), b = _mm256_cvttpd_epi32(_mm256_div_pd(hi, den));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// 8-bit: with a floor k = o (b - a) + a c and the result (s (bc - k) + o k) / bc,
// otherwise (s (255 - o) + o o) / 255; b is at most 2^16.
KIV_TARGET("avx2") size_t Blend8Avx2(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count, bool floor, uint64_t a,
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
KIV_TARGET("avx2") size_t Blend16Avx2(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count, uint64_t max) {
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

#endif  // KIV_ENHANCE_X86

}  // namespace

void LevelBlend8(const KIV_ImageDesc& desc, uint8_t* dst, const uint8_t* src, const uint8_t* sharp, uint32_t sensorBits,
                 uint32_t thresholdShift) {
    const bool floor = sensorBits > 8 && thresholdShift != 0;
    // With a floor the loaded sample weighs A / B + (1 - A / B) x o / 255.
    const uint64_t a = uint64_t{1} << thresholdShift, b = uint64_t{1} << sensorBits;
    const bool vector = Tier() == 1 && sensorBits <= 16;
    const auto rows = static_cast<int64_t>(desc.height);
    const size_t w = desc.width;
    common::ParallelRows(0, rows, 3 * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const size_t at = static_cast<size_t>(y) * w;
            size_t i = 0;
#if defined(KIV_ENHANCE_X86)
            if (vector) i = Blend8Avx2(dst + at, src + at, sharp + at, w, floor, a, b);
#endif
            Blend8Scalar(dst + at, src + at, sharp + at, i, w, floor, a, b);
        }
    });
    (void)vector;
}

void LevelBlend16(const KIV_ImageDesc& desc, uint16_t* dst, const uint16_t* src, const uint16_t* sharp, uint64_t max) {
    const bool vector = Tier() == 1 && max >= 1 && max <= 65535;
    const auto rows = static_cast<int64_t>(desc.height);
    const size_t w = desc.width;
    common::ParallelRows(0, rows, 6 * w, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const size_t at = static_cast<size_t>(y) * w;
            size_t i = 0;
#if defined(KIV_ENHANCE_X86)
            if (vector) i = Blend16Avx2(dst + at, src + at, sharp + at, w, max);
#endif
            Blend16Scalar(dst + at, src + at, sharp + at, i, w, max);
        }
    });
    (void)vector;
}

int SetEnhanceTier(int tier) {
    if (tier < 0) tier = 0;
    if (tier > BestEnhanceTier()) tier = BestEnhanceTier();
    g_tier.store(tier, std::memory_order_release);
    return tier;
}

const char* EnhanceTier() { return Tier() == 1 ? "avx2" : "scalar"; }

bool EnhanceFrame8(const KIV_ImageDesc& desc, const uint8_t* src, uint8_t* dst, uint32_t sensorBits, uint32_t thresholdShift,
                   uint32_t* result) {
    uint8_t* plane = WorkPlane<uint8_t>(desc);
    if (plane == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    EdgeSmooth8(dst, src, desc.width, desc.height, static_cast<int32_t>(6u << thresholdShift), 255);
    LaplaceSharpen8(desc, plane, dst, 4);
    LevelBlend8(desc, dst, src, plane, sensorBits, thresholdShift);
    return true;
}

bool EnhanceFrame16(const KIV_ImageDesc& desc, uint16_t* src, uint16_t* dst, uint32_t sensorBits, uint32_t justify,
                    uint32_t* result) {
    const auto max = static_cast<uint64_t>(std::pow(2.0, static_cast<double>(sensorBits)) - 1.0);
    uint16_t* plane = WorkPlane<uint16_t>(desc);
    if (plane == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    const size_t n = static_cast<size_t>(PlaneSamples(desc));
    const unsigned shift = common::JustifyShift(desc.bitDepth);
    auto* srcBytes = reinterpret_cast<uint8_t*>(src);
    auto* dstBytes = reinterpret_cast<uint8_t*>(dst);
    if (justify == 0 && shift != 0) common::UnjustifyLine16(srcBytes, srcBytes, n, shift);
    // Always the 16-bit kernel: the planes hold u16 samples whatever bitDepth says.
    const unsigned up = desc.bitDepth > 8 ? desc.bitDepth - 8u : 0u;
    EdgeSmooth16(dst, src, desc.width, desc.height, static_cast<int32_t>(6u << up), max);
    LaplaceSharpen16(desc, plane, dst, 4);
    LevelBlend16(desc, dst, src, plane, max);
    if (justify == 0 && shift != 0) common::JustifyLine16(dstBytes, dstBytes, n, shift);
    return true;
}

}  // namespace kiv::stream
