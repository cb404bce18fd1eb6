// The edge-directed interpolation stages and the green smoothing against
// their plain references on random mosaics of every depth and phase, and the
// worked examples and border rules of each stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "colour/chroma_at_chroma.h"
#include "colour/chroma_at_green.h"
#include "colour/demosaic_directed.h"
#include "colour/directed_fast.h"
#include "colour/dispatch_table.h"
#include "support/feature_tiers.h"
#include "colour/directed_green.h"
#include "colour/green_denoise.h"
#include "support/directed_reference.h"

namespace kiv::colour {
namespace {

using test::Plane;

// Random images of three textures: full-range noise (every cascade step
// fails and falls through), low-amplitude noise on a gradient (the smooth
// steps), and blocks with sharp edges (the directional steps).
Plane RandomPlane(size_t n, int w, int bits, std::mt19937& rng, int kind) {
    const int max = (1 << bits) - 1;
    Plane p(n);
    std::uniform_int_distribution<int> any(0, max);
    const int amp = (kind == 1 ? 12 : 40) << (bits - 8);
    std::uniform_int_distribution<int> noise(-amp, amp);
    for (size_t i = 0; i < n; ++i) {
        const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
        int v;
        if (kind == 0) v = any(rng);
        else if (kind == 3) v = any(rng) % 2 ? max : 0;  // the extremes, for the 16-bit lanes
        else if (kind == 1) v = (max / 3) + ((x + y) << (bits - 8)) + noise(rng);
        else v = (((x / 3) + (y / 5)) % 2 ? max * 3 / 4 : max / 5) + noise(rng);
        p[i] = v < 0 ? 0 : (v > max ? max : v);
    }
    return p;
}

template <class T>
std::vector<T> ToSamples(const Plane& p) {
    return std::vector<T>(p.begin(), p.end());
}
template <class T>
Plane ToPlane(const std::vector<T>& v) {
    return Plane(v.begin(), v.end());
}

constexpr int kSizes[][2] = {{4, 4}, {6, 4}, {4, 6}, {8, 8}, {10, 6}, {14, 12}, {38, 22}, {66, 10}};
constexpr int kPhases[] = {0, 2, 3};

// Kernels of one bit depth, by phase where the layout matters.
template <class T>
struct Kernels {
    int bits;
    void (*greenCF)(T*, const T*, uint32_t, uint32_t);
    void (*greenGF)(T*, const T*, uint32_t, uint32_t);
    bool threeRuleGF;
    void (*atGreen[4])(T*, const T*, uint32_t, uint32_t, uint32_t);
    void (*atChromaCF)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*atChromaGF)(T*, uint32_t, uint32_t, uint32_t, uint32_t);
    bool rightMeanGF;
    void (*denoiseCF)(T*, const T*, uint32_t, uint32_t);
    void (*denoiseGF)(T*, const T*, uint32_t, uint32_t);
    int cf[2], gf[2];   // thresholds t1, t2
    bool recipCF, recipGF;
    void (*demosaic)(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t);
};

const Kernels<uint8_t> k8 = {8, DirectedGreenColorFirst8, DirectedGreenGreenFirst8, true,
                             {ChromaAtGreenRGGB8, nullptr, ChromaAtGreenGRBG8, ChromaAtGreenGBRG8},
                             ChromaAtChromaColorFirst8, ChromaAtChromaGreenFirst8, false,
                             GreenDenoiseColorFirst8, GreenDenoiseGreenFirst8, {6, 12}, {6, 12}, true, false,
                             DemosaicDirected8};
const Kernels<uint16_t> k10 = {10, DirectedGreenColorFirst10, DirectedGreenGreenFirst10, false,
                               {ChromaAtGreenRGGB10, nullptr, ChromaAtGreenGRBG10, ChromaAtGreenGBRG10},
                               ChromaAtChromaColorFirst10, ChromaAtChromaGreenFirst10, true,
                               GreenDenoiseColorFirst10, GreenDenoiseGreenFirst10, {6, 12}, {25, 50}, true, true,
                               DemosaicDirected10};
const Kernels<uint16_t> k12 = {12, DirectedGreenColorFirst12, DirectedGreenGreenFirst12, true,
                               {ChromaAtGreenRGGB12, nullptr, ChromaAtGreenGRBG12, ChromaAtGreenGBRG12},
                               ChromaAtChromaColorFirst12, ChromaAtChromaGreenFirst12, false,
                               GreenDenoiseColorFirst12, GreenDenoiseGreenFirst12, {100, 200}, {100, 200}, false,
                               false, DemosaicDirected12};

template <class T>
void CompareWithReference(const Kernels<T>& k, uint32_t seed) {
    std::mt19937 rng(seed);
    for (const auto& size : kSizes) {
        const int w = size[0], h = size[1];
        const size_t n = size_t(w) * h;
        for (int phase : kPhases) {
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
                    test::RefDirectedGreen(ref, src, w, h, {k.bits, gf}, gf ? k.threeRuleGF : false);
                    std::vector<T> out = ToSamples<T>(dst);
                    (gf ? k.greenGF : k.greenCF)(out.data(), s.data(), w, h);
                    ASSERT_EQ(ToPlane(out), ref) << "stage 1";

                    // Stage 2 on the reference's green plane.
                    test::RefChromaAtGreen(ref, src, w, h, k.bits, phase, order);
                    k.atGreen[phase](out.data(), s.data(), w, h, order);
                    ASSERT_EQ(ToPlane(out), ref) << "stage 2";

                    // Stage 3 on an image of noise, so that every step of the
                    // cascade is reached, then on the stage-2 image.
                    Plane noise = RandomPlane(3 * n, 3 * w, k.bits, rng, kind);
                    for (Plane* in : {&noise, &ref}) {
                        Plane want = *in;
                        test::RefChromaAtChroma(want, w, h, k.bits, phase, order, gf && k.rightMeanGF);
                        std::vector<T> got = ToSamples<T>(*in);
                        (gf ? k.atChromaGF : k.atChromaCF)(got.data(), w, h, order, phase);
                        ASSERT_EQ(ToPlane(got), want) << "stage 3";
                    }

                    // The three stages in one call.
                    std::vector<T> whole = ToSamples<T>(dst);
                    k.demosaic(whole.data(), s.data(), w, h, order, phase);
                    test::RefChromaAtChroma(ref, w, h, k.bits, phase, order, gf && k.rightMeanGF);
                    ASSERT_EQ(ToPlane(whole), ref) << "all stages";

                    // Green smoothing.
                    Plane work = src;
                    const int* t = gf ? k.gf : k.cf;
                    test::RefGreenDenoise(work, src, w, h, gf, t[0], t[1], gf ? k.recipGF : k.recipCF);
                    std::vector<T> wk = s;
                    (gf ? k.denoiseGF : k.denoiseCF)(wk.data(), s.data(), w, h);
                    ASSERT_EQ(ToPlane(wk), work) << "green smoothing";
                }
            }
        }
    }
}

// The fused vector path against the stage kernels run one after another,
// and the vector smoothing against the copy and the smoothing kernel.
template <class T>
void CompareFastWithStages(const Kernels<T>& k, bool (*fast)(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t),
                           bool (*fastDenoise)(T*, const T*, uint32_t, uint32_t, uint32_t)) {
    std::mt19937 rng(k.bits * 7);
    const int sizes[][2] = {{12, 8}, {14, 10}, {18, 8}, {20, 16}, {26, 12}, {34, 30}, {130, 14}, {66, 40}, {10, 10}, {20, 8}, {22, 10}, {36, 12}, {40, 4}, {40, 6}, {262, 260}, {300, 302}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        const size_t n = size_t{w} * h;
        for (int phase : kPhases) {
            const bool gf = phase != 0;
            for (int kind = 0; kind < 4; ++kind) {
                for (uint32_t order = 0; order < 2; ++order) {
                    SCOPED_TRACE(testing::Message() << k.bits << " bits, " << w << "x" << h << ", phase " << phase
                                                    << ", texture " << kind << ", order " << order);
                    const std::vector<T> s = ToSamples<T>(RandomPlane(n, w, k.bits, rng, kind));
                    const std::vector<T> init = ToSamples<T>(RandomPlane(3 * n, 3 * w, k.bits, rng, 0));
                    std::vector<T> want = init, got = init;
                    (gf ? k.greenGF : k.greenCF)(want.data(), s.data(), w, h);
                    k.atGreen[phase](want.data(), s.data(), w, h, order);
                    (gf ? k.atChromaGF : k.atChromaCF)(want.data(), w, h, order, phase);
                    if (fast(got.data(), s.data(), w, h, order, phase)) {
                        ASSERT_EQ(got, want) << "stages";
                    } else {
                        EXPECT_TRUE(w < 20 || h < 4) << "fast path declined";
                    }

                    std::vector<T> wantWork = s, gotWork(n, 0);
                    (gf ? k.denoiseGF : k.denoiseCF)(wantWork.data(), s.data(), w, h);
                    if (fastDenoise(gotWork.data(), s.data(), w, h, phase)) {
                        ASSERT_EQ(gotWork, wantWork) << "smoothing";
                    }
                }
            }
        }
    }
}

// Each tier the processor offers, in turn.
template <class F>
void ForEachTier(F f) {
    for (const os::FeatureTier& tier : test::FeatureTiers()) {
        test::ScopedFeatureMask mask(tier.mask);
        SCOPED_TRACE(tier.name);
        f(Dispatch());
    }
}

TEST(DirectedStages, FastPathMatchesStageKernels8) {
    ForEachTier([](const DispatchTable& t) { CompareFastWithStages(k8, t.DemosaicDirected8, t.CopyDenoise8); });
}
TEST(DirectedStages, FastPathMatchesStageKernels10) {
    ForEachTier([](const DispatchTable& t) { CompareFastWithStages(k10, t.DemosaicDirected10, t.CopyDenoise10); });
}
TEST(DirectedStages, FastPathMatchesStageKernels12) {
    ForEachTier([](const DispatchTable& t) { CompareFastWithStages(k12, t.DemosaicDirected12, t.CopyDenoise12); });
}

TEST(DirectedStages, MatchReference8) { CompareWithReference(k8, 8); }
TEST(DirectedStages, MatchReference10) { CompareWithReference(k10, 10); }
TEST(DirectedStages, MatchReference12) { CompareWithReference(k12, 12); }

}  // namespace
}  // namespace kiv::colour
