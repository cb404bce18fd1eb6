// `kiv info` on a synthetic Tavrix2 recording: the text form names the
// series in recording order, the JSON form carries the whole record.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "support/tavrix2_builder.h"
#include "support/test_files.h"

namespace {

using kiv::test::Tavrix2File;
using kiv::test::Tavrix2Name;

// Writes synthetic Tavrix2 files, runs the tool on one of them and compares what it prints with
// the values that were put in. The first two tests describe the header with a chained builder,
// which WriteSeries turns into numbered files. Their text output is searched for phrases, and
// their JSON is parsed and compared field by field. The last test feeds files that cannot be shown
// and looks at status and message. Where the tool's path is empty, the tests skip before they
// write anything.
std::string Tool() { return KIV_TOOL; }

TEST(ToolInfo, ShowsATavrix2Recording) {
    if (Tool().empty()) GTEST_SKIP() << "the tool is not built";
    kiv::test::TempDir dir;
    Tavrix2File file;
    // LastFileIndex(1) makes file 1 the newest of 0, 1 and 2, so the recording starts at file 2
    // and wraps around: 2, 0, 1.
    file.Geometry(1024, 512).Heads(3, 1, 1, 1, 0).Gains(1, 300, 256, 200).LastFileIndex(1);
    // The low part of the first marker, 0x64, is 100, the base for the others: 150 - 100 = 50 and
    // 250 - 100 = 150.
    file.Defects(1, {{3, 4}}).Defects(2, {{10, 20}}).Markers({0x10000064, 150, 250});
    kiv::test::WriteSeries(dir.path(), {0, 1, 2}, file);
    const std::string path = Tavrix2Name(dir.path(), 1);

    std::string text;
    ASSERT_EQ(kiv::test::RunCommand(Tool() + " info '" + path + "'", &text), 0) << text;
    EXPECT_NE(text.find("1024 x 512"), std::string::npos) << text;
    EXPECT_NE(text.find("gains R 300 G 256 B 200"), std::string::npos) << text;
    // The searches below start here, because the opened file's own name may stand earlier in the
    // text and would spoil the order check.
    const size_t list = text.find("in recording order");
    ASSERT_NE(list, std::string::npos) << text;
    const size_t first = text.find("fil0002.dat", list), second = text.find("fil0000.dat", list),
                 third = text.find("fil0001.dat", list);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(text.find("relative to 100: 50 150"), std::string::npos) << text;
    EXPECT_NE(text.find("2 listed"), std::string::npos) << text;

    std::string out;
    ASSERT_EQ(kiv::test::RunCommand(Tool() + " info --json '" + path + "'", &out), 0) << out;
    const nlohmann::json j = nlohmann::json::parse(out);
    EXPECT_EQ(j["format"], "Tavrix2");
    EXPECT_EQ(j["info"]["twoHeads"], 1);
    EXPECT_EQ(j["header"]["files"], nlohmann::json({2, 0, 1}));
    EXPECT_EQ(j["fileNames"][0], Tavrix2Name(dir.path(), 2));
    EXPECT_EQ(j["header"]["magic"], 0x4C4C4554u);
    EXPECT_EQ(j["header"]["word1540"], 2) << "the header of the oldest file";
    EXPECT_EQ(j["header"]["markerBase"], 100);
    EXPECT_EQ(j["header"]["markers"], nlohmann::json({50, 150}));
    // Head 2's defect at x 10 is reported in whole-image coordinates: 512, half the width of 1024,
    // is added to give 522, while y stays 20.
    EXPECT_EQ(j["header"]["defects"][1]["x"], 522);
    EXPECT_EQ(j["header"]["defects"][1]["y"], 20);
    EXPECT_EQ(j["header"]["desc"]["lineBytes"], 1024);
}

// The header record lists at most 256 series files and 1024 defect pixels;
// where the files hold more, kiv info says so.
TEST(ToolInfo, SaysWhereTheRecordsListsAreCut) {
    if (Tool().empty()) GTEST_SKIP() << "the tool is not built";
    kiv::test::TempDir dir;
    kiv::test::MapPixels head1, head2;
    // Remainder and quotient together give each i its own pixel, here 500 with y 1 and 100 with y
    // 2. Repeated pixels would bring the marked total below 600 + 500 = 1100.
    for (uint32_t i = 0; i < 600; ++i) head1.emplace_back(1 + i % 500, 1 + i / 500);
    for (uint32_t i = 0; i < 500; ++i) head2.emplace_back(1 + i % 400, 3 + i / 400);
    Tavrix2File file;
    file.Geometry(1024, 512).Heads(3, 1, 1, 1, 0).Defects(1, head1).Defects(2, head2);
    std::vector<uint32_t> numbers(300);
    for (uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = i;
    kiv::test::WriteSeries(dir.path(), numbers, file);

    std::string text;
    ASSERT_EQ(kiv::test::RunCommand(Tool() + " info '" + Tavrix2Name(dir.path(), 7) + "'", &text), 0) << text;
    EXPECT_NE(text.find("the series has 300 files; the library lists only 256"), std::string::npos) << text;
    EXPECT_NE(text.find("the bitmaps mark 1100 defect pixels; the library lists and repairs only the first 1024"), std::string::npos)
        << text;

    std::string out;
    ASSERT_EQ(kiv::test::RunCommand(Tool() + " info --json '" + Tavrix2Name(dir.path(), 7) + "'", &out), 0) << out;
    const nlohmann::json j = nlohmann::json::parse(out);
    // The lists in the header stop at their capacity, while seriesFiles and defectsMarked keep the
    // full counts.
    EXPECT_EQ(j["header"]["fileCount"], 256);
    EXPECT_EQ(j["seriesFiles"], 300);
    EXPECT_EQ(j["header"]["defectCount"], 1024);
    EXPECT_EQ(j["defectsMarked"], 1100);
    EXPECT_EQ(j["notes"].size(), 2u);

    // Lists that hold everything carry no note.
    kiv::test::TempDir small;
    // Defects(2, {}) empties head 2's list in the same builder; the 600 pixels of head 1 stay and
    // fit under 1024.
    kiv::test::WriteSeries(small.path(), {0, 1}, file.Defects(2, {}));
    out.clear();
    ASSERT_EQ(kiv::test::RunCommand(Tool() + " info --json '" + Tavrix2Name(small.path(), 0) + "'", &out), 0) << out;
    const nlohmann::json k = nlohmann::json::parse(out);
    EXPECT_EQ(k["seriesFiles"], 2);
    EXPECT_EQ(k["defectsMarked"], 600);
    EXPECT_EQ(k["notes"], nlohmann::json::array());
}

TEST(ToolInfo, ReportsFilesItCannotShowWithTheirStatus) {
    if (Tool().empty()) GTEST_SKIP() << "the tool is not built";
    kiv::test::TempDir dir;
    Tavrix2File().U32(1536, 0).Write(dir.File("fil0000.dat"));  // no magic
    // This file exists and holds data, so only the geometry is lacking; that is a usage error with
    // status 2, not the 3 of the other cases.
    std::ofstream(dir.File("rec.mraw"), std::ios::binary) << std::string(6144, '\x07');
    struct Case {
        const char* name;
        std::string path;
        int status;
        const char* cause;
    };
    const Case cases[] = {
        {"missing", dir.File("missing.dat"), 3, "no such file"},
        {"not a Tavrix2 header", dir.File("fil0000.dat"), 3, "not a Tavrix2"},
        {"MRAW without geometry", dir.File("rec.mraw"), 2, "--width and --height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(kiv::test::RunCommand(Tool() + " info '" + c.path + "' 2>&1", &out), c.status) << out;
        EXPECT_NE(out.find(c.path), std::string::npos) << out;
        EXPECT_NE(out.find(c.cause), std::string::npos) << out;
    }
}

}  // namespace
