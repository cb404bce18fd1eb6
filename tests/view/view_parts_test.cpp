// The parts of the server that are rules of their own: the gate that bounds
// the cost of requests, the display mapping and the names of exports.
#include <gtest/gtest.h>

#include <filesystem>

#include "display.h"
#include "export_job.h"
#include "gate.h"
#include "support/test_files.h"

namespace kiv::test {
namespace {

using namespace tool::view;

// Two may work and none may wait, so a third entry is refused at once. Each entry holds its place
// until it is destroyed, and two held together must not share buffers.
TEST(ViewGate, BoundsWorkAndWaiting) {
    Gate gate(2, 0);
    auto a = gate.TryEnter();
    auto b = gate.TryEnter();
    ASSERT_TRUE(a && b);
    EXPECT_NE(&a->buffers(), &b->buffers());
    EXPECT_FALSE(gate.TryEnter());  // none may wait
    a.reset();
    EXPECT_TRUE(gate.TryEnter());
}

TEST(ViewDisplay, DefaultIsTheShiftAndTheMappingClamps) {
    // Every code of each depth is tried; at 12 bits the top one is 4095 >> 4 = 255.
    for (uint32_t bits : {8u, 10u, 12u, 16u}) {
        const Display d;
        for (uint32_t v = 0; v < (1u << bits); ++v) ASSERT_EQ(ShownValue(v, bits, d), v >> (bits - 8)) << bits << " " << v;
    }
    // 100 to 355 spans 256 codes, so each input step is one output step: 101 shows as 1. Values
    // outside clamp to 0 or 255.
    Display d;
    d.black = 100;
    d.white = 355;
    EXPECT_EQ(ShownValue(0, 12, d), 0);
    EXPECT_EQ(ShownValue(100, 12, d), 0);
    EXPECT_EQ(ShownValue(101, 12, d), 1);
    EXPECT_EQ(ShownValue(355, 12, d), 255);
    EXPECT_EQ(ShownValue(4095, 12, d), 255);
    d.gamma = 2;
    EXPECT_EQ(ShownValue(100 + 64, 12, d), 128);  // sqrt(1/4) of 256
}

TEST(ViewExportNames, StemsHoldNoPathAndNamesAreNeverReused) {
    struct Case {
        const char* input;
        const char* stem;
    };
    // Only the last extension goes, and leading dots are stripped; a name with nothing left
    // becomes "recording". Replacement works per byte, so each two-byte UTF-8 letter yields two
    // underscores.
    const Case cases[] = {{"rec.mraw", "rec"}, {"a b.c.raw", "a_b.c"}, {"..hidden.mraw", "hidden"}, {"..", "recording"},
                          {"x\\..\\y.raw", "x_.._y"}, {"\xc3\xa9t\xc3\xa9.mraw", "__t__"}, {"", "recording"}};
    for (const Case& c : cases) {
        const std::string s = ExportStem(c.input);
        EXPECT_EQ(s, c.stem) << c.input;
        EXPECT_EQ(s.find('/'), std::string::npos);
    }
    TempDir dir;
    EXPECT_EQ(ReserveExportName(dir.path(), "rec.mraw", 10, 19, ".tif", false), "rec_10-19.tif");
    EXPECT_EQ(ReserveExportName(dir.path(), "rec.mraw", 10, 19, ".tif", false), "rec_10-19-2.tif");
    // With true the name has no extension and is a directory's, so the .tif names reserved above
    // do not push it to "-2".
    EXPECT_EQ(ReserveExportName(dir.path(), "rec.mraw", 10, 19, ".bmp", true), "rec_10-19");
    EXPECT_EQ(ReserveExportName(dir.path(), "rec.mraw", 10, 19, ".bmp", true), "rec_10-19-2");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("rec_10-19-2")));
}

}  // namespace
}  // namespace kiv::test
