// Defect pixel revision: neighbour sets of monochrome and colour heads,
// flip, the insideness rules, and the hash lookup against its plain twin.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kiv.h"
#include "recording/defect_revision.h"

namespace {

// A recording's records for a frame of width x height with the given list.
struct Recording {
    KIV_Tavrix2Header header{};
    KIV_Tavrix2Info info{};
    Recording(uint32_t width, uint32_t height, const std::vector<uint32_t>& defects, bool colour1 = false,
              bool colour2 = false, bool twoHeads = false) {
        header.desc.width = width;
        header.desc.height = height;
        header.format1 = 1;
        header.colour1 = colour1 ? 1 : 0;
        header.format2 = 1;
        header.colour2 = colour2 ? 1 : 0;
        for (uint32_t d : defects) header.defects[header.defectCount++] = d;
        header.defectFlag = header.defectCount != 0;
        info.header = &header;
        info.desc = header.desc;
        info.twoHeads = twoHeads ? 1 : 0;
    }
};

constexpr uint32_t At(uint32_t x, uint32_t y) { return x << 16 | y; }

struct Frame {
    uint32_t width;
    std::vector<uint8_t> px;
    Frame(uint32_t w, uint32_t h, uint8_t fill = 0) : width(w), px(size_t{w} * h, fill) {}
    uint8_t& operator()(uint32_t x, uint32_t r) { return px[size_t{r} * width + x]; }
};

TEST(DefectRevision, MonochromeUsesTheFourDirectNeighbours) {
    Frame f(10, 10, 200);
    f(4, 5) = 10, f(6, 5) = 20, f(5, 4) = 30, f(5, 6) = 40;
    Recording rec(10, 10, {At(5, 5)});
    EXPECT_EQ(KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 0, &rec.info), 1);
    EXPECT_EQ(f(5, 5), 25);

    // The left neighbour listed too: it is left out of the mean, and is
    // repaired from its own usable neighbours (3,5), (4,4), (4,6) = 200.
    Frame g(10, 10, 200);
    g(4, 5) = 10, g(6, 5) = 20, g(5, 4) = 30, g(5, 6) = 40;
    Recording both(10, 10, {At(5, 5), At(4, 5)});
    KIV_Fil_TRX2_PixelDefRevision(g.px.data(), 0, &both.info);
    EXPECT_EQ(g(5, 5), 30);
    EXPECT_EQ(g(4, 5), 200);
}

TEST(DefectRevision, CornersAndEdgesUseOnlyInsideNeighbours) {
    Frame f(6, 4, 0);
    f(1, 0) = 40, f(0, 1) = 60;         // around (0, 0)
    f(4, 3) = 90, f(5, 2) = 30;         // around (5, 3)
    Recording rec(6, 4, {At(0, 0), At(5, 3)});
    KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 0, &rec.info);
    EXPECT_EQ(f(0, 0), 50);
    EXPECT_EQ(f(5, 3), 60);

    // All usable neighbours listed: the pixel keeps its value.
    Frame g(3, 3, 7);
    g(1, 1) = 99;
    Recording all(3, 3, {At(1, 1), At(0, 1), At(2, 1), At(1, 0), At(1, 2)});
    KIV_Fil_TRX2_PixelDefRevision(g.px.data(), 0, &all.info);
    EXPECT_EQ(g(1, 1), 99);
}

TEST(DefectRevision, ColourHeadsUseSameColourNeighbours) {
    struct Case {
        const char* what;
        uint32_t flip;
        uint32_t x, y;        // the entry
        uint32_t cx, cr;      // its frame position
        std::vector<std::pair<uint32_t, uint32_t>> set;
    };
    const Case cases[] = {
        {"c 0, diagonal", 0, 4, 4, 4, 4, {{3, 3}, {5, 3}, {3, 5}, {5, 5}}},
        {"c 1, distance 2", 0, 5, 4, 5, 4, {{3, 4}, {7, 4}, {5, 2}, {5, 6}}},
        {"flip, c 10, diagonal", 1, 4, 4, 4, 5, {{3, 4}, {5, 4}, {3, 6}, {5, 6}}},
        {"flip, c 11, distance 2", 1, 5, 4, 5, 5, {{3, 5}, {7, 5}, {5, 3}, {5, 7}}},
    };
    for (const Case& c : cases) {
        Frame f(10, 10, 255);
        uint32_t sum = 0;
        for (size_t i = 0; i < c.set.size(); ++i) {
            const auto v = static_cast<uint8_t>(10 * (i + 1) + 1);
            f(c.set[i].first, c.set[i].second) = v;
            sum += v;
        }
        Recording rec(10, 10, {At(c.x, c.y)}, true);
        KIV_Fil_TRX2_PixelDefRevision(f.px.data(), c.flip, &rec.info);
        EXPECT_EQ(f(c.cx, c.cr), sum / 4) << c.what;
    }

    // With flip a neighbour is looked up at its own map row: listing map
    // (3, 5), frame row 4, removes the neighbour at frame (3, 4).
    Frame f(10, 10, 255);
    f(3, 4) = 11, f(5, 4) = 21, f(3, 6) = 31, f(5, 6) = 41;
    Recording rec(10, 10, {At(4, 4), At(3, 5)}, true);
    KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 1, &rec.info);
    EXPECT_EQ(f(4, 5), (21 + 31 + 41) / 3);
}

TEST(DefectRevision, HeadIsChosenByColumn) {
    // width 1024, two heads: head 1 colour, head 2 monochrome. x = 512 is
    // still head 1 (diagonal set), x = 600 head 2 (direct set).
    Frame f(1024, 8, 0);
    f(511, 3) = 40, f(513, 3) = 40, f(511, 5) = 40, f(513, 5) = 40;  // diagonal of (512, 4)
    f(599, 4) = 80, f(601, 4) = 80, f(600, 3) = 80, f(600, 5) = 80;  // direct of (600, 4)
    Recording rec(1024, 8, {At(512, 4), At(600, 4)}, true, false, true);
    KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 0, &rec.info);
    EXPECT_EQ(f(512, 4), 40);
    EXPECT_EQ(f(600, 4), 80);
}

TEST(DefectRevision, LeavesTheFrameAloneWithoutDefectsOrRecords) {
    Frame f(8, 8, 3);
    f(2, 2) = 100;
    const std::vector<uint8_t> before = f.px;
    Recording rec(8, 8, {At(2, 2)});
    rec.header.defectFlag = 0;
    EXPECT_EQ(KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 0, &rec.info), 1);
    EXPECT_EQ(f.px, before);
    rec.header.defectFlag = 1;
    EXPECT_EQ(KIV_Fil_TRX2_PixelDefRevision(nullptr, 0, &rec.info), 1);
    EXPECT_EQ(KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 0, nullptr), 1);
    rec.info.header = nullptr;
    EXPECT_EQ(KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 0, &rec.info), 1);
    EXPECT_EQ(f.px, before);

    // Entries outside the frame are skipped; a count past the list's size
    // reads no further than the list.
    Recording out(8, 8, {At(8, 2), At(2, 8)});
    out.header.defectCount = 0xFFFF;
    out.header.defectFlag = 1;
    KIV_Fil_TRX2_PixelDefRevision(f.px.data(), 1, &out.info);
    EXPECT_EQ(f.px, before);
}

TEST(DefectRevision, HashLookupMatchesTheListScan) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const uint32_t width = 1 + rng() % 300;
        const uint32_t height = 1 + rng() % 200;
        std::vector<uint32_t> list;
        const uint32_t count = round == 0 ? 1024 : rng() % 1025;
        for (uint32_t i = 0; i < count; ++i) list.push_back(At(rng() % (width + 3), rng() % (height + 3)));
        Recording rec(width, height, list, rng() & 1, rng() & 1, rng() & 1);
        std::vector<uint8_t> a(size_t{width} * height);
        for (auto& p : a) p = static_cast<uint8_t>(rng());
        std::vector<uint8_t> b = a;
        const uint32_t flip = rng() & 1;
        kiv::recording::ReviseDefects(a.data(), flip, rec.info);
        kiv::recording::ReviseDefectsPlain(b.data(), flip, rec.info);
        ASSERT_EQ(a, b) << "round " << round;
    }
}

}  // namespace
