// `kiv info` on headerless frame files: frame count, frame size and the
// bytes after the last whole frame, as text and as JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "kiv.h"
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

// An MRAW file written with a frame limit is as long as the limit until its
// writer closes it: after a crash its unwritten frames read as zeros, and
// `kiv info` says so. Frames of zeros followed by others are frames.
TEST_F(ToolInfoFrames, NotesTheFramesOfZerosAtTheEndOfAPreSizedFile) {
    EnsureInit();
    constexpr uint32_t W = 64, H = 48;
    const std::string path = dir.File("crashed.mraw");
    const KIV_ImageDesc desc{W, H, W, 8, KIV_COLOR_MONO};
    KIV_MRAWHandle writer{};
    uint32_t result = 0;
    ASSERT_TRUE(KIV_MRAWFileSaveOpenWithW(&writer, Wide(path).c_str(), &desc, 10, &result)) << result;
    std::vector<uint8_t> frame = Pattern8(W, H, 1);
    frame[0] = 1;
    std::vector<uint8_t> black(W * H, 0);
    for (const uint8_t* f : {frame.data(), black.data(), frame.data()}) ASSERT_TRUE(KIV_MRAWFileSaveWith(&writer, f, &result)) << result;
    // The writer is still open, as after a crash of its application (on
    // Windows no other program can read a file its writer holds).
#if !defined(_WIN32)
    const ToolRun held = RunTool("info " + path + " -W 64 -H 48 --json", dir);
    EXPECT_EQ(held.status, 0) << held.err;
    const auto whileHeld = nlohmann::json::parse(held.out);
    EXPECT_EQ(whileHeld["frames"], 10);
    EXPECT_EQ(whileHeld["trailingZeroFrames"], 7);
#endif
    ASSERT_TRUE(KIV_MRAWFileSaveCloseWith(&writer, &result)) << result;

    // Closed, the file holds its three frames, the black one among them.
    const ToolRun closed = RunTool("info " + path + " -W 64 -H 48 --json", dir);
    const auto after = nlohmann::json::parse(closed.out);
    EXPECT_EQ(after["frames"], 3);
    EXPECT_EQ(after["trailingZeroFrames"], 0);
    EXPECT_FALSE(after.contains("notes"));

    // The length a crash leaves: the limit of 10 frames.
    std::filesystem::resize_file(std::filesystem::path(std::u8string(path.begin(), path.end())), 10 * W * H);
    const ToolRun j = RunTool("info " + path + " -W 64 -H 48 --json", dir);
    const ToolRun text = RunTool("info " + path + " -W 64 -H 48", dir);
    EXPECT_EQ(j.status, 0) << j.err;
    const auto info = nlohmann::json::parse(j.out);
    EXPECT_EQ(info["frames"], 10);
    EXPECT_EQ(info["trailingZeroFrames"], 7);
    ASSERT_TRUE(info.contains("notes"));
    EXPECT_NE(info["notes"][0].get<std::string>().find("last 7 frames"), std::string::npos) << info["notes"];
    EXPECT_NE(text.out.find("never closed"), std::string::npos) << text.out;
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
