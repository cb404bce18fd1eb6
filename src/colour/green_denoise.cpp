// The green smoothing kernels and the plain copy and smoothing of the
// mode-2 work area, band by band.
#include "colour/green_denoise.h"

#include <cstring>

#include "colour/directed_common.h"
#include "colour/dispatch_table.h"
#include "common/parallel.h"

namespace kiv::colour {
namespace {

// Quotient S / Wt for the total weights 4 to 12 by one multiplication and
// one shift. Weights 4 and 8 are exact shifts; the others may exceed the
// exact quotient by 1 (the stored behaviour of the reciprocal members).
struct Reciprocal {
    // The quotient is (S * m) >> k, with S the weighted sum and the table index its total weight.
    uint32_t m, k;
};
// Indexes 0 to 3 are fillers, since a total weight is never below 4. The excess shows at weight 5:
// a sum of 1024 gives (1024 * 205) >> 10 = 205, while 1024 / 5 is 204. A flat area at 8 or 10 bits
// still keeps its value, but a flat 4095 at weight 5 would become 4098, so these factors do not
// suit 12 bits.
constexpr Reciprocal kReciprocal[13] = {
    {0, 0},    {0, 0},  {0, 0},    {0, 0},   {1, 2},    {205, 10}, {683, 12},
    {1171, 13}, {1, 3}, {911, 13}, {205, 11}, {745, 13}, {683, 13},
};

// One member: bits per sample, thresholds t1 < t2, layout, division rule.
template <int kBits, int kT1, int kT2, bool kGreenFirst, bool kReciprocalRule>
struct GreenDenoise {
    using T = typename Depth<kBits>::Sample;

    // Both thresholds are exclusive. With 6 and 12, a difference of 5 weighs 2, 6 and 11 weigh 1,
    // and 12 drops the neighbour.
    static uint32_t Weight(int c, int n) {
        const int d = Abs(c - n);
        return d < kT1 ? 2u : (d < kT2 ? 1u : 0u);
    }

    static uint32_t Divide(uint32_t s, uint32_t wt) {
        // A total of 4 means that no neighbour counted, so s is 4c and the sample comes back
        // unchanged.
        if (wt == 4) return s >> 2;
        if (wt == 8) return s >> 3;
        if (kReciprocalRule) return (s * kReciprocal[wt].m) >> kReciprocal[wt].k;
        return s / wt;
    }

    // Reads the rows above and below y, so y must be an inner row, and w must be at least 2
    // because w - 2 is unsigned. Input comes only from src; smoothing within one buffer would feed
    // finished greens into the next row.
    static void Row(T* work, const T* src, uint32_t w, uint32_t y) {
        const T* s = src + size_t{y} * w;
        const T* u = s - w;
        const T* d = s + w;
        T* out = work + size_t{y} * w;
        // Column 0 has no left diagonals, so a row whose greens lie on even columns starts at 2.
        const uint32_t x0 = GreenParity<kGreenFirst>(y) == 1 ? 1 : 2;
        for (uint32_t x = x0; x <= w - 2; x += 2) {
            const int c = s[x];
            const int n0 = u[x - 1], n1 = u[x + 1], n2 = d[x + 1], n3 = d[x - 1];
            const uint32_t w0 = Weight(c, n0), w1 = Weight(c, n1), w2 = Weight(c, n2), w3 = Weight(c, n3);
            // With c = 100, neighbours 103, 108, 120, 80 and thresholds 6 and 12, the weights are
            // 2, 1, 0, 0. The sum is 400 + 206 + 108 = 714, the total weight 7, and the result
            // 102.
            const uint32_t sum = 4u * static_cast<uint32_t>(c) + w0 * n0 + w1 * n1 + w2 * n2 + w3 * n3;
            out[x] = static_cast<T>(Divide(sum, 4u + w0 + w1 + w2 + w3));
        }
    }

    static void Run(T* work, const T* src, uint32_t w, uint32_t h) {
        // Signed arithmetic keeps a height below 2 from wrapping to a huge count. A height of 8
        // gives 3 pairs, rows 1 to 6.
        const int64_t pairs = (static_cast<int64_t>(h) - 2) / 2;
        common::ParallelRows(0, pairs, 4 * sizeof(T) * w, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i) {
                const uint32_t y = 1 + 2 * static_cast<uint32_t>(i);
                Row(work, src, w, y);
                Row(work, src, w, y + 1);
            }
        });
    }
};

// The members of each depth, as the named kernels below use them.
using ColourFirst8 = GreenDenoise<8, 6, 12, false, true>;
using ColourFirst10 = GreenDenoise<10, 6, 12, false, true>;
using ColourFirst12 = GreenDenoise<12, 100, 200, false, false>;
using GreenFirst8 = GreenDenoise<8, 6, 12, true, false>;
using GreenFirst10 = GreenDenoise<10, 25, 50, true, true>;
using GreenFirst12 = GreenDenoise<12, 100, 200, true, false>;

}  // namespace

void GreenDenoiseColorFirst8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height) {
    ColourFirst8::Run(work, src, width, height);
}
void GreenDenoiseColorFirst10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height) {
    ColourFirst10::Run(work, src, width, height);
}
void GreenDenoiseColorFirst12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height) {
    ColourFirst12::Run(work, src, width, height);
}
// Divides exactly, unlike its colour-first twin: a sum of 1024 at weight 5 gives 204 here and 205
// there.
void GreenDenoiseGreenFirst8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height) {
    GreenFirst8::Run(work, src, width, height);
}
// The thresholds are 25 and 50 here but 6 and 12 in GreenDenoiseColorFirst10, so a neighbour 20
// away weighs 2 here and nothing there.
void GreenDenoiseGreenFirst10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height) {
    GreenFirst10::Run(work, src, width, height);
}
void GreenDenoiseGreenFirst12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height) {
    GreenFirst12::Run(work, src, width, height);
}

namespace {

// The smoothing of one row by the member of depth Bits and its layout.
template <int Bits, bool kGreenFirst>
void SmoothRow(SampleOf<Bits>* work, const SampleOf<Bits>* src, uint32_t w, uint32_t y) {
#define KIV_DENOISE_ROW(B, U)                                                                  \
    if constexpr (Bits == B) {                                                                 \
        if constexpr (kGreenFirst) GreenFirst##B::Row(work, src, w, y);                        \
        else ColourFirst##B::Row(work, src, w, y);                                             \
    } else
    // Each expanded entry ends in an else, which makes the static_assert the final branch, reached
    // only when no depth matches.
    KIV_COLOUR_DEPTHS(KIV_DENOISE_ROW) static_assert(Bits < 0, "a depth outside KIV_COLOUR_DEPTHS");
#undef KIV_DENOISE_ROW
}

}  // namespace

template <int Bits, class T>
bool DenoiseBandScalar(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0,
                       int64_t y1) {
    for (int64_t yy = y0; yy < y1; ++yy) {
        const auto y = static_cast<uint32_t>(yy);
        // The copy has to come first: SmoothRow writes only inner greens, and a later copy would
        // overwrite them.
        std::memcpy(work + size_t{y} * width, src + size_t{y} * width, size_t{width} * sizeof(T));
        // The outer rows lack a neighbour row and stay plain copies. Comparing y + 1 avoids the
        // wrap of height - 1 at height 0.
        if (y == 0 || y + 1 >= height) continue;
        if (phase == 0) SmoothRow<Bits, false>(work, src, width, y);
        else if (phase == 2 || phase == 3) SmoothRow<Bits, true>(work, src, width, y);
    }
    // Tells DenoiseRows that the band is written, so no second kernel runs.
    return true;
}

#define KIV_DENOISE_SCALAR(B, T) \
    template bool DenoiseBandScalar<B, T>(T*, const T*, uint32_t, uint32_t, uint32_t, int64_t, int64_t);
// The template body is visible only here, so the table can link only to the depths instantiated by
// this line.
KIV_COLOUR_DEPTHS(KIV_DENOISE_SCALAR)
#undef KIV_DENOISE_SCALAR

}  // namespace kiv::colour
