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

// Every edge and corner of colour heads: only same-colour neighbours inside
// the frame count. The frame holds 10 * row + column at each site, so each
// expected value below is the mean of the sites the rule names, worked out
// by hand; each entry is revised alone in a fresh frame.
TEST(DefectRevision, ColourHeadsAtTheFrameEdges) {
    struct Case {
        const char* what;
        uint32_t x, r;       // frame position of the defect
        uint32_t expected;   // the mean of the sites named
    };
    struct Layout {
        const char* what;
        uint32_t width, height, flip;
        bool colour1, colour2, twoHeads;
        std::vector<Case> cases;
    };
    const Layout layouts[] = {
        {"one colour head, 8 x 6", 8, 6, 0, true, false, false,
         {
             {"(0,0) c 0: (1,1)", 0, 0, 11},
             {"(7,0) c 1: (5,0) (7,2)", 7, 0, (5 + 27) / 2},
             {"(0,5) c 10: (2,5) (0,3)", 0, 5, (52 + 30) / 2},
             {"(7,5) c 11: (6,4)", 7, 5, 46},
             {"(4,0) c 0: (3,1) (5,1)", 4, 0, (13 + 15) / 2},
             {"(3,0) c 1: (1,0) (5,0) (3,2)", 3, 0, (1 + 5 + 23) / 3},
             {"(1,0) c 1: x 1 has no left step of 2: (3,0) (1,2)", 1, 0, (3 + 21) / 2},
             {"(6,0) c 0: (5,1) (7,1)", 6, 0, (15 + 17) / 2},
             {"(0,2) c 0: (1,1) (1,3)", 0, 2, (11 + 31) / 2},
             {"(0,3) c 10: (2,3) (0,1) (0,5)", 0, 3, (32 + 10 + 50) / 3},
             {"(7,2) c 1: (5,2) (7,0) (7,4)", 7, 2, (25 + 7 + 47) / 3},
             {"(7,1) c 11: (6,0) (6,2)", 7, 1, (6 + 26) / 2},
             {"(2,5) c 10: (0,5) (4,5) (2,3)", 2, 5, (50 + 54 + 32) / 3},
             {"(3,5) c 11: (2,4) (4,4)", 3, 5, (42 + 44) / 2},
             {"(6,5) c 10: x 6 has no right step of 2: (4,5) (6,3)", 6, 5, (54 + 36) / 2},
             {"(6,1) c 10: no right or up step of 2: (4,1) (6,3)", 6, 1, (14 + 36) / 2},
             {"(1,1) c 11 next to the corner: all four diagonals", 1, 1, (0 + 2 + 20 + 22) / 4},
         }},
        // With flip the diagonal set goes to c 1 and 10; the entries below
        // are listed at map row height - 1 - r.
        {"one colour head, 8 x 5, flip", 8, 5, 1, true, false, false,
         {
             {"(0,0) c 0: (2,0) (0,2)", 0, 0, (2 + 20) / 2},
             {"(7,0) c 1: (6,1)", 7, 0, 16},
             {"(0,4) c 0: (2,4) (0,2)", 0, 4, (42 + 20) / 2},
             {"(7,4) c 1: (6,3)", 7, 4, 36},
             {"(0,1) c 10: (1,0) (1,2)", 0, 1, (1 + 21) / 2},
             {"(7,3) c 11: r 3 has no down step of 2: (5,3) (7,1)", 7, 3, (35 + 17) / 2},
             {"(4,4) c 0: (2,4) (6,4) (4,2)", 4, 4, (42 + 46 + 24) / 3},
             {"(5,0) c 1: (4,1) (6,1)", 5, 0, (14 + 16) / 2},
         }},
        // Two heads of 8 columns each: x > 8 is head 2.
        {"head 2 colour, head 1 monochrome, 16 x 4", 16, 4, 0, false, true, true,
         {
             {"(15,3) c 11: (14,2)", 15, 3, 34},
             {"(15,0) c 1: (13,0) (15,2)", 15, 0, (13 + 35) / 2},
             {"(9,0) c 1, head 2's first column: (7,0) (11,0) (9,2)", 9, 0, (7 + 11 + 29) / 3},
             {"(0,3) monochrome: (1,3) (0,2)", 0, 3, (31 + 20) / 2},
         }},
        {"head 1 colour, head 2 monochrome, 16 x 4", 16, 4, 0, true, false, true,
         {
             {"(0,0) c 0: (1,1)", 0, 0, 11},
             {"(8,3) c 10, head 1's last column: (6,3) (10,3) (8,1)", 8, 3, (36 + 40 + 18) / 3},
             {"(15,3) monochrome: (14,3) (15,2)", 15, 3, (44 + 35) / 2},
         }},
    };
    for (const Layout& l : layouts) {
        for (const Case& c : l.cases) {
            Frame f(l.width, l.height);
            for (uint32_t r = 0; r < l.height; ++r) {
                for (uint32_t x = 0; x < l.width; ++x) f(x, r) = static_cast<uint8_t>(10 * r + x);
            }
            const uint32_t mapRow = l.flip != 0 ? l.height - 1 - c.r : c.r;
            Recording rec(l.width, l.height, {At(c.x, mapRow)}, l.colour1, l.colour2, l.twoHeads);
            KIV_Fil_TRX2_PixelDefRevision(f.px.data(), l.flip, &rec.info);
            EXPECT_EQ(uint32_t{f(c.x, c.r)}, c.expected) << l.what << ", " << c.what;
        }
    }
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
