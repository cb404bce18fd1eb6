// The edge-directed interpolation stages and the green smoothing against
// their plain references on random mosaics of every depth and phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "colour/chroma_at_chroma.h"
#include "colour/chroma_at_green.h"
#include "colour/demosaic_directed.h"
#include "colour/dispatch_table.h"
#include "colour/directed_green.h"
#include "colour/green_denoise.h"
#include "support/directed_frames.h"
#include "support/directed_reference.h"

namespace kiv::colour {
namespace {

using test::Plane;

using test::RandomPlane;

// Each value is converted to T without a range check, so the plane must already fit the bit depth
// under test.
template <class T>
std::vector<T> ToSamples(const Plane& p) {
    return std::vector<T>(p.begin(), p.end());
}
// Kernel output goes back to the reference's type, so that one ASSERT_EQ compares the whole image.
template <class T>
Plane ToPlane(const std::vector<T>& v) {
    return Plane(v.begin(), v.end());
}

// Width, then height. Every size is even in both directions, and 4 is the smallest side.
constexpr int kSizes[][2] = {{4, 4}, {6, 4}, {4, 6}, {8, 8}, {10, 6}, {14, 12}, {38, 22}, {66, 10}};
// Phase 1 has to stay out: its slot in atGreen is null and the comparison calls that slot
// unchecked.
constexpr int kPhases[] = {0, 2, 3};

// Kernels of one bit depth, by phase where the layout matters.
template <class T>
struct Kernels {
    int bits;
    void (*greenCF)(T*, const T*, uint32_t, uint32_t);
    void (*greenGF)(T*, const T*, uint32_t, uint32_t);
    // True if the green-first member averages three neighbours at a top-row site such as (0, 1),
    // false if it takes only the two along the row.
    bool threeRuleGF;
    // Indexed by the phase itself, hence four slots for three layouts.
    void (*atGreen[4])(T*, const T*, uint32_t, uint32_t, uint32_t);
    void (*atChromaCF)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*atChromaGF)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
    // True if a green-first site in the right column averages the chroma above and below it, false
    // if it copies the left neighbour's.
    bool rightMeanGF;
    void (*denoiseCF)(T*, const T*, uint32_t, uint32_t);
    void (*denoiseGF)(T*, const T*, uint32_t, uint32_t);
    int cf[2], gf[2];   // thresholds t1, t2
    // True where the smoothing divides through a rounded reciprocal, false where it divides
    // exactly. The two can differ by one: a sum of 1024 over weight 5 gives (1024 x 205) >> 10 =
    // 205, but 1024 / 5 = 204.
    bool recipCF, recipGF;
    void (*demosaic)(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t);
    DirectedBandFn<T> band;  // the plain band entry
};

// The tables are filled by position and many neighbouring fields share a type, so two swapped
// entries would still compile.
const Kernels<uint8_t> k8 = {8, DirectedGreenColorFirst8, DirectedGreenGreenFirst8, true,
                             {ChromaAtGreenRGGB8, nullptr, ChromaAtGreenGRBG8, ChromaAtGreenGBRG8},
                             ChromaAtChromaColorFirst8, ChromaAtChromaGreenFirst8, false,
                             GreenDenoiseColorFirst8, GreenDenoiseGreenFirst8, {6, 12}, {6, 12}, true, false,
                             DemosaicOf<8>, DirectedBandScalar<8, uint8_t>};
// The 10-bit green-first members follow their own border rules and thresholds, so these flags
// cannot be copied from the other depths.
const Kernels<uint16_t> k10 = {10, DirectedGreenColorFirst10, DirectedGreenGreenFirst10, false,
                               {ChromaAtGreenRGGB10, nullptr, ChromaAtGreenGRBG10, ChromaAtGreenGBRG10},
                               ChromaAtChromaColorFirst10, ChromaAtChromaGreenFirst10, true,
                               GreenDenoiseColorFirst10, GreenDenoiseGreenFirst10, {6, 12}, {25, 50}, true, true,
                               DemosaicOf<10>, DirectedBandScalar<10, uint16_t>};
const Kernels<uint16_t> k12 = {12, DirectedGreenColorFirst12, DirectedGreenGreenFirst12, true,
                               {ChromaAtGreenRGGB12, nullptr, ChromaAtGreenGRBG12, ChromaAtGreenGBRG12},
                               ChromaAtChromaColorFirst12, ChromaAtChromaGreenFirst12, false,
                               GreenDenoiseColorFirst12, GreenDenoiseGreenFirst12, {100, 200}, {100, 200}, false,
                               false, DemosaicOf<12>, DirectedBandScalar<12, uint16_t>};

// One generator feeds every case in turn, so adding a size, a phase or a draw changes the data of
// all later cases. The first failed ASSERT leaves the function and skips the remaining cases.
template <class T>
void CompareWithReference(const Kernels<T>& k, uint32_t seed) {
    std::mt19937 rng(seed);
    for (const auto& size : kSizes) {
        const int w = size[0], h = size[1];
        const size_t n = size_t(w) * h;
        for (int phase : kPhases) {
            // Phase 0 is the colour-first layout, RGGB; 2 and 3 are the green-first GRBG and GBRG.
            const bool gf = phase != 0;
            for (int kind = 0; kind < 4; ++kind) {
                for (int order = 0; order < 2; ++order) {
                    SCOPED_TRACE(testing::Message() << k.bits << " bits, " << w << "x" << h << ", phase " << phase
                                                    << ", texture " << kind << ", order " << order);
                    const Plane src = RandomPlane(n, w, k.bits, rng, kind);
                    const std::vector<T> s = ToSamples<T>(src);
                    // The samples a stage must leave alone start as noise.
                    Plane dst = RandomPlane(3 * n, 3 * w, k.bits, rng, 0);

                    // Stage 1.
                    Plane ref = dst;
                    // ref starts as a copy of dst, so the comparison also catches a kernel that
                    // writes to red or blue.
                    test::RefDirectedGreen(ref, src, w, h, {k.bits, gf}, gf ? k.threeRuleGF : false);
                    std::vector<T> out = ToSamples<T>(dst);
                    (gf ? k.greenGF : k.greenCF)(out.data(), s.data(), w, h);
                    ASSERT_EQ(ToPlane(out), ref) << "stage 1";

                    // Stage 2 on the reference's green plane.
                    test::RefChromaAtGreen(ref, src, w, h, k.bits, phase, order);
                    // out still holds the stage 1 result, just shown equal to ref, so a mismatch
                    // here belongs to stage 2 alone.
                    k.atGreen[phase](out.data(), s.data(), w, h, order);
                    ASSERT_EQ(ToPlane(out), ref) << "stage 2";

                    // Stage 3 on an image of noise, so that every step of the
                    // cascade is reached, then on the stage-2 image.
                    Plane noise = RandomPlane(3 * n, 3 * w, k.bits, rng, kind);
                    for (Plane* in : {&noise, &ref}) {
                        // Working on a copy keeps ref at stage 2, from where the check of all
                        // stages takes it further.
                        Plane want = *in;
                        test::RefChromaAtChroma(want, w, h, k.bits, phase, order, gf && k.rightMeanGF);
                        std::vector<T> got = ToSamples<T>(*in);
                        (gf ? k.atChromaGF : k.atChromaCF)(got.data(), w, h, order, phase);
                        ASSERT_EQ(ToPlane(got), want) << "stage 3";
                    }

                    // The three stages in one call.
                    std::vector<T> whole = ToSamples<T>(dst);
                    // The kernels take order before phase, the references phase before order; both
                    // are integers, so a mix-up compiles.
                    k.demosaic(whole.data(), s.data(), w, h, order, phase);
                    test::RefChromaAtChroma(ref, w, h, k.bits, phase, order, gf && k.rightMeanGF);
                    ASSERT_EQ(ToPlane(whole), ref) << "all stages";

                    // The plain band entry, band by band: the same rows.
                    std::vector<T> banded = ToSamples<T>(dst);
                    // Gives bands of 1 to 5 rows: texture 2 with order 1 gives 1 + 4 % 5 = 5,
                    // texture 3 with order 1 wraps to 1.
                    const int64_t rows = 1 + (kind + 2 * order) % 5;
                    std::vector<uint8_t> window(DirectedWindowBytes(w, rows, sizeof(T)));
                    // The last band is cut at the image's end: 8 rows in bands of 3 run as 0-3,
                    // 3-6 and 6-8, all sharing one window buffer.
                    for (int64_t y0 = 0; y0 < h; y0 += rows)
                        k.band(banded.data(), s.data(), w, h, order, phase, y0, std::min<int64_t>(h, y0 + rows),
                               window.data());
                    ASSERT_EQ(ToPlane(banded), ref) << "all stages in bands of " << rows << " rows";

                    // Green smoothing.
                    Plane work = src;
                    const int* t = gf ? k.gf : k.cf;
                    // work and wk both start as the source, so samples that the smoothing keeps
                    // must still match it.
                    test::RefGreenDenoise(work, src, w, h, gf, t[0], t[1], gf ? k.recipGF : k.recipCF);
                    std::vector<T> wk = s;
                    (gf ? k.denoiseGF : k.denoiseCF)(wk.data(), s.data(), w, h);
                    ASSERT_EQ(ToPlane(wk), work) << "green smoothing";
                }
            }
        }
    }
}

TEST(DirectedStages, MatchReference8) { CompareWithReference(k8, 8); }
TEST(DirectedStages, MatchReference10) { CompareWithReference(k10, 10); }
TEST(DirectedStages, MatchReference12) { CompareWithReference(k12, 12); }

}  // namespace
}  // namespace kiv::colour
