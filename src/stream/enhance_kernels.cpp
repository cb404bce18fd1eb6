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

// ceil(2^18 / t) for t = 8 .. 39, as low and high bytes in two tables of 16
// (t from 8 and from 24), for the pshufb lookups of the vector smoothing.
struct ReciprocalBytes {
    alignas(16) uint8_t lo[2][16];
    alignas(16) uint8_t hi[2][16];
};

constexpr ReciprocalBytes MakeWeightReciprocals() {
    ReciprocalBytes r{};
    for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t t = 8 + i, v = ((uint32_t{1} << 18) + t - 1) / t;
        r.lo[i / 16][i % 16] = static_cast<uint8_t>(v & 0xFF);
        r.hi[i / 16][i % 16] = static_cast<uint8_t>(v >> 8);
    }
    return r;
}

constexpr ReciprocalBytes kWeightReciprocals = MakeWeightReciprocals();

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

// The smoothing of u16 rows eight samples at a time, in 32-bit lanes, for
// thresholds beyond the 16-bit lanes' range. A weight is
// full / 2 for d below the larger of threshold and half, plus full / 2 more
// for d < half. The sum stays below 2^24, so the
// single-precision quotient truncates to the integer quotient: a quotient
// that is not whole is at least 1/32 from the next integer, far more than
// the rounding of a value below 2^17. Returns the first sample not handled.
template <class Sample>
size_t SmoothRow32Lanes(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                                        int32_t threshold, int32_t half, uint64_t max) {
    // A weight is at least half for d below the larger of the two.
    const __m256i thr = _mm256_set1_epi32(threshold > half ? threshold : half), hf = _mm256_set1_epi32(half);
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

// The sharpening of the eight samples from x in 32-bit lanes; the shift is
// arithmetic, as the plain loop's on a signed value.
template <class Sample>
inline void SharpenEight(Sample* o, const Sample* up, const Sample* mid, const Sample* down, size_t x, __m128i shift,
                         __m256i top) {
    const __m256i c = Load8(mid + x);
    __m256i lap = _mm256_sub_epi32(_mm256_slli_epi32(c, 2), _mm256_add_epi32(Load8(mid + x + 1), Load8(mid + x - 1)));
    lap = _mm256_sub_epi32(lap, _mm256_add_epi32(Load8(up + x), Load8(down + x)));
    const __m256i v = _mm256_add_epi32(c, _mm256_sra_epi32(lap, shift));
    Store8(o + x, _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), top));
}

inline __m256d Widen4(__m256i lanes, int half) {
    return _mm256_cvtepi32_pd(half == 0 ? _mm256_castsi256_si128(lanes) : _mm256_extracti128_si256(lanes, 1));
}

// Eight quotients num / den (each below 2^16) from two groups of four.
inline __m256i Quotients(__m256d lo, __m256d hi, __m256d den) {
    const __m128i a = _mm256_cvttpd_epi32(_mm256_div_pd(lo, den)), b = _mm256_cvttpd_epi32(_mm256_div_pd(hi, den));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The u16 blend of the eight samples from i, for 1 <= max <= 65535:
// ((max - w) s + w o) / max with w = min(o, max), in double quotients.
inline void Blend16Eight(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t i, __m256i top, __m256d den) {
    const __m256i o = Load8(src + i), s = Load8(sharp + i), w = _mm256_min_epi32(o, top);
    const __m256i rest = _mm256_sub_epi32(top, w);
    __m256d num[2];
    for (int h = 0; h < 2; ++h) {
        num[h] = _mm256_add_pd(_mm256_mul_pd(Widen4(rest, h), Widen4(s, h)), _mm256_mul_pd(Widen4(w, h), Widen4(o, h)));
    }
    Store8(dst + i, Quotients(num[0], num[1], den));
}

// ---- sixteen samples at a time, in 16-bit lanes

// True when n samples from out overlap none of n from each input.
template <class Sample, class... In>
inline bool Apart(const Sample* out, size_t n, const In*... in) {
    const auto o = reinterpret_cast<uintptr_t>(out), bytes = n * sizeof(Sample);
    return ((reinterpret_cast<uintptr_t>(in) + bytes <= o || o + bytes <= reinterpret_cast<uintptr_t>(in)) && ...);
}

// Runs block(at) for at = from, from + step, ... while a whole block fits
// before end, and then once at end - step when part of the row is left and
// the row holds a whole block: recomputing samples already stored gives
// them again, as no output overlaps an input (apart). Returns the first
// sample not handled.
template <class Block>
inline size_t Blocks(size_t from, size_t end, size_t step, bool apart, const Block& block) {
    size_t x = from;
    for (; x + step <= end; x += step) block(x);
    if (x < end && apart && end - from >= step) {
        block(end - step);
        x = end;
    }
    return x;
}

// Sixteen samples of a row in 16-bit lanes, and back.
inline __m256i Load16(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
inline __m256i Load16(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store16(uint8_t* p, __m256i v) {  // values 0 .. 255
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}
inline void Store16(uint16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

inline __m256i Table16(const uint8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// ceil(2^18 / t) for each 16-bit lane t of 8 .. 32 of a and of b, from two
// 16-entry tables (t 8 .. 23 and 24 .. 39) of low and of high bytes.
inline void WeightReciprocals(__m256i ta, __m256i tb, __m256i& ra, __m256i& rb) {
    const __m256i i = _mm256_sub_epi8(_mm256_packus_epi16(ta, tb), _mm256_set1_epi8(8));
    const __m256i first = _mm256_adds_epu8(i, _mm256_set1_epi8(0x70));  // 16 and up: top bit set, pshufb gives 0
    const __m256i second = _mm256_sub_epi8(i, _mm256_set1_epi8(16));     // below 16: negative, pshufb gives 0
    const __m256i lo = _mm256_or_si256(_mm256_shuffle_epi8(Table16(kWeightReciprocals.lo[0]), first),
                                       _mm256_shuffle_epi8(Table16(kWeightReciprocals.lo[1]), second));
    const __m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(Table16(kWeightReciprocals.hi[0]), first),
                                       _mm256_shuffle_epi8(Table16(kWeightReciprocals.hi[1]), second));
    ra = _mm256_unpacklo_epi8(lo, hi);
    rb = _mm256_unpackhi_epi8(lo, hi);
}

// floor(deviation / total) for deviations of at most 8160 either way and
// totals of 8 .. 32, given ceil(2^18 / total). With A = |deviation|, plus
// total - 1 when the deviation is negative (floor of a negative quotient is
// minus the ceiling of its size), the quotient's size is floor(A / total) =
// floor(A ceil(2^18 / total) / 2^18): the excess of the reciprocal, below 1,
// adds less than A / 2^18 to A / total, and A x total stays below 2^18, so
// less than 1 / total, the least distance from a fraction of total to the
// next integer.
inline __m256i WeightQuotients(__m256i deviation, __m256i total, __m256i reciprocal) {
    const __m256i negative = _mm256_cmpgt_epi16(_mm256_setzero_si256(), deviation);
    const __m256i a = _mm256_add_epi16(_mm256_abs_epi16(deviation),
                                       _mm256_and_si256(negative, _mm256_sub_epi16(total, _mm256_set1_epi16(1))));
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(a, reciprocal), 2);
    return _mm256_sign_epi16(q, _mm256_or_si256(deviation, _mm256_set1_epi16(1)));  // deviation 0: quotient 0 anyway
}

// Samples in 16-bit lanes as signed values in the samples' order: bytes as
// they are; u16 samples as they are when all are below 2^15, else less
// 2^15 (biased). Byte rows come 32 at a time, split into the low and the
// high eight of each 128-bit half (undone by the pack that stores them);
// u16 rows 16 at a time.
struct Lanes {
    __m256i a, b;
};
template <bool kBiased>
inline Lanes LoadLanes(const uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), zero = _mm256_setzero_si256();
    return {_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)};
}
template <bool kBiased>
inline Lanes LoadLanes(const uint16_t* p) {
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(kBiased ? 0x8000 : 0));
    return {_mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), bias),
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), bias)};
}
template <bool kBiased>
inline void StoreLanes(uint8_t* p, __m256i a, __m256i b) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_packus_epi16(a, b));
}
template <bool kBiased>
inline void StoreLanes(uint16_t* p, __m256i a, __m256i b) {
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(kBiased ? 0x8000 : 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_xor_si256(a, bias));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 16), _mm256_xor_si256(b, bias));
}

// True when every sample of the three rows is below 2^15.
inline bool RowsBelowHalfRange(const uint16_t* a, const uint16_t* b, const uint16_t* c, size_t w) {
    __m256i any = _mm256_setzero_si256();
    size_t x = 0;
    for (; x + 16 <= w; x += 16) {
        any = _mm256_or_si256(any, _mm256_or_si256(Load16(a + x), _mm256_or_si256(Load16(b + x), Load16(c + x))));
    }
    uint16_t rest = 0;
    for (; x < w; ++x) rest = static_cast<uint16_t>(rest | a[x] | b[x] | c[x]);
    return _mm256_testz_si256(any, _mm256_set1_epi16(static_cast<int16_t>(0x8000))) && rest < 0x8000;
}

// The sums of one centre block: minus the weights, in half weights (a
// diagonal neighbour's full weight 2, half 1; an edge neighbour's twice
// that), and minus the weights times n - c.
struct SmoothSums {
    __m256i dev, count;
};

// One neighbour n of the centres c. near: |n - c| below the larger of
// threshold and half (half weight at least); close: below half (full
// weight). Biased lanes saturate n - c and hold its size below 2^15 for the
// signed compares; where it counts it is exact.
template <bool kBiased>
inline void SmoothVisit16(__m256i c, __m256i n, bool edge, __m256i near, __m256i close, SmoothSums& s) {
    const __m256i e = kBiased ? _mm256_subs_epi16(n, c) : _mm256_sub_epi16(n, c);
    __m256i d = _mm256_abs_epi16(e);
    if (kBiased) d = _mm256_min_epu16(d, _mm256_set1_epi16(0x7FFF));
    __m256i minusWeight = _mm256_add_epi16(_mm256_cmpgt_epi16(near, d), _mm256_cmpgt_epi16(close, d));
    if (edge) minusWeight = _mm256_add_epi16(minusWeight, minusWeight);
    s.dev = _mm256_add_epi16(s.dev, _mm256_mullo_epi16(e, minusWeight));
    s.count = _mm256_add_epi16(s.count, minusWeight);
}

// The deviation D and the total T of a block.
inline void SmoothTotals(const SmoothSums& s, __m256i& deviation, __m256i& total) {
    deviation = _mm256_sub_epi16(_mm256_setzero_si256(), s.dev);
    total = _mm256_sub_epi16(_mm256_set1_epi16(8), s.count);
}

// The smoothing of a block of 32 samples (two groups of 16-bit lanes) at a
// time. The weighted mean (8c + sum of w n) / (8 + sum of w) is
// c + floor(D / T) for the deviation D = sum of w (n - c) and the total T,
// the sum being c T + D >= 0. |n - c| stays below the larger threshold
// where it counts, so |D| is at most 24 times that less one: within
// WeightQuotients' range for byte samples always, for u16 samples up to a
// threshold of 340 (the caller's test). Returns the first sample not
// handled.
template <class Sample, bool kBiased>
size_t SmoothRow16Lanes(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                        int32_t threshold, int32_t half, uint64_t max) {
    constexpr bool kWide = sizeof(Sample) == 2;
    constexpr int32_t kTop = kWide ? 340 : 256;  // thresholds above 256 count every byte neighbour alike
    const auto lane = [](int32_t v) { return static_cast<int16_t>(v < 0 ? 0 : v > kTop ? kTop : v); };
    const __m256i near = _mm256_set1_epi16(lane(threshold > half ? threshold : half));
    const __m256i close = _mm256_set1_epi16(lane(half));
    constexpr uint64_t kLargest = kWide ? 65535 : 255;
    const bool keepLarge = max < kLargest;  // samples above max pass unchanged
    // max in the lanes' signed order; unbiased samples are all at most 32767.
    const uint64_t lanesMax = kBiased ? max ^ 0x8000 : max < 32767 ? max : 32767;
    const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(keepLarge ? lanesMax : 0));
    return Blocks(1, w - 1, 32, Apart(out, w, up, mid, down), [&](size_t x) {
        const Lanes c = LoadLanes<kBiased>(mid + x);
        SmoothSums a{}, b{};
        const auto visit = [&](const Sample* at, bool edge) {
            const Lanes n = LoadLanes<kBiased>(at);
            SmoothVisit16<kBiased>(c.a, n.a, edge, near, close, a);
            SmoothVisit16<kBiased>(c.b, n.b, edge, near, close, b);
        };
        visit(up + x - 1, false);
        visit(up + x, true);
        visit(up + x + 1, false);
        visit(mid + x - 1, true);
        visit(mid + x + 1, true);
        visit(down + x + 1, false);
        visit(down + x, true);
        visit(down + x - 1, false);
        __m256i da, ta, db, tb, ra, rb;
        SmoothTotals(a, da, ta);
        SmoothTotals(b, db, tb);
        WeightReciprocals(ta, tb, ra, rb);
        __m256i qa = _mm256_add_epi16(c.a, WeightQuotients(da, ta, ra));
        __m256i qb = _mm256_add_epi16(c.b, WeightQuotients(db, tb, rb));
        if (keepLarge) {
            qa = _mm256_blendv_epi8(qa, c.a, _mm256_cmpgt_epi16(c.a, top));
            qb = _mm256_blendv_epi8(qb, c.b, _mm256_cmpgt_epi16(c.b, top));
        }
        StoreLanes<kBiased>(out + x, qa, qb);
    });
}

// The smoothing of byte rows 32 samples at a time with the weights in byte
// lanes: |n - c| and the weights (minus their value in half weights) per
// byte, the weighted sums of two neighbours at once by pmaddubsw of the
// interleaved samples and weights, and the quotient of the sum
// 8c + sum of w n (at most 8160) by the total (8 .. 32) as
// floor(sum ceil(2^18 / total) / 2^18), exact as for WeightQuotients. half
// is at least 1 (the caller's test). Returns the first sample not handled.
size_t SmoothRowBytes(uint8_t* out, const uint8_t* up, const uint8_t* mid, const uint8_t* down, size_t w,
                      int32_t threshold, int32_t half, uint64_t max) {
    const int32_t larger = threshold > half ? threshold : half;
    // |n - c| <= limit, for limits 0 .. 255.
    const __m256i nearLimit = _mm256_set1_epi8(static_cast<char>(larger > 256 ? 255 : larger - 1));
    const __m256i closeLimit = _mm256_set1_epi8(static_cast<char>(half > 256 ? 255 : half - 1));
    const bool keepLarge = max < 255;
    const __m256i above = _mm256_set1_epi8(static_cast<char>(keepLarge ? max + 1 : 0));
    const __m256i zero = _mm256_setzero_si256();
    return Blocks(1, w - 1, 32, Apart(out, w, up, mid, down), [&](size_t x) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mid + x));
        __m256i count = zero, sumLo = zero, sumHi = zero;
        const auto weight = [&](__m256i n, bool edge) {
            const __m256i d = _mm256_or_si256(_mm256_subs_epu8(n, c), _mm256_subs_epu8(c, n));
            __m256i minus = _mm256_add_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, nearLimit), d),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(d, closeLimit), d));
            if (edge) minus = _mm256_add_epi8(minus, minus);
            count = _mm256_add_epi8(count, minus);
            return minus;
        };
        const auto pair = [&](const uint8_t* p, bool edgeP, const uint8_t* q, bool edgeQ) {
            const __m256i np = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i nq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
            const __m256i wp = weight(np, edgeP), wq = weight(nq, edgeQ);
            sumLo = _mm256_add_epi16(sumLo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(np, nq), _mm256_unpacklo_epi8(wp, wq)));
            sumHi = _mm256_add_epi16(sumHi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(np, nq), _mm256_unpackhi_epi8(wp, wq)));
        };
        pair(up + x - 1, false, up + x, true);
        pair(up + x + 1, false, mid + x - 1, true);
        pair(mid + x + 1, true, down + x + 1, false);
        pair(down + x, true, down + x - 1, false);
        // total - 8 = -count, the index of the reciprocal tables.
        const __m256i i = _mm256_sub_epi8(zero, count);
        const __m256i first = _mm256_adds_epu8(i, _mm256_set1_epi8(0x70)), second = _mm256_sub_epi8(i, _mm256_set1_epi8(16));
        const __m256i rlo = _mm256_or_si256(_mm256_shuffle_epi8(Table16(kWeightReciprocals.lo[0]), first),
                                            _mm256_shuffle_epi8(Table16(kWeightReciprocals.lo[1]), second));
        const __m256i rhi = _mm256_or_si256(_mm256_shuffle_epi8(Table16(kWeightReciprocals.hi[0]), first),
                                            _mm256_shuffle_epi8(Table16(kWeightReciprocals.hi[1]), second));
        const __m256i lo = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(c, zero), 3), sumLo);
        const __m256i hi = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(c, zero), 3), sumHi);
        const __m256i qlo = _mm256_srli_epi16(_mm256_mulhi_epu16(lo, _mm256_unpacklo_epi8(rlo, rhi)), 2);
        const __m256i qhi = _mm256_srli_epi16(_mm256_mulhi_epu16(hi, _mm256_unpackhi_epi8(rlo, rhi)), 2);
        __m256i q = _mm256_packus_epi16(qlo, qhi);
        if (keepLarge) q = _mm256_blendv_epi8(q, c, _mm256_cmpeq_epi8(_mm256_max_epu8(c, above), c));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), q);
    });
}

// The sharpening of sixteen samples at a time, in 16-bit lanes: with the
// five samples of a block below 2^12, 4c - l - r - u - d and c plus it
// shifted stay within a signed 16-bit lane (5 x 4095 at shift 0). A u16
// block with a larger sample takes the 32-bit lanes. levels is 1 .. 256
// for byte samples.
template <class Sample>
size_t SharpenRow16Lanes(Sample* o, const Sample* up, const Sample* mid, const Sample* down, size_t w, uint32_t shift,
                         int32_t levels) {
    constexpr bool kWide = sizeof(Sample) == 2;
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(levels - 1 > 32767 ? 32767 : levels - 1));
    const __m256i zero = _mm256_setzero_si256(), large = _mm256_set1_epi16(static_cast<int16_t>(0xF000));
    const __m256i top32 = _mm256_set1_epi32(levels - 1);
    return Blocks(1, w - 1, 16, Apart(o, w, up, mid, down), [&](size_t x) {
        const __m256i c = Load16(mid + x), l = Load16(mid + x - 1), r = Load16(mid + x + 1), u = Load16(up + x),
                      d = Load16(down + x);
        if (kWide && !_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(_mm256_or_si256(c, l), _mm256_or_si256(r, u)), d), large)) {
            SharpenEight(o, up, mid, down, x, count, top32);
            SharpenEight(o, up, mid, down, x + 8, count, top32);
            return;
        }
        const __m256i lap = _mm256_sub_epi16(_mm256_slli_epi16(c, 2), _mm256_add_epi16(_mm256_add_epi16(l, r), _mm256_add_epi16(u, d)));
        const __m256i v = _mm256_add_epi16(c, _mm256_sra_epi16(lap, count));
        Store16(o + x, _mm256_min_epi16(_mm256_max_epi16(v, zero), top));
    });
}

// The byte blend without a floor, sixteen at a time: x = s (255 - o) + o o
// is at most 255 x 255 and fits a 16-bit lane, and x / 255 is
// (x + 1 + (x >> 8)) >> 8 for every x up to 2^16 - 2.
size_t Blend8Lanes(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count) {
    const __m256i c = _mm256_set1_epi16(255), one = _mm256_set1_epi16(1);
    return Blocks(0, count, 16, Apart(dst, count, src, sharp), [&](size_t i) {
        const __m256i o = Load16(src + i), s = Load16(sharp + i);
        const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s, _mm256_sub_epi16(c, o)), _mm256_mullo_epi16(o, o));
        Store16(dst + i, _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8)), 8));
    });
}

// n / (2^k - 1) for 32-bit lanes n up to 2^2k - 2.
inline __m256i AllOnesQuotients(__m256i n, __m256i one, __m128i k) {
    return _mm256_srl_epi32(_mm256_add_epi32(_mm256_add_epi32(n, one), _mm256_srl_epi32(n, k)), k);
}

// The u16 blend for max = 2^k - 1, k at most 12, sixteen at a time where
// every sharpened sample is at most max. A loaded sample o of max or more
// weighs in full and the result is o; below max the numerator
// N = (max - o) s + o o (pmaddwd of the pairs) is at most max^2, within
// 2^2k - 2, and N / max is (N + 1 + (N >> k)) >> k there. A block with a
// larger sharpened sample takes the double quotients.
size_t Blend16Lanes(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count, uint64_t max, int k) {
    const __m256i top = _mm256_set1_epi16(static_cast<int16_t>(max)), one = _mm256_set1_epi32(1);
    const __m128i shift = _mm_cvtsi32_si128(k);
    const __m256i top32 = _mm256_set1_epi32(static_cast<int32_t>(max));
    const __m256d den = _mm256_set1_pd(static_cast<double>(max));
    return Blocks(0, count, 16, Apart(dst, count, src, sharp), [&](size_t i) {
        const __m256i o = Load16(src + i), s = Load16(sharp + i);
        if (!_mm256_testc_si256(_mm256_cmpeq_epi16(_mm256_min_epu16(s, top), s), _mm256_set1_epi32(-1))) {
            Blend16Eight(dst, src, sharp, i, top32, den);
            Blend16Eight(dst, src, sharp, i + 8, top32, den);
            return;
        }
        const __m256i full = _mm256_cmpeq_epi16(_mm256_max_epu16(o, top), o);  // o >= max
        const __m256i rest = _mm256_sub_epi16(top, o);                          // used only below max
        const __m256i lo = AllOnesQuotients(_mm256_madd_epi16(_mm256_unpacklo_epi16(rest, o), _mm256_unpacklo_epi16(s, o)), one, shift);
        const __m256i hi = AllOnesQuotients(_mm256_madd_epi16(_mm256_unpackhi_epi16(rest, o), _mm256_unpackhi_epi16(s, o)), one, shift);
        Store16(dst + i, _mm256_blendv_epi8(_mm256_packus_epi32(lo, hi), o, full));
    });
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
    for (; i + 8 <= count; i += 8) Blend16Eight(dst, src, sharp, i, top, den);
    return i;
}

KIV_END_TARGET()

// The AVX2 rows: the vector steps, then the plain loop for the rest. Byte
// rows are smoothed in byte lanes (in 16-bit lanes when half is below 1);
// u16 rows in 16-bit lanes where the thresholds keep the deviation in
// range (biased when a sample of the three rows reaches 2^15), else in
// 32-bit lanes. A
// shift of 32 or more, levels outside 1 .. 256 (bytes) or below 1, a blend
// floor above 2^16 and a blend maximum of 0 or above 65535 are outside the
// vector steps' arithmetic and take the plain loop alone.
template <class Sample>
void EdgeSmoothRowAvx2(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                       int32_t threshold, int32_t half, uint64_t max) {
    size_t x;
    if constexpr (sizeof(Sample) == 1) {
        x = half >= 1 ? SmoothRowBytes(out, up, mid, down, w, threshold, half, max)
                      : SmoothRow16Lanes<Sample, false>(out, up, mid, down, w, threshold, half, max);
    } else if ((threshold > half ? threshold : half) > 340) {
        x = SmoothRow32Lanes(out, up, mid, down, w, threshold, half, max);
    } else if (RowsBelowHalfRange(up, mid, down, w)) {
        x = SmoothRow16Lanes<Sample, false>(out, up, mid, down, w, threshold, half, max);
    } else {
        x = SmoothRow16Lanes<Sample, true>(out, up, mid, down, w, threshold, half, max);
    }
    SmoothFrom(out, up, mid, down, x, w, threshold, half, max);
}

template <class Sample>
void LaplaceSharpenRowAvx2(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                           uint32_t shift, int32_t levels) {
    const bool vector = shift < 32 && levels >= 1 && (sizeof(Sample) == 2 || levels <= 256);
    const size_t x = vector ? SharpenRow16Lanes(out, up, mid, down, w, shift, levels) : 1;
    SharpenFrom(out, up, mid, down, x, w, shift, levels);
}

void LevelBlendRow8Avx2(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count, bool floor, uint64_t a,
                        uint64_t b) {
    size_t i = 0;
    if (!floor) {
        i = Blend8Lanes(dst, src, sharp, count);
    } else if (b <= (uint64_t{1} << 16)) {
        i = Blend8Avx2(dst, src, sharp, count, floor, a, b);
    }
    Blend8From(dst, src, sharp, i, count, floor, a, b);
}

// k with max = 2^k - 1 for k = 1 .. 12, else 0.
int AllOnesBits(uint64_t max) {
    for (int k = 1; k <= 12; ++k) {
        if (max == (uint64_t{1} << k) - 1) return k;
    }
    return 0;
}

void LevelBlendRow16Avx2(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count, uint64_t max) {
    size_t i = 0;
    if (const int k = AllOnesBits(max); k != 0) {
        i = Blend16Lanes(dst, src, sharp, count, max, k);
    } else if (max >= 1 && max <= 65535) {
        i = Blend16Avx2(dst, src, sharp, count, max);
    }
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

#if KIV_X86_64
KIV_BEGIN_TARGET("avx2")
void SmoothQuotientsAvx2(const int16_t* deviation, const int16_t* total, int16_t* quotient, size_t count) {
    for (size_t i = 0; i + 16 <= count; i += 16) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(deviation + i));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(total + i));
        __m256i r, unused;
        WeightReciprocals(t, t, r, unused);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(quotient + i), WeightQuotients(d, t, r));
    }
}
KIV_END_TARGET()
#endif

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
