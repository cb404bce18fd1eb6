// The scalar kernels' worked numbers, and the tone curves.
#include <gtest/gtest.h>

#include <vector>

#include "colour/kernels.h"

namespace kiv::colour {
namespace {

// Runs the scalar kernels directly on tiny images whose results can mostly be worked out by hand,
// without going through the conversion entry. The kernels change the image in place, so a test
// refills it or compares with a copy. White balance works on the one-sample mosaic, the others on
// three samples per pixel.
TEST(ColourKernels, WhiteBalance8) {
    KIV_BayerParam p{};
    p.gainR = 512, p.gainG = 1024, p.gainB = 2048;
    KIV_ImageDesc d{2, 2, 2, 8, 0};
    std::vector<uint8_t> m = {100, 100, 100, 100};
    WhiteBalanceScalar<8, uint8_t>(d, m.data(), p, 0, 10);
    // Phase 0 has red first and blue last: 100 * 512 >> 10 = 50 and 100 * 2048 >> 10 = 200. In the
    // next call 200 * 2048 >> 10 = 400 is held at 255.
    EXPECT_EQ(m, (std::vector<uint8_t>{50, 100, 100, 200}));
    m = {200, 200, 200, 200};
    WhiteBalanceScalar<8, uint8_t>(d, m.data(), p, 0, 10);
    EXPECT_EQ(m[3], 255);
    m = {1, 2, 3, 4};
    WhiteBalanceScalar<8, uint8_t>(d, m.data(), p, 5, 10);
    EXPECT_EQ(m, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ColourKernels, ColorMatrix8) {
    KIV_BayerParam p{};
    const int32_t m[9] = {300, -30, -14, 0, 256, 0, -512, 0, 0};
    std::copy(m, m + 9, p.colorMatrix);
    KIV_ImageDesc d{1, 1, 1, 8, 0};
    std::vector<uint8_t> px = {200, 100, 50};
    ColorMatrixScalar<8, uint8_t>(d, px.data(), p, 8);
    // The first sample is (300 * 200 - 30 * 100 - 14 * 50) >> 8 = 56300 >> 8 = 219.
    EXPECT_EQ(px, (std::vector<uint8_t>{219, 100, 0}));  // B row negative: 0
    p.channelOrder = 1;  // the third stored sample is R
    px = {50, 100, 200};
    ColorMatrixScalar<8, uint8_t>(d, px.data(), p, 8);
    EXPECT_EQ(px[2], 219);
}

TEST(ColourKernels, Sharpen8) {
    KIV_BayerParam p{};
    p.sharpness = 3;
    KIV_ImageDesc d{5, 5, 5, 8, 0};
    std::vector<uint8_t> img(75, 50);
    for (int c = 0; c < 3; ++c) img[3 * 12 + c] = 100;
    std::vector<int16_t> luma(25);
    SharpenScalar<8, uint8_t>(d, img.data(), p, luma.data());
    for (int i = 0; i < 25; ++i) {
        // Half of four times a pixel minus its four direct neighbours is added. The centre gains
        // (400 - 200) / 2 = 100 and ends at 200, each direct neighbour gains (200 - 250) / 2 =
        // -25, and diagonal pixels stay at 50.
        const int want = i == 12 ? 200 : (i == 7 || i == 11 || i == 13 || i == 17) ? 25 : 50;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(img[3 * i + c], want) << i;
    }
    // Two columns leave no pixel with neighbours on both sides, so nothing may change.
    KIV_ImageDesc flat{2, 5, 2, 8, 0};
    std::vector<uint8_t> two(30);
    for (size_t i = 0; i < two.size(); ++i) two[i] = uint8_t(i * 7);
    auto before = two;
    SharpenScalar<8, uint8_t>(flat, two.data(), p, luma.data());
    EXPECT_EQ(two, before);
}

TEST(ColourKernels, BlackLevelCut12) {
    KIV_BayerParam p{};
    p.blackLevelCut = 4;
    KIV_ImageDesc d{2, 1, 2, 12, 0};
    std::vector<uint16_t> img = {2000, 2000, 2000, 3000, 2000, 1000};
    BlackLevelCut12Scalar(d, img.data(), p);
    // The two middle samples are both 2000 but end as 1978 and 1985, so a sample's result does not
    // follow from its own value alone.
    EXPECT_EQ(img, (std::vector<uint16_t>{1978, 1978, 1978, 2980, 1985, 980}));
    for (uint32_t level : {0u, 9u}) {
        p.blackLevelCut = level;
        auto same = img;
        BlackLevelCut12Scalar(d, same.data(), p);
        EXPECT_EQ(same, img);
    }
}

TEST(ColourKernels, ToneCurvesFollowChannelOrder) {
    std::vector<uint16_t> id(4096), zero(4096, 0);
    for (int i = 0; i < 4096; ++i) id[i] = uint16_t(i);
    KIV_BayerParam p{};
    p.lutR = zero.data(), p.lutG = id.data(), p.lutB = id.data();
    KIV_ImageDesc d{2, 1, 2, 12, 0};
    std::vector<uint16_t> img = {1, 2, 3, 4095, 5, 6};
    ToneCurve16(d, img.data(), p, 12);
    EXPECT_EQ(img, (std::vector<uint16_t>{0, 2, 3, 0, 5, 6}));
    p.channelOrder = 1;
    img = {1, 2, 3, 4, 5, 6};
    ToneCurve16(d, img.data(), p, 12);
    EXPECT_EQ(img, (std::vector<uint16_t>{1, 2, 0, 4, 5, 0}));
    std::vector<uint8_t> id8(256);
    for (int i = 0; i < 256; ++i) id8[i] = uint8_t(i);
    p.lutR = p.lutG = p.lutB = id8.data();
    std::vector<uint8_t> img8 = {9, 8, 7};
    KIV_ImageDesc one{1, 1, 1, 8, 0};
    ToneCurve8(one, img8.data(), p);
    EXPECT_EQ(img8, (std::vector<uint8_t>{9, 8, 7}));
    KIV_ImageDesc empty{0, 0, 0, 8, 0};
    // With no pixels the null image must not be read; the check is that this returns.
    ToneCurve8(empty, nullptr, p);
}

}  // namespace
}  // namespace kiv::colour
