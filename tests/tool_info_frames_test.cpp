// `kiv info` on headerless frame files: frame count, frame size and the
// bytes after the last whole frame, as text and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_support.h"

namespace kiv::test {
namespace {

class ToolInfoFrames : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    }
    TempDir dir;
};

TEST_F(ToolInfoFrames, CountsWholeFramesAndTrailingBytes) {
    struct Case {
        const char* geometry;
        size_t fileBytes;
        uint64_t frameBytes, frames, trailing;
        int status;
    };
    const Case cases[] = {
        {"-W 64 -H 48", 64 * 48 * 10, 3072, 10, 0, 0},
        {"-W 64 -H 48", 64 * 48 * 10 + 5, 3072, 10, 5, 4},           // ends inside a frame
        {"-W 3 -H 2 -b 10", 4 * 2 * 7, 8, 7, 0, 0},                   // 30 bits: rows of 4 bytes
        {"-W 5 -H 1 -b 36 --packing 12", 23 * 3, 23, 3, 0, 0},      // colour, 180 bits a row
        {"-W 64 -H 48 -b 12 --packing 16", 100, 6144, 0, 100, 4},    // less than one frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.geometry);
        const std::string path = dir.File("rec.mraw");
        const std::vector<uint8_t> bytes(c.fileBytes, 0x5A);
        WriteSamples(path, bytes);
        const ToolRun r = RunTool("info " + path + " " + c.geometry + " --json", dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["path"], path);
        EXPECT_EQ(j["frameBytes"], c.frameBytes);
        EXPECT_EQ(j["frames"], c.frames);
        EXPECT_EQ(j["trailingBytes"], c.trailing);
        EXPECT_EQ(j["fileBytes"], c.fileBytes);

        const ToolRun text = RunTool("info " + path + " " + c.geometry, dir);
        EXPECT_NE(text.out.find("frames          " + std::to_string(c.frames) + "\n"), std::string::npos) << text.out;
    }
}

TEST_F(ToolInfoFrames, MissingFileAndMissingGeometry) {
    ToolRun r = RunTool("info " + dir.File("none.mraw") + " -W 8 -H 8", dir);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("none.mraw: cannot be opened: no such file"), std::string::npos) << r.err;
    r = RunTool("info " + dir.File("none.mraw") + " -W 8 -H 8 -b 9", dir);
    EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
}  // namespace kiv::test
