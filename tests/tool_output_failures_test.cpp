// `kiv convert` when its output cannot take the frames: a file-size limit,
// a full disk, a read-only file system, an output that is the input. Each
// ends with status 5 and one line naming the cause, and what was written
// before holds whole frames only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "kiv.h"
#include "tool_support.h"

namespace kiv::test {
namespace {

namespace fs = std::filesystem;

// Makes the tool fail on its output and checks the status, the message and, for convert, what
// stays on disk. Recording writes the input; each test then sets up one obstacle: an output that
// leads back to the input, a limit on file size, or a tmpfs that is too small or read-only. The
// two mount tests run a shell script in a mount namespace, which leaves statuses and messages as
// files in dir to be read afterwards. Where nothing can be mounted, they skip.
class ToolOutputFailures : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    }
    // frames 8-bit frames of width x height in dir/name.
    std::string Recording(const std::string& name, uint32_t width, uint32_t height, uint32_t frames) const {
        const std::string path = dir.File(name);
        WriteSamples(path, Pattern8(width, height, frames));
        return path;
    }
    TempDir dir;
};

TEST_F(ToolOutputFailures, OutputThatIsTheInputIsRefusedBeforeOpening) {
    const std::string in = Recording("f0000.raw", 64, 48, 3);
    const std::vector<uint8_t> before = ReadFileBytes(in);
    // Links where the file system has them.
    std::error_code hardLink, symlink;
    fs::create_hard_link(in, dir.File("link.mraw"), hardLink);
    fs::create_symlink(in, dir.File("symlink.tif"), symlink);
    struct Case {
        const char* name;
        std::string out;
        bool made;
    };
    const Case cases[] = {
        {"the same name", in + " --to tif", true},
        {"a hard link", dir.File("link.mraw"), !hardLink},
        {"a symbolic link", dir.File("symlink.tif"), !symlink},
        {"a numbered name", Quote(dir.File("f%04d.raw")) + " --frames 0:2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.made) continue;
        WriteSamples(in, before);  // the same file, so the links still lead to it
        const ToolRun r = RunTool("convert " + in + " " + c.out + " -W 64 -H 48", dir);
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(in), before);
    }
}

// A close that fails (the last write-back of the data) ends with status 5
// and names the file, for every writer whose close reports: MRAW, TIFF,
// and each numbered file's save.
// The system's cause of a failed open, as the library records it, rather
// than a guess from the file system after the fact: an MRAW file that a
// writer of another process holds, and a path through a file.
TEST_F(ToolOutputFailures, CauseOfAFailedOpenIsTheSystems) {
    EnsureInit();
    const std::string in = Recording("in.mraw", 64, 48, 3), held = dir.File("held.mraw");
    const KIV_ImageDesc desc{64, 48, 64, 8, KIV_COLOR_MONO};
    KIV_MRAWHandle writer{};
    uint32_t result = 0;
    ASSERT_TRUE(KIV_MRAWFileSaveOpenWithW(&writer, Wide(held).c_str(), &desc, 0, &result)) << result;
    struct Case {
        std::string out;
        const char* cause;
    };
    const Case cases[] = {
        {held, "has it open"},
        {in + "/o.tif", "not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const ToolRun r = RunTool("convert " + in + " " + c.out + " -W 64 -H 48", dir);
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    ASSERT_TRUE(KIV_MRAWFileSaveCloseWith(&writer, &result)) << result;
}

TEST_F(ToolOutputFailures, FailedCloseEndsWithStatus5) {
#if !defined(KIV_CLOSE_FAILS)
    GTEST_SKIP() << "the preloaded close is not built for this build";
#else
    const std::string in = Recording("in.mraw", 64, 48, 3);
    for (const char* out : {"close-fails.mraw", "close-fails.tif", "close-fails%04d.raw", "close-fails%04d.bmp"}) {
        SCOPED_TRACE(out);
        const ToolRun r = RunTool("convert " + in + " " + Quote(dir.File(out)) + " -W 64 -H 48", dir);
        // The same run without the failing close succeeds.
        ASSERT_EQ(r.status, 0) << r.err;
        const ToolRun failed =
            RunTool("convert " + in + " " + Quote(dir.File(out)) + " -W 64 -H 48", dir, std::string("LD_PRELOAD=") + KIV_CLOSE_FAILS);
        EXPECT_EQ(failed.status, 5) << failed.err;
        EXPECT_NE(failed.err.find("close-fails"), std::string::npos) << failed.err;
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
    }
#endif
}

#if !defined(_WIN32)
TEST_F(ToolOutputFailures, FileSizeLimitEndsTheOutputAfterTheLastWholeFrame) {
#if defined(KIV_TEST_TSAN)
    GTEST_SKIP() << "the thread sanitizer's runtime fails under a file-size limit";
#endif
    constexpr uint64_t kFrame = 64 * 48;
    const std::string in = Recording("in.mraw", 64, 48, 40);
    for (const char* ext : {"mraw", "tif", "avi"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.File(std::string("out.") + ext);
        // Past the AVI headers, which take 34 kB before the first frame.
        constexpr uint64_t kLimit = 100000;
        const ToolRun r = RunToolWithLimit("convert " + in + " " + out + " -W 64 -H 48", RLIMIT_FSIZE, kLimit, dir);
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("file-size limit"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        std::string log;
        if (std::string(ext) == "mraw") {
            EXPECT_EQ(fs::file_size(out), kLimit / kFrame * kFrame);
        } else if (std::string(ext) == "tif") {
            std::string pages;
            EXPECT_EQ(RunCommand("tiffinfo " + out + " >/dev/null 2>&1"), 0);
            RunCommand("tiffinfo " + out + " 2>/dev/null | grep -c 'Image Width'", &pages);
            EXPECT_GE(std::stoi(pages), 5);
        } else {
            std::string frames;
            EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                                     out + " 2>&1",
                                 &frames),
                      0)
                << frames;
            EXPECT_GE(std::atoi(frames.c_str()), 5) << frames;
        }
    }
}

// The output counts its pages and frames from 1, --frames and numbered
// names count input frames from 0: a failed write names both.
TEST_F(ToolOutputFailures, FailedWriteNamesTheOutputsFrameAndTheInputs) {
#if defined(KIV_TEST_TSAN)
    GTEST_SKIP() << "the thread sanitizer's runtime fails under a file-size limit";
#endif
    constexpr uint64_t kFrame = 64 * 48;
    const std::string in = Recording("in.mraw", 64, 48, 80);
    for (const char* ext : {"mraw", "tif", "avi"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.File(std::string("range.") + ext);
        const ToolRun r = RunToolWithLimit("convert " + in + " " + out + " -W 64 -H 48 --frames 10: --step 2", RLIMIT_FSIZE, 100000, dir);
        EXPECT_EQ(r.status, 5) << r.err;
        unsigned outputFrame = 0, inputFrame = 0;
        const size_t at = r.err.find(std::string(ext) == "tif" ? "cannot write page " : "cannot write output frame ");
        ASSERT_NE(at, std::string::npos) << r.err;
        ASSERT_EQ(std::sscanf(r.err.c_str() + r.err.find_first_of("0123456789", at), "%u (input frame %u)", &outputFrame, &inputFrame), 2)
            << r.err;
        EXPECT_GT(outputFrame, 5u) << r.err;
        EXPECT_EQ(inputFrame, 10 + 2 * (outputFrame - 1)) << r.err;
        if (std::string(ext) == "mraw") {
            EXPECT_EQ(outputFrame, 100000 / kFrame + 1) << r.err;
        }
    }
}

TEST_F(ToolOutputFailures, FullDiskKeepsTheWholeFramesAndSaysHowMuchIsFree) {
    // 256 x 256 frames on a file system of 200 kB: a BMP file of 66614
    // bytes takes 17 pages, a RAW file or an MRAW frame 16.
    const std::string in = Recording("in.mraw", 256, 256, 6);
    struct Case {
        const char* out;
        std::vector<std::pair<std::string, uint64_t>> kept;  // name, size
    };
    // 200 kB is 50 pages of 4096 bytes. Two BMP files take 34 and a third would need 51; three RAW
    // files take 48 and a fourth would need 64. The lists are exact, so a half-written next file
    // left behind fails the comparison.
    const Case cases[] = {
        {"f%04d.bmp", {{"f0000.bmp", 66614}, {"f0001.bmp", 66614}}},
        {"f%04d.raw", {{"f0000.raw", 65536}, {"f0001.raw", 65536}, {"f0002.raw", 65536}}},
        {"o.mraw", {{"o.mraw", 3 * 65536}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string mnt = dir.File("mnt"), copy = dir.File("copy");
        // Files copied out by the previous case would otherwise be counted in this one.
        fs::remove_all(copy);
        fs::create_directories(mnt);
        fs::create_directories(copy);
        // The bare exit passes on mount's failure status before anything is converted. The first
        // echo must directly follow the conversion, because cp would replace its status. Messages
        // go to dir, not to the full disk, and cp saves the results because the mount is not
        // visible outside the script's namespace.
        const std::string script = "mount -t tmpfs -o size=200k tmpfs " + mnt + " || exit\n" + KIV_TOOL + " convert " + in + " " +
                                   Quote(mnt + "/" + c.out) + " -W 256 -H 256 2>" + dir.File("err") + "\necho $? >" +
                                   dir.File("status") + "\ncp " + mnt + "/* " + copy + "/\n";
        if (!RunInMountNamespace(script, dir)) GTEST_SKIP() << "no file system can be mounted here";
        EXPECT_EQ(ReadText(dir.File("status")), "5\n");
        const std::string err = ReadText(dir.File("err"));
        EXPECT_NE(err.find("disk is full"), std::string::npos) << err;
        EXPECT_NE(err.find("free"), std::string::npos) << err;
        std::vector<std::pair<std::string, uint64_t>> files;
        for (const auto& e : fs::directory_iterator(copy)) files.emplace_back(e.path().filename().string(), e.file_size());
        // directory_iterator promises no order, while the expected lists are sorted by name.
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.kept);
    }
}

TEST_F(ToolOutputFailures, ReadOnlyFileSystemIsNamed) {
    const std::string in = Recording("in.mraw", 64, 48, 2);
    const std::string mnt = dir.File("mnt");
    fs::create_directories(mnt);
    // Both commands run under one mount and keep separate status and error files; the loop below
    // finds them by the command's name.
    const std::string script = "mount -t tmpfs -o ro tmpfs " + mnt + " || exit\n" + KIV_TOOL + " convert " + in + " " + mnt +
                               "/o.tif -W 64 -H 48 2>" + dir.File("convert.err") + "\necho $? >" + dir.File("convert.status") +
                               "\n" + KIV_TOOL + " demo --out " + mnt + " >/dev/null 2>" + dir.File("demo.err") + "\necho $? >" +
                               dir.File("demo.status") + "\n";
    if (!RunInMountNamespace(script, dir)) GTEST_SKIP() << "no file system can be mounted here";
    for (const char* run : {"convert", "demo"}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(ReadText(dir.File(std::string(run) + ".status")), "5\n");
        const std::string err = ReadText(dir.File(std::string(run) + ".err"));
        EXPECT_NE(err.find("read-only file system"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}
#endif

}  // namespace
}  // namespace kiv::test
