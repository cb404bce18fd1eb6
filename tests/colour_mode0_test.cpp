// Mode 0 through the entry: the worked 2x2 and 2x4 examples, uniform
// mosaics, channel order, gains and curves.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "kiv.h"
#include "support/test_files.h"

namespace {

// Converts small mosaics in mode 0 through the public entry and compares single pixels with
// numbers worked by hand. Identity gives settings that leave sample values alone, so what remains
// is the interpolation; a test then switches on one thing, such as a gain, a curve set or a
// matrix. Convert runs the call and returns the colour image, and At picks one pixel from it, row
// before column. Only the test of the restored matrix calls the entry itself.
KIV_BayerParam Identity(uint32_t sensorType) {
    KIV_BayerParam p{};
    p.mode = 0;
    p.sensorType = sensorType;
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = 1024;
    return p;  // all-zero matrix: the matrix step is skipped
}

// T has to match the depth: one byte at 8 bits, two above. The settings come by value, so a caller
// never sees what the entry does to its record. The destination starts at zero, which is what a
// refused call leaves behind.
template <class T>
std::vector<T> Convert(uint32_t w, uint32_t h, uint16_t bits, std::vector<T> src, KIV_BayerParam p,
                       uint32_t* result) {
    kiv::test::EnsureInit();
    KIV_ImageDesc desc{w, h, w, bits, 0};
    std::vector<T> dst(size_t{w} * h * 3, 0);
    KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &p, result);
    return dst;
}

using Px = std::array<int, 3>;
template <class T>
Px At(const std::vector<T>& img, uint32_t w, uint32_t y, uint32_t x) {
    const T* p = &img[(size_t{y} * w + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST(ColourMode0, RggbTwoByTwo) {
    uint32_t r = 0;
    auto out = Convert<uint8_t>(2, 2, 8, {100, 60, 40, 20}, Identity(2), &r);
    ASSERT_EQ(r, 1u);
    EXPECT_EQ(At(out, 2, 0, 0), (Px{100, 50, 20}));
    // The mosaic has greens 60 at top right and 40 at bottom left. This pixel is a green site, yet
    // it stores the average (60 + 40) / 2 = 50, while the bottom left one keeps its own 40.
    EXPECT_EQ(At(out, 2, 0, 1), (Px{100, 50, 20}));
    EXPECT_EQ(At(out, 2, 1, 0), (Px{100, 40, 20}));
    EXPECT_EQ(At(out, 2, 1, 1), (Px{100, 50, 20}));
}

}  // namespace

namespace {

TEST(ColourMode0, ChannelOrderOneSwapsStorage) {
    uint32_t r = 0;
    KIV_BayerParam p = Identity(2);
    p.channelOrder = 1;
    auto out = Convert<uint8_t>(2, 2, 8, {100, 60, 40, 20}, p, &r);
    ASSERT_EQ(r, 1u);
    EXPECT_EQ(At(out, 2, 1, 0), (Px{20, 40, 100}));
}

TEST(ColourMode0, GrbgTwoByTwoAndBorderExceptions) {
    uint32_t r = 0;
    auto out = Convert<uint8_t>(2, 2, 8, {60, 100, 20, 40}, Identity(3), &r);
    ASSERT_EQ(r, 1u);
    EXPECT_EQ(At(out, 2, 0, 0), (Px{100, 60, 20}));
    EXPECT_EQ(At(out, 2, 0, 1), (Px{100, 50, 20}));
    EXPECT_EQ(At(out, 2, 1, 0), (Px{100, 50, 20}));
    EXPECT_EQ(At(out, 2, 1, 1), (Px{100, 40, 20}));
    // Width 2, height 4: the middle rows' border greens.
    auto tall = Convert<uint16_t>(2, 4, 10, {10, 200, 30, 20, 40, 220, 50, 60}, Identity(3), &r);
    ASSERT_EQ(r, 1u);
    // Row 1 is blue 30, green 20. Its blue site takes the 20 beside it, while the green site next
    // to it stores 23, which is (10 + 20 + 40) / 3 rounded down, instead of its own 20.
    EXPECT_EQ(At(tall, 2, 1, 0)[1], 20);
    EXPECT_EQ(At(tall, 2, 1, 1)[1], 23);
    EXPECT_EQ(At(tall, 2, 2, 0)[1], 40);
    EXPECT_EQ(At(tall, 2, 2, 1)[1], 40);
}

TEST(ColourMode0, UniformMosaicStaysUniformAtEveryDepthAndPhase) {
    struct Case {
        uint16_t bits;
        uint32_t sensor;
    };
    for (Case c : {Case{8, 2}, Case{8, 3}, Case{8, 7}, Case{10, 2}, Case{10, 35}, Case{12, 10}, Case{12, 17}, Case{12, 7}}) {
        uint32_t r = 0;
        const uint32_t w = 40, h = 6, v = c.bits == 8 ? 77 : 777;
        auto out = Convert<uint16_t>(w, h, c.bits, std::vector<uint16_t>(w * h, uint16_t(v)), Identity(c.sensor), &r);
        if (c.bits == 8) {
            // At 8 bits the call above filled 16-bit elements with packed bytes, so its output is
            // not compared; this one repeats the conversion with byte samples.
            auto out8 = Convert<uint8_t>(w, h, 8, std::vector<uint8_t>(w * h, uint8_t(v)), Identity(c.sensor), &r);
            ASSERT_EQ(r, 1u);
            for (uint8_t s : out8) ASSERT_EQ(s, v) << c.sensor;
        } else {
            ASSERT_EQ(r, 1u);
            for (uint16_t s : out) ASSERT_EQ(s, v) << c.bits << "/" << c.sensor;
        }
    }
}

TEST(ColourMode0, GainSaturatesAndCurvesNeedAllThree) {
    uint32_t r = 0;
    KIV_BayerParam p = Identity(2);
    p.gainR = 2048;
    auto out = Convert<uint8_t>(2, 2, 8, {200, 60, 40, 20}, p, &r);
    EXPECT_EQ(At(out, 2, 0, 0)[0], 255);
    // Three curves replace the gains; two are ignored.
    std::vector<uint8_t> inv(256);
    for (int i = 0; i < 256; ++i) inv[i] = uint8_t(255 - i);
    p.lutR = p.lutG = inv.data();
    out = Convert<uint8_t>(2, 2, 8, {200, 60, 40, 20}, p, &r);
    EXPECT_EQ(At(out, 2, 0, 0), (Px{255, 50, 20}));
    p.lutB = inv.data();
    out = Convert<uint8_t>(2, 2, 8, {200, 60, 40, 20}, p, &r);
    // The gain of 2048 no longer counts: red is 255 - 200 = 55 and blue 255 - 20 = 235. Green is
    // the average of the inverted 195 and 215, which is 205.
    EXPECT_EQ(At(out, 2, 0, 0), (Px{55, 205, 235}));
}

TEST(ColourMode0, SamplesAboveTheDepthAreClampedBeforeTheCurve) {
    // Exactly sized curves: ASan reports any read past them.
    std::vector<uint16_t> curve(4096);
    for (int i = 0; i < 4096; ++i) curve[i] = uint16_t(i / 2);
    KIV_BayerParam p = Identity(10);
    p.lutR = p.lutG = p.lutB = curve.data();
    uint32_t r = 0;
    const uint32_t w = 36, h = 6;
    auto out = Convert<uint16_t>(w, h, 12, std::vector<uint16_t>(w * h, 65535), p, &r);
    ASSERT_EQ(r, 1u);
    // 65535 is held at 4095, the last index of the curve, whose entry is 4095 / 2 = 2047.
    for (uint16_t s : out) ASSERT_EQ(s, 2047);
}

TEST(ColourMode0, RejectedSensorLeavesDestinationUntouched) {
    uint32_t r = 0;
    auto out = Convert<uint16_t>(2, 2, 12, {1, 2, 3, 4}, Identity(3), &r);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_UNSUPPORTED_SENSOR});
    for (uint16_t s : out) EXPECT_EQ(s, 0);
}

TEST(ColourMode0, MatrixAndSignPreparation) {
    // Diagonal 1400, off-diagonal 200, all positive: applied with the
    // off-diagonal terms negated at 8 bits (shift 8), as stored at 12 bits.
    KIV_BayerParam p = Identity(2);
    for (int i = 0; i < 9; ++i) p.colorMatrix[i] = (i % 4 == 0) ? 1400 : 200;
    const KIV_BayerParam before = p;
    uint32_t r = 0;
    auto out = Convert<uint8_t>(4, 4, 8, std::vector<uint8_t>(16, 50), p, &r);
    ASSERT_EQ(r, 1u);
    // On a uniform image a row acts as the sum of its terms: 1400 - 200 - 200 = 1000, and 50000 >>
    // 8 = 195, below the limit of 255.
    EXPECT_EQ(out[0], (1000 * 50) >> 8);
    p.sensorType = 10;  // shift 10 at 12 bits
    auto out12 = Convert<uint16_t>(4, 4, 12, std::vector<uint16_t>(16, 1000), p, &r);
    ASSERT_EQ(r, 1u);
    // Here the signs stay as stored, so the sum is 1400 + 200 + 200 = 1800 and the result 1757.
    EXPECT_EQ(out12[0], 1800 * 1000 >> 10);
    // The entry's own record is restored on success and after a rejected
    // sensor type.
    kiv::test::EnsureInit();
    KIV_ImageDesc desc{4, 4, 4, 8, 0};
    std::vector<uint8_t> src(16, 50), dst(48);
    // Passed by address, unlike in Convert, so that a matrix left with changed signs would show in
    // q.
    KIV_BayerParam q = before;
    EXPECT_EQ(KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &q, &r), 1u);
    EXPECT_EQ(std::memcmp(q.colorMatrix, before.colorMatrix, sizeof q.colorMatrix), 0);
    q.sensorType = 4;
    EXPECT_EQ(KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &q, &r), 0u);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_UNSUPPORTED_SENSOR});
    EXPECT_EQ(std::memcmp(q.colorMatrix, before.colorMatrix, sizeof q.colorMatrix), 0);
}

}  // namespace
