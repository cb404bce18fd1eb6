// The load enhancement as a whole and the integer forms of its vector
// kernels: the three stages fused over bands of rows, split every way and
// at every tier, against the stages run one after the other over whole
// planes (samples above the sensor's maximum included), and each integer
// form of a division on every input of its domain.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "common/parallel.h"
#include "common/vector_target.h"
#include "kiv.h"
#include "platform/processor_features.h"
#include "stream/enhance.h"
#include "stream/enhance_kernels.h"
#include "support/feature_tiers.h"
#include "support/test_files.h"

namespace {

template <class Sample>
std::vector<Sample> Random(std::mt19937& rng, size_t n, uint32_t mask) {
    std::vector<Sample> v(n);
    for (auto& s : v) s = static_cast<Sample>(rng() & mask);
    return v;
}

struct Size {
    uint32_t w, h;
};
// Narrow frames with no vector step, rows ending just before and after a
// step, and one large enough for the parallel rows.
const Size kSizes[] = {{1, 1}, {2, 3}, {3, 3}, {9, 4}, {10, 5}, {11, 3}, {17, 7}, {26, 9}, {43, 6}, {301, 251}};

// The vector kernels' integer forms of the scalar code's divisions, on every input
// they take: the byte blend's x / 255 for every loaded and sharpened pair;
// the u16 blend's N / (2^k - 1) for every pair below the maximum, k up to
// 12 (a loaded sample at the maximum or above returns itself); and the
// smoothing's floor(deviation / total) for every deviation and total.
TEST(EnhanceBands, IntegerFormsHoldOnTheirWholeDomain) {
    kiv::test::EnsureInit();
    for (const kiv::os::FeatureTier& tier : kiv::test::FeatureTiers()) {
        SCOPED_TRACE(tier.name);
        kiv::test::ScopedFeatureMask mask(tier.mask);
        const kiv::stream::EnhanceKernels& k = kiv::stream::EnhanceTable();
        std::vector<uint8_t> o8(256), want8(256), got8(256);
        for (size_t i = 0; i < 256; ++i) o8[i] = static_cast<uint8_t>(i);
        for (unsigned s = 0; s < 256; ++s) {
            const std::vector<uint8_t> sharp(256, static_cast<uint8_t>(s));
            kiv::stream::LevelBlendRow8Scalar(want8.data(), o8.data(), sharp.data(), 256, false, 1, 256);
            k.LevelBlendRow8(got8.data(), o8.data(), sharp.data(), 256, false, 1, 256);
            ASSERT_EQ(got8, want8) << "sharpened " << s;
        }
        for (unsigned bits = 1; bits <= 12; ++bits) {
            const size_t max = (size_t{1} << bits) - 1;
            // Loaded samples 0 .. max + 1 and a few far above, each row one sharpened value 0 .. max.
            std::vector<uint16_t> o(max + 5), want(o.size()), got(o.size());
            for (size_t i = 0; i <= max + 1; ++i) o[i] = static_cast<uint16_t>(i);
            o[max + 2] = 40000, o[max + 3] = 65535, o[max + 4] = static_cast<uint16_t>(max + 100);
            for (size_t s = 0; s <= max; ++s) {
                const std::vector<uint16_t> sharp(o.size(), static_cast<uint16_t>(s));
                kiv::stream::LevelBlendRow16Scalar(want.data(), o.data(), sharp.data(), o.size(), max);
                k.LevelBlendRow16(got.data(), o.data(), sharp.data(), o.size(), max);
                ASSERT_EQ(got, want) << bits << " bits, sharpened " << s;
            }
        }
    }
#if KIV_X86_64
    if (!kiv::os::ProbeProcessor().Has(kiv::os::kFeatureAvx2)) GTEST_SKIP() << "no AVX2 for the smoothing's quotients";
    std::vector<int16_t> deviation, total;
    for (int t = 8; t <= 32; ++t) {
        for (int d = -8160; d <= 8160; ++d) {
            deviation.push_back(static_cast<int16_t>(d));
            total.push_back(static_cast<int16_t>(t));
        }
    }
    while (deviation.size() % 16 != 0) deviation.push_back(0), total.push_back(8);
    std::vector<int16_t> q(deviation.size());
    kiv::stream::SmoothQuotientsAvx2(deviation.data(), total.data(), q.data(), q.size());
    for (size_t i = 0; i < q.size(); ++i) {
        const int d = deviation[i], t = total[i];
        const int want = d >= 0 ? d / t : -((-d + t - 1) / t);
        ASSERT_EQ(q[i], want) << d << " / " << t;
    }
#endif
}

// The u16 rows at the edges of the vector kernels' lanes: samples at and
// around 2^12, 2^13 and 2^15 in rows of a centre above small neighbours
// (the largest sharpened value) and of alternating extremes, sharpened at
// shift 0 and smoothed at thresholds at and around the 16-bit lanes' limit.
TEST(EnhanceBands, RowKernelsAtTheirLaneLimits) {
    kiv::test::EnsureInit();
    constexpr size_t w = 70;
    const uint16_t values[] = {0, 4095, 4096, 8191, 8192, 32767, 32768, 65535};
    for (const kiv::os::FeatureTier& tier : kiv::test::FeatureTiers()) {
        kiv::test::ScopedFeatureMask mask(tier.mask);
        const kiv::stream::EnhanceKernels& k = kiv::stream::EnhanceTable();
        for (uint16_t high : values) {
            for (uint16_t low : values) {
                SCOPED_TRACE(testing::Message() << tier.name << ", samples " << high << " and " << low);
                std::vector<uint16_t> up(w, low), mid(w), down(w, low);
                for (size_t x = 0; x < w; ++x) mid[x] = x % 3 == 1 ? high : low;
                for (size_t x = 0; x < w; x += 5) up[x] = high;
                for (uint32_t shift : {0u, 4u}) {
                    for (int32_t levels : {4096, 65536}) {
                        std::vector<uint16_t> want(w, 7), got(w, 7);
                        kiv::stream::LaplaceSharpenRowScalar<uint16_t>(want.data(), up.data(), mid.data(), down.data(), w, shift, levels);
                        k.LaplaceSharpenRow16(got.data(), up.data(), mid.data(), down.data(), w, shift, levels);
                        ASSERT_EQ(got, want) << "sharpened at shift " << shift << ", levels " << levels;
                    }
                }
                for (int32_t threshold : {339, 340, 341, 680, 96}) {
                    std::vector<uint16_t> want(w, 7), got(w, 7);
                    kiv::stream::EdgeSmoothRowScalar<uint16_t>(want.data(), up.data(), mid.data(), down.data(), w, threshold,
                                                               threshold >> 1, 65535);
                    k.EdgeSmoothRow16(got.data(), up.data(), mid.data(), down.data(), w, threshold, threshold >> 1, 65535);
                    ASSERT_EQ(got, want) << "smoothed at threshold " << threshold;
                }
            }
        }
    }
}

// The three stages one after the other over whole planes, with the plain
// kernels: the enhancement as it is defined.
std::vector<uint8_t> ThreeStages8(const KIV_ImageDesc& d, const std::vector<uint8_t>& src, uint32_t sensorBits,
                                  uint32_t thresholdShift) {
    kiv::test::ScopedFeatureMask scalar(0);
    std::vector<uint8_t> smooth(src.size()), sharp(src.size()), out(src.size());
    kiv::stream::EdgeSmooth8(smooth.data(), src.data(), d.width, d.height, static_cast<int32_t>(6u << thresholdShift), 255);
    kiv::stream::LaplaceSharpen8(d, sharp.data(), smooth.data(), 4);
    kiv::stream::LevelBlend8(d, out.data(), src.data(), sharp.data(), sensorBits, thresholdShift);
    return out;
}

std::vector<uint16_t> ThreeStages16(const KIV_ImageDesc& d, std::vector<uint16_t> src, uint32_t sensorBits, uint32_t justify) {
    kiv::test::ScopedFeatureMask scalar(0);
    const uint64_t max = (uint64_t{1} << sensorBits) - 1;
    const unsigned shift = 16 - d.bitDepth;
    if (justify == 0) {
        for (auto& s : src) s = static_cast<uint16_t>(s >> shift);
    }
    std::vector<uint16_t> smooth(src.size()), sharp(src.size()), out(src.size());
    kiv::stream::EdgeSmooth16(smooth.data(), src.data(), d.width, d.height, static_cast<int32_t>(6u << (d.bitDepth - 8)), max);
    kiv::stream::LaplaceSharpen16(d, sharp.data(), smooth.data(), 4);
    kiv::stream::LevelBlend16(d, out.data(), src.data(), sharp.data(), max);
    if (justify == 0) {
        for (auto& s : out) s = static_cast<uint16_t>(s << shift);
    }
    return out;
}

struct ForcedPieces {
    explicit ForcedPieces(int64_t rows) { kiv::common::SetTestPieceRows(rows); }
    ~ForcedPieces() { kiv::common::SetTestPieceRows(0); }
};

TEST(EnhanceBands, FusedBandsEqualTheThreeStages) {
    kiv::test::EnsureInit();
    std::mt19937 rng(8);
    uint32_t r = 0;
    for (const Size& z : kSizes) {
        const size_t n = size_t{z.w} * z.h;
        const auto src8 = Random<uint8_t>(rng, n, 0xFF);
        struct Case16 {
            uint16_t bitDepth;
            uint32_t sensorBits, justify, mask;
        };
        // Samples above the sensor's maximum in every case but the last.
        const Case16 cases16[] = {{12, 10, 1, 0xFFF}, {12, 12, 1, 0x1FFF}, {12, 12, 0, 0xFFFF}, {16, 14, 1, 0xFFFF},
                                  {16, 16, 1, 0xFFFF}, {10, 10, 1, 0x3FF}};
        std::vector<std::vector<uint16_t>> src16;
        for (const Case16& c : cases16) src16.push_back(Random<uint16_t>(rng, n, c.mask));
        for (const kiv::os::FeatureTier& tier : kiv::test::FeatureTiers()) {
            for (int64_t pieceRows : {0, 1, 2, 7}) {
                SCOPED_TRACE(testing::Message() << z.w << "x" << z.h << ", " << tier.name << ", pieces of " << pieceRows);
                for (uint32_t bits : {8u, 12u}) {
                    for (uint32_t shift : {0u, 2u}) {
                        const KIV_ImageDesc d{z.w, z.h, z.w, 8, 0};
                        const auto want = ThreeStages8(d, src8, bits, shift);
                        kiv::test::ScopedFeatureMask mask(tier.mask);
                        ForcedPieces pieces(pieceRows);
                        std::vector<uint8_t> out(n);
                        ASSERT_TRUE(kiv::stream::EnhanceFrame8(d, src8.data(), out.data(), bits, shift, &r));
                        ASSERT_EQ(out, want) << "8-bit, sensor bits " << bits << ", threshold shift " << shift;
                    }
                }
                for (size_t i = 0; i < std::size(cases16); ++i) {
                    const Case16& c = cases16[i];
                    const KIV_ImageDesc d{z.w, z.h, z.w * 2, c.bitDepth, 0};
                    const auto want = ThreeStages16(d, src16[i], c.sensorBits, c.justify);
                    kiv::test::ScopedFeatureMask mask(tier.mask);
                    ForcedPieces pieces(pieceRows);
                    auto in = src16[i];  // shifted in place when justify is 0
                    std::vector<uint16_t> out(n);
                    ASSERT_TRUE(kiv::stream::EnhanceFrame16(d, in.data(), out.data(), c.sensorBits, c.justify, &r));
                    ASSERT_EQ(out, want) << c.bitDepth << "-bit, sensor bits " << c.sensorBits << ", justify " << c.justify;
                }
            }
        }
    }
}

}  // namespace
