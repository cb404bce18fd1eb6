// `kiv demo` runs every step and writes files that other readers open; the
// showcase step's files are checked here with PIL, libtiff and ffprobe.
#include <gtest/gtest.h>

#include "tool_support.h"

namespace kiv::test {
namespace {

TEST(ToolDemo, RunsAndWritesTheShowcaseFiles) {
    if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    TempDir dir;
    const std::string out = dir.File("demo");
    const ToolRun r = RunTool("demo --out " + out, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" 0 failures"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Bayer mode 2"), std::string::npos) << r.out;  // the table
    // The last line names the recording to look at, with its geometry.
    EXPECT_NE(r.out.find("\n  kiv view " + out + "/showcase_bayer12.mraw -W 256 -H 192 -b 12 --bayer 1 --sensor 10\n"),
              std::string::npos)
        << r.out;

    std::string s;
    ASSERT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + out +
                             "/showcase_modes.bmp'); print(im.size, im.mode)\" 2>&1",
                         &s),
              0)
        << s;
    EXPECT_EQ(s, "(768, 192) RGB\n");
    s.clear();
    RunCommand("tiffinfo " + out + "/showcase_mode1_12bit.tif 2>/dev/null | grep -c 'Bits/Sample: 12'", &s);
    EXPECT_EQ(s, "24\n");
    s.clear();
    RunCommand("ffprobe -v error -count_frames -show_entries stream=nb_read_frames,width,height -of csv=p=0 " + out +
                   "/showcase_mode1.avi",
               &s);
    EXPECT_EQ(s, "256,192,240\n");
    EXPECT_EQ(ReadFileBytes(out + "/showcase_bayer12.mraw").size(), 240u * 256 * 192 * 3 / 2);
}

TEST(ToolDemo, OutputThatCannotBeADirectoryEndsWithStatus5) {
    if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    TempDir dir;
    WriteBytes(dir.File("file"), "x", 1);
    // The parent of the wanted directory is the plain file written above, so nothing can be
    // created below it.
    const ToolRun r = RunTool("demo --out " + dir.File("file/demo"), dir);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("not a directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kiv::test
