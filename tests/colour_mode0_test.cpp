// Mode 0 through the entry: the worked 2x2 and 2x4 examples, uniform
// mosaics, channel order, gains and curves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "kiv.h"
#include "support/test_files.h"

namespace {

KIV_BayerParam Identity(uint32_t sensorType) {
    KIV_BayerParam p{};
    p.mode = 0;
    p.sensorType = sensorType;
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = 1024;
    return p;  // all-zero matrix: the matrix step is skipped
}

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
    EXPECT_EQ(At(out, 2, 0, 1), (Px{100, 50, 20}));
    EXPECT_EQ(At(out, 2, 1, 0), (Px{100, 40, 20}));
    EXPECT_EQ(At(out, 2, 1, 1), (Px{100, 50, 20}));
}

}  // namespace
