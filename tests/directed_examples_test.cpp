// Worked 8-bit examples of each edge-directed stage, one per rule that
// decides, and the border rules in which the members differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "colour/chroma_at_chroma.h"
#include "colour/chroma_at_green.h"
#include "colour/demosaic_directed.h"
#include "colour/dispatch_table.h"
#include "colour/directed_green.h"
#include "colour/green_denoise.h"
#include "support/directed_frames.h"

namespace kiv::colour {
namespace {

template <class T>
struct Mosaic {
    uint32_t w, h;
    std::vector<T> s;
    Mosaic(uint32_t width, uint32_t height, T fill) : w(width), h(height), s(size_t{width} * height, fill) {}
    T& at(uint32_t y, uint32_t x) { return s[size_t{y} * w + x]; }
};

template <class T>
struct Image {
    uint32_t w, h;
    std::vector<T> p;
    Image(uint32_t width, uint32_t height, T fill) : w(width), h(height), p(size_t{width} * height * 3, fill) {}
    T& at(uint32_t y, uint32_t x, int k) { return p[(size_t{y} * w + x) * 3 + k]; }
};

TEST(DirectedGreen, DirectedRuleExamples) {
    struct Case {
        int c, same, gl, gr, gu, gd, want;
    };
    const Case cases[] = {
        {100, 100, 50, 50, 10, 200, 50},   // dh 0, dv 190: horizontal
        {100, 100, 50, 69, 100, 100, 79},  // dh 19, dv 0: both below 20
        {100, 100, 50, 70, 100, 100, 100}, // dh 20: vertical
        {255, 0, 200, 200, 200, 200, 255}, // dh = dv = 510: 327 clamped
        {0, 255, 100, 100, 100, 100, 0},   // 100 - 128 clamped
    };
    for (const Case& k : cases) {
        Mosaic<uint8_t> m(6, 6, 100);
        m.at(2, 2) = static_cast<uint8_t>(k.c);
        m.at(2, 0) = m.at(2, 4) = m.at(0, 2) = m.at(4, 2) = static_cast<uint8_t>(k.same);
        m.at(2, 1) = static_cast<uint8_t>(k.gl);
        m.at(2, 3) = static_cast<uint8_t>(k.gr);
        m.at(1, 2) = static_cast<uint8_t>(k.gu);
        m.at(3, 2) = static_cast<uint8_t>(k.gd);
        Image<uint8_t> out(6, 6, 7);
        DirectedGreenColorFirst8(out.p.data(), m.s.data(), 6, 6);
        EXPECT_EQ(out.at(2, 2, 1), k.want) << "c " << k.c << " gr " << k.gr;
        EXPECT_EQ(out.at(2, 2, 0), 7);  // red and blue untouched
        EXPECT_EQ(out.at(2, 2, 2), 7);
    }
}

TEST(DirectedGreen, FrameRulesDifferBetweenMembers) {
    Mosaic<uint8_t> m(6, 6, 0);
    Mosaic<uint16_t> m16(6, 6, 0);
    for (uint32_t i = 0; i < 36; ++i) m.s[i] = m16.s[i] = static_cast<uint8_t>(10 + 7 * i);
    Image<uint8_t> o8(6, 6, 0);
    Image<uint16_t> o16(6, 6, 0);

    // Green-first: the 8-bit and 12-bit members take three neighbours at
    // the top-row site (0, 1), the 10-bit member the two along the row.
    const int three = (m.at(0, 0) + m.at(0, 2) + m.at(1, 1)) / 3;
    const int line = (m.at(0, 0) + m.at(0, 2)) >> 1;
    DirectedGreenGreenFirst8(o8.p.data(), m.s.data(), 6, 6);
    EXPECT_EQ(o8.at(0, 1, 1), three);
    DirectedGreenGreenFirst12(o16.p.data(), m16.s.data(), 6, 6);
    EXPECT_EQ(o16.at(0, 1, 1), three);
    DirectedGreenGreenFirst10(o16.p.data(), m16.s.data(), 6, 6);
    EXPECT_EQ(o16.at(0, 1, 1), line);

    // Colour-first: the line rule at every depth.
    const int top = (m.at(0, 1) + m.at(0, 3)) >> 1;
    DirectedGreenColorFirst8(o8.p.data(), m.s.data(), 6, 6);
    EXPECT_EQ(o8.at(0, 2, 1), top);
    DirectedGreenColorFirst10(o16.p.data(), m16.s.data(), 6, 6);
    EXPECT_EQ(o16.at(0, 2, 1), top);
    DirectedGreenColorFirst12(o16.p.data(), m16.s.data(), 6, 6);
    EXPECT_EQ(o16.at(0, 2, 1), top);
    // Corners of the colour-first layout.
    EXPECT_EQ(o16.at(0, 0, 1), (m.at(0, 1) + m.at(1, 0)) >> 1);
    EXPECT_EQ(o16.at(5, 5, 1), (m.at(4, 5) + m.at(5, 4)) >> 1);
}

TEST(ChromaAtGreen, ColourDifferenceExamples) {
    struct Case {
        int gc, g1, g2, c1, c2, want;
    };
    const Case cases[] = {
        {100, 100, 100, 60, 80, 70},  // lap 0
        {100, 40, 120, 30, 90, 80},   // lap 40 < 50
        {100, 20, 110, 30, 90, 80},   // neighbour 2
        {100, 70, 70, 10, 50, 80},    // tie: neighbour 2
        {100, 70, 70, 50, 10, 40},    // the same tie, colours swapped
        {200, 100, 100, 250, 250, 255},
    };
    for (const Case& k : cases) {
        Mosaic<uint8_t> m(8, 8, 100);
        Image<uint8_t> out(8, 8, 100);
        out.at(2, 2, 1) = m.at(2, 2) = static_cast<uint8_t>(k.gc);
        out.at(2, 1, 1) = static_cast<uint8_t>(k.g1);
        out.at(2, 3, 1) = static_cast<uint8_t>(k.g2);
        m.at(2, 1) = static_cast<uint8_t>(k.c1);
        m.at(2, 3) = static_cast<uint8_t>(k.c2);
        ChromaAtGreenGRBG8(out.p.data(), m.s.data(), 8, 8, 0);
        EXPECT_EQ(out.at(2, 2, 0), k.want) << "gc " << k.gc << " c1 " << k.c1;
        EXPECT_EQ(out.at(2, 2, 1), k.gc);  // green is only read
        // With order 1 the same value lands in the third sample.
        Image<uint8_t> rev = out;
        ChromaAtGreenGRBG8(rev.p.data(), m.s.data(), 8, 8, 1);
        EXPECT_EQ(rev.at(2, 2, 2), k.want);
    }
}

TEST(ChromaAtGreen, BorderCopiesAndSiteCopies) {
    Mosaic<uint8_t> m(8, 8, 0);
    for (uint32_t i = 0; i < 64; ++i) m.s[i] = static_cast<uint8_t>(3 * i);
    Image<uint8_t> out(8, 8, 1);
    ChromaAtGreenGRBG8(out.p.data(), m.s.data(), 8, 8, 0);
    EXPECT_EQ(out.at(0, 0, 0), m.at(0, 1));  // red from the only row neighbour
    EXPECT_EQ(out.at(0, 0, 2), m.at(1, 0));  // blue from the only column neighbour
    EXPECT_EQ(out.at(0, 3, 0), m.at(0, 3));  // red site copies its red
    EXPECT_EQ(out.at(0, 3, 2), 1);           // and leaves its blue to stage 3
    EXPECT_EQ(out.at(1, 2, 2), m.at(1, 2));  // blue site copies its blue
    EXPECT_EQ(out.at(1, 2, 0), 1);
}

TEST(ChromaAtChroma, CascadeExamples) {
    struct Case {
        int gu, gd, gl, gr, cu, cd, cl, cr, want;
    };
    const Case cases[] = {
        {100, 100, 100, 100, 40, 60, 50, 50, 50},  // four neighbours
        {20, 20, 100, 100, 90, 90, 40, 60, 50},    // horizontal line
        {100, 0, 0, 100, 80, 10, 10, 60, 70},      // pair up and right
        {90, 10, 10, 10, 70, 10, 10, 10, 80},      // single neighbour, up
        {40, 40, 40, 40, 10, 20, 30, 40, 85},      // fallback
    };
    for (const Case& k : cases) {
        Image<uint8_t> img(8, 8, 100);
        const uint32_t y = 2, x = 3;  // a red site of GRBG
        auto set = [&](uint32_t yy, uint32_t xx, int g, int c) {
            img.at(yy, xx, 1) = static_cast<uint8_t>(g);
            img.at(yy, xx, 2) = static_cast<uint8_t>(c);
        };
        img.at(y, x, 1) = 100;
        set(y - 1, x, k.gu, k.cu);
        set(y + 1, x, k.gd, k.cd);
        set(y, x - 1, k.gl, k.cl);
        set(y, x + 1, k.gr, k.cr);
        ChromaAtChromaGreenFirst8(img.p.data(), 8, 8, 0, 2);
        EXPECT_EQ(img.at(y, x, 2), k.want) << "gu " << k.gu << " cu " << k.cu;
        EXPECT_EQ(img.at(y, x, 0), 100);  // its own red is kept
        EXPECT_EQ(img.at(y, x, 1), 100);
    }
}

TEST(ChromaAtChroma, FrameRules) {
    auto numbered8 = [] {
        Image<uint8_t> img(8, 8, 0);
        for (size_t i = 0; i < img.p.size(); ++i) img.p[i] = static_cast<uint8_t>(i * 7);
        return img;
    };
    // RGGB row 0: the blue of the red site (0, 2) comes from (1, 2).
    Image<uint8_t> rggb = numbered8();
    const uint8_t below = rggb.at(1, 2, 2);
    ChromaAtChromaColorFirst8(rggb.p.data(), 8, 8, 0, 0);
    EXPECT_EQ(rggb.at(0, 2, 2), below);

    // GRBG red site (2, 7): 10 bits average the blues above and below, 8 and
    // 12 bits copy the blue of (2, 6).
    Image<uint16_t> img(8, 8, 0);
    for (size_t i = 0; i < img.p.size(); ++i) img.p[i] = static_cast<uint16_t>((i * 37) % 1024);
    Image<uint16_t> ten = img, twelve = img;
    ChromaAtChromaGreenFirst10(ten.p.data(), 8, 8, 0, 2);
    EXPECT_EQ(ten.at(2, 7, 2), (img.at(1, 7, 2) + img.at(3, 7, 2)) >> 1);
    ChromaAtChromaGreenFirst12(twelve.p.data(), 8, 8, 0, 2);
    EXPECT_EQ(twelve.at(2, 7, 2), img.at(2, 6, 2));
    Image<uint8_t> eight = numbered8();
    const uint8_t left = eight.at(2, 6, 2);
    ChromaAtChromaGreenFirst8(eight.p.data(), 8, 8, 0, 2);
    EXPECT_EQ(eight.at(2, 7, 2), left);
}

TEST(GreenDenoise, WorkedExampleAndKeptSamples) {
    // Centre 203, diagonals 212, 150, 150, 150: weights 1, 0, 0, 0, so
    // S = 1024 and Wt = 5.
    Mosaic<uint8_t> cf(6, 6, 150), gf(6, 6, 150);
    cf.at(1, 2) = 203;
    cf.at(0, 1) = 212;
    gf.at(2, 2) = 203;
    gf.at(1, 1) = 212;
    Mosaic<uint8_t> cfWork = cf, gfWork = gf;
    GreenDenoiseColorFirst8(cfWork.s.data(), cf.s.data(), 6, 6);
    GreenDenoiseGreenFirst8(gfWork.s.data(), gf.s.data(), 6, 6);
    EXPECT_EQ(cfWork.at(1, 2), 205);  // reciprocal: (1024 x 205) >> 10
    EXPECT_EQ(gfWork.at(2, 2), 204);  // exact: floor(1024 / 5)

    // Four diagonals 12 or more away: Wt 4, the sample keeps its value.
    Mosaic<uint8_t> lone(6, 6, 100);
    lone.at(2, 2) = 130;
    Mosaic<uint8_t> work = lone;
    GreenDenoiseGreenFirst8(work.s.data(), lone.s.data(), 6, 6);
    EXPECT_EQ(work.at(2, 2), 130);

    // CopyDenoise8: the outer rows and columns and every red and blue
    // sample are plain copies; an unknown phase only copies.
    Mosaic<uint8_t> src(8, 6, 0);
    for (size_t i = 0; i < src.s.size(); ++i) src.s[i] = static_cast<uint8_t>((i * 29) % 256);
    Mosaic<uint8_t> out(8, 6, 0);
    CopyDenoiseOf<8>(out.s.data(), src.s.data(), 8, 6, 2);
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inner = y > 0 && y < 5 && x > 0 && x < 7, green = (x + y) % 2 == 0;
            if (!inner || !green) {
                EXPECT_EQ(out.at(y, x), src.at(y, x)) << y << "," << x;
            }
        }
    }
    CopyDenoiseOf<8>(out.s.data(), src.s.data(), 8, 6, 1);
    EXPECT_EQ(out.s, src.s);
}

template <class T>
void ExpectFlat(void (*demosaic)(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t), int v) {
    for (uint32_t phase : {0u, 2u, 3u}) {
        Mosaic<T> m(10, 8, static_cast<T>(v));
        Image<T> out(10, 8, 0);
        demosaic(out.p.data(), m.s.data(), 10, 8, 0, phase);
        for (T s : out.p) ASSERT_EQ(s, v) << "phase " << phase;
    }
}

TEST(DemosaicDirected, FlatMosaicGivesFlatImage) {
    ExpectFlat<uint8_t>(DemosaicOf<8>, 77);
    ExpectFlat<uint16_t>(DemosaicOf<10>, 1000);
    ExpectFlat<uint16_t>(DemosaicOf<12>, 4095);
}

TEST(DemosaicDirected, UnknownPhaseDoesNothing) {
    Mosaic<uint8_t> m(6, 6, 9);
    Image<uint8_t> out(6, 6, 5);
    DemosaicOf<8>(out.p.data(), m.s.data(), 6, 6, 0, 1);
    for (uint8_t s : out.p) ASSERT_EQ(s, 5);
}

}  // namespace
}  // namespace kiv::colour
