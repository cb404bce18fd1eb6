// x86 vector twins of the 8-bit white balance, min(255, (s x g) >> shift)
// with the unsigned 32-bit product of the scalar kernel, on 16-bit lanes.
//
// For 8-bit samples the scaled value is one 16-bit multiply-high,
// min(255, mulhi(s << a, m)), with a and m chosen per gain for the call:
//
// - shift <= 8: a = 8 and m = g x 2^(8 - shift). Then mulhi(s x 2^8, m) is
//   floor(s x g / 2^shift) exactly. Where m does not fit 16 bits, g is at
//   least 2^(8 + shift), every sample above 0 scales to 256 or more, and
//   m = 65535 gives s x 256 - 1 >= 255 for those samples, so the minimum
//   still gives 255; this needs g x 255 < 2^32, so that the scalar product
//   does not wrap.
// - 8 < shift <= 16 and g < 2^16: a = 16 - shift and m = g, and
//   mulhi(s x 2^a, g) is floor(s x g / 2^shift) exactly.
//
// Any other gain or shift (larger gains at shifts above 8, shifts above 16)
// has no such form, and the call runs the scalar kernel. Where every gain
// leaves every sample as it is, the call writes nothing at all. The tests check
// the vector kernels against the scalar one on every sample at every gain up
// to 2^16 + 1 for the shifts the sensor tables use, and at the edges of
// both forms for every shift.
#include <cstddef>
#include <cstdint>

#include "colour/kernels.h"
#include "common/parallel.h"
#include "common/vector_target.h"

#if KIV_X86_64
#include <immintrin.h>

namespace kiv::colour {

namespace {

// a and the m of each gain of a row kind ([row parity][column parity]),
// or exact false where one of the gains has no 16-bit form.
struct Form8 {
    bool exact = true;
    uint32_t a = 0;
    uint16_t m[2][2] = {};
};

Form8 ChooseForm(const uint32_t gains[2][2], uint32_t shift) {
    Form8 f;
    if (shift > 16) return Form8{false};
    f.a = shift <= 8 ? 8 : 16 - shift;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            const uint64_t g = gains[r][c];
            uint64_t m;
            if (shift <= 8) {
                m = g << (8 - shift);
                if (m > 0xFFFF) {
                    if (g * 255 > 0xFFFFFFFFu) return Form8{false};
                    m = 0xFFFF;
                }
            } else {
                if (g > 0xFFFF) return Form8{false};
                m = g;
            }
            f.m[r][c] = static_cast<uint16_t>(m);
        }
    }
    return f;
}

// True when every gain maps every 8-bit sample to itself, as gains of 1.0
// do: the white balance then changes nothing, and the call leaves the mosaic
// untouched instead of rewriting it. Tried on all 256 samples.
bool Unchanging(const uint32_t gains[2][2], uint32_t shift) {
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            for (uint32_t v = 0; v < 256; ++v) {
                const uint32_t scaled = (v * gains[r][c]) >> shift;
                if ((scaled < 255 ? scaled : 255) != v) return false;
            }
        }
    }
    return true;
}

// The columns of one row from x on that the vector steps left.
inline void RowTail(uint8_t* row, size_t x, size_t width, uint32_t g0, uint32_t g1, uint32_t shift) {
    for (; x < width; ++x) {
        const uint32_t v = (uint32_t{row[x]} * ((x & 1) ? g1 : g0)) >> shift;
        row[x] = static_cast<uint8_t>(v < 255 ? v : 255);
    }
}

// One row: the gains and m of its even and odd columns.
struct RowGains {
    uint32_t g0, g1;
    uint16_t m0, m1;
};

// 16 samples a step: the even and odd columns in the low and high bytes of
// each 16-bit lane, each scaled with its own m; min(255, e) as
// e - (e -sat 255), SSE2 having no unsigned 16-bit minimum.
void RowSse2(uint8_t* row, size_t width, const RowGains& k, uint32_t a, uint32_t shift) {
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(a));
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i m0 = _mm_set1_epi16(static_cast<short>(k.m0)), m1 = _mm_set1_epi16(static_cast<short>(k.m1));
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i e = _mm_mulhi_epu16(_mm_sll_epi16(_mm_and_si128(v, low), count), m0);
        const __m128i o = _mm_mulhi_epu16(_mm_sll_epi16(_mm_srli_epi16(v, 8), count), m1);
        const __m128i e8 = _mm_sub_epi16(e, _mm_subs_epu16(e, low));
        const __m128i o8 = _mm_sub_epi16(o, _mm_subs_epu16(o, low));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_or_si128(e8, _mm_slli_epi16(o8, 8)));
    }
    RowTail(row, x, width, k.g0, k.g1, shift);
}

}  // namespace

KIV_BEGIN_TARGET("avx2")

namespace {

// 32 samples a step, as RowSse2.
void RowAvx2(uint8_t* row, size_t width, const RowGains& k, uint32_t a, uint32_t shift) {
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(a));
    const __m256i low = _mm256_set1_epi16(0xFF);
    const __m256i m0 = _mm256_set1_epi16(static_cast<short>(k.m0)), m1 = _mm256_set1_epi16(static_cast<short>(k.m1));
    size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m256i e = _mm256_mulhi_epu16(_mm256_sll_epi16(_mm256_and_si256(v, low), count), m0);
        const __m256i o = _mm256_mulhi_epu16(_mm256_sll_epi16(_mm256_srli_epi16(v, 8), count), m1);
        const __m256i e8 = _mm256_min_epu16(e, low), o8 = _mm256_min_epu16(o, low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), _mm256_or_si256(e8, _mm256_slli_epi16(o8, 8)));
    }
    RowTail(row, x, width, k.g0, k.g1, shift);
}

}  // namespace

KIV_END_TARGET()

namespace {

using RowFn = void (*)(uint8_t*, size_t, const RowGains&, uint32_t, uint32_t);

void Rows(const KIV_ImageDesc& desc, uint8_t* mosaic, const KIV_BayerParam& param, uint32_t phase, uint32_t shift,
          RowFn row) {
    uint32_t gains[2][2];
    if (!WhiteBalanceGains(param, phase, gains)) return;
    const uint32_t s = shift & 31;  // the shift count the processor's shifts use
    if (Unchanging(gains, s)) return;
    const Form8 f = ChooseForm(gains, s);
    if (!f.exact) {
        WhiteBalanceScalar<8, uint8_t>(desc, mosaic, param, phase, shift);
        return;
    }
    const RowGains kinds[2] = {{gains[0][0], gains[0][1], f.m[0][0], f.m[0][1]},
                               {gains[1][0], gains[1][1], f.m[1][0], f.m[1][1]}};
    const size_t width = desc.width;
    common::ParallelRows(0, desc.height, 2 * width, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) row(mosaic + static_cast<size_t>(y) * width, width, kinds[y & 1], f.a, s);
    });
}

}  // namespace

void WhiteBalance8Sse2(const KIV_ImageDesc& desc, uint8_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                       uint32_t shift) {
    Rows(desc, mosaic, param, phase, shift, RowSse2);
}
void WhiteBalance8Avx2(const KIV_ImageDesc& desc, uint8_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                       uint32_t shift) {
    Rows(desc, mosaic, param, phase, shift, RowAvx2);
}

}  // namespace kiv::colour

#endif
