// `kiv convert IN -`: the sequential outputs go to standard output (a pipe
// or a file); TIFF and AVI, which seek back, go only to a file; standard
// output that writing would harm is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tool_support.h"

namespace kiv::test {
namespace {

#if !defined(_WIN32)
// Sends conversions to standard output through real shell redirections and checks the bytes that
// arrive, or the refusal and what it leaves untouched. The fixture writes five frames of 32 x 16
// samples, 12 bits in 16-bit words, and Convert builds the matching command with "-" as the
// output. Its tail is shell text, so a test can append options, a pipe or a redirection. The
// commands go through RunCommand and not RunTool, because where standard output leads is the thing
// under test.
class ToolStdout : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
        WriteSamples(in_, Pattern16(32, 16, 5, 12));
    }
    std::string Convert(const std::string& tail) const {
        return std::string(KIV_TOOL) + " convert " + in_ + " - -W 32 -H 16 -b 12 --packing 16 " + tail;
    }
    TempDir dir;
    const std::string in_ = dir.File("in.mraw");
};

TEST_F(ToolStdout, SequentialOutputsGoThroughAPipeOrIntoAFile) {
    // The same conversion to a named file is what each must hold.
    struct Case {
        const char* name;
        const char* to;
        const char* direct;  // OUT and options of the named conversion
    };
    // The single quotes are for the shell, which joins them to the directory in front as one word.
    const Case cases[] = {
        {"mraw", "--to mraw --out-packing 12", "direct.mraw --out-packing 12"},
        {"one bmp frame", "--to bmp --frames 3", "'direct%04d.bmp' --frames 3"},
        {"one raw16 frame", "--to raw16 --frames 0", "'direct%04d.raw16' --frames 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunCommand(std::string(KIV_TOOL) + " convert " + in_ + " " + dir.path() + "/" + c.direct +
                             " -W 32 -H 16 -b 12 --packing 16"),
                  0);
        std::vector<uint8_t> expect;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            // The file is found by its prefix, whatever frame number the tool put in its name, and
            // removed so that the next case cannot pick it up.
            if (e.path().filename().string().rfind("direct", 0) == 0) {
                expect = ReadFileBytes(e.path().string());
                std::filesystem::remove(e.path());
            }
        }
        // Without this, two empty results would compare as equal.
        ASSERT_FALSE(expect.empty());
        // The status here is that of cat, so it is the comparison of bytes that judges the tool.
        EXPECT_EQ(RunCommand(Convert(c.to) + " | cat > " + dir.File("piped")), 0);
        EXPECT_EQ(ReadFileBytes(dir.File("piped")), expect);
        EXPECT_EQ(RunCommand(Convert(c.to) + " > " + dir.File("redirected")), 0);
        EXPECT_EQ(ReadFileBytes(dir.File("redirected")), expect);
    }
    // TIFF seeks back, so it goes to a file that standard output names, and
    // libtiff reads it.
    ASSERT_EQ(RunCommand(Convert("--to tif") + " > " + dir.File("o.tif")), 0);
    std::string pages;
    // tiffinfo prints the width once for each page, so the count of matching lines is the number
    // of pages, one per frame.
    RunCommand("tiffinfo " + dir.File("o.tif") + " 2>/dev/null | grep -c 'Image Width: 32'", &pages);
    EXPECT_EQ(pages, "5\n");
}

TEST_F(ToolStdout, WritersTakeDevNullAndFifos) {
    EXPECT_EQ(RunCommand(std::string(KIV_TOOL) + " convert " + in_ + " /dev/null --to mraw -W 32 -H 16 -b 12 --packing 16"), 0);
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(RunCommand("mkfifo " + fifo), 0);
    // Opening a FIFO for writing blocks until a reader has it open, so cat starts first, in the
    // background. The tool's status is saved before wait, which lets cat finish the copy and would
    // otherwise replace that status.
    EXPECT_EQ(RunCommand("cat " + fifo + " > " + dir.File("copy") + " & " + std::string(KIV_TOOL) + " convert " + in_ + " " + fifo +
                         " --to mraw -W 32 -H 16 -b 12 --packing 16; s=$?; wait; exit $s"),
              0);
    EXPECT_EQ(ReadFileBytes(dir.File("copy")), ReadFileBytes(in_));
}

TEST_F(ToolStdout, StandardOutputThatCannotTakeTheFramesIsRefused) {
    WriteBytes(dir.File("kept"), "kept", 4);
    struct Case {
        const char* name;
        std::string command;
        int status;
        const char* cause;
    };
    const Case cases[] = {
        {"tif into a pipe", Convert("--to tif") + " 2>" + dir.File("err") + " | cat >/dev/null", 5, "seek"},
        {"avi into a pipe", Convert("--to avi") + " 2>" + dir.File("err") + " | cat >/dev/null", 5, "seek"},
        {"several bmp frames", Convert("--to bmp") + " 2>" + dir.File("err") + " | cat >/dev/null", 2, "one bmp frame"},
        {"no kind", Convert("") + " 2>" + dir.File("err") + " | cat >/dev/null", 2, "--to"},
        {"appending to a file", Convert("--to mraw") + " 2>" + dir.File("err") + " >>" + dir.File("kept"), 5, "appends"},
        {"the input", Convert("--to mraw") + " 2>" + dir.File("err") + " 1<>" + in_, 5, "is the input"},
    };
    const std::vector<uint8_t> input = ReadFileBytes(in_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The status of the tool, not of the pipe's reader.
        EXPECT_EQ(RunCommand("bash -o pipefail -c " + Quote(c.command)), c.status);
        const std::string err = ReadText(dir.File("err"));
        EXPECT_NE(err.find(c.cause), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_EQ(ReadText(dir.File("kept")), "kept");
    EXPECT_EQ(ReadFileBytes(in_), input);
}
// A write to standard output that fails (a full device, a pipe whose
// reader has gone, a file past the file-size limit) ends with status 5 and
// one line that names the cause where the system shows it. Whatever
// standard output leads to stays: the tool removes no file by the name
// /dev/stdout, an alias for what the caller opened, and cuts nothing. The
// commands run where removing /dev/stdout would harm nothing: in a mount
// namespace whose /dev is a file system of its own.
TEST_F(ToolStdout, FailedWriteToStandardOutputEndsWithItsCauseAndRemovesNothing) {
#if defined(KIV_TEST_TSAN)
    GTEST_SKIP() << "the thread sanitizer's runtime fails under a file-size limit";
#endif
    struct Case {
        const char* name;
        std::string command;  // runs with its standard error in ERR
        const char* cause;
    };
    const std::string o = dir.File("o");
    const Case cases[] = {
        {"mraw into /dev/full", Convert("--to mraw") + " 2>ERR >/dev/full", "output frame 1 (input frame 0): the device of standard output is full"},
        {"raw into /dev/full", Convert("--to raw --frames 0") + " 2>ERR >/dev/full", "the device of standard output is full"},
        // The reader exits before the first frame is written.
        {"mraw into a closed pipe", "(sleep 0.3; " + Convert("--to mraw") + " 2>ERR; echo $? >STATUS) | true", "closed it"},
        {"raw16 into a closed pipe", "(sleep 0.3; " + Convert("--to raw16 --frames 1") + " 2>ERR; echo $? >STATUS) | true", "closed it"},
        {"mraw into a file past its limit", "prlimit --fsize=2500 " + Convert("--to mraw") + " 2>ERR >" + o + ".mraw",
         "file-size limit"},
        {"raw16 into a file past its limit", "prlimit --fsize=700 " + Convert("--to raw16 --frames 0") + " 2>ERR >" + o + ".raw16",
         "file-size limit"},
        {"raw into a file past its limit", "prlimit --fsize=300 " + Convert("--to raw --frames 0") + " 2>ERR >" + o + ".raw",
         "file-size limit"},
        {"bmp into a file past its limit", "prlimit --fsize=300 " + Convert("--to bmp --frames 0") + " 2>ERR >" + o + ".bmp",
         "file-size limit"},
    };
    const std::string real = dir.File("real-dev");
    std::filesystem::create_directories(real);
    std::string script = "mount --bind /dev " + real + " || exit\nmount -t tmpfs tmpfs /dev || exit\n"
                         "ln -s /proc/self/fd/0 /dev/stdin; ln -s /proc/self/fd/1 /dev/stdout; ln -s /proc/self/fd/2 /dev/stderr\n"
                         "for d in null zero full random urandom; do touch /dev/$d; mount --bind " + real + "/$d /dev/$d; done\n";
    const auto replace = [](std::string text, const std::string& what, const std::string& by) {
        for (size_t at; (at = text.find(what)) != std::string::npos;) text.replace(at, what.size(), by);
        return text;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string base = dir.File("case" + std::to_string(i));
        std::string command = replace(replace(cases[i].command, "ERR", base + ".err"), "STATUS", base + ".status");
        if (command.find(base + ".status") == std::string::npos) command += "; echo $? >" + base + ".status";
        script += command + "\ntest -L /dev/stdout && echo kept >" + base + ".link\nln -sf /proc/self/fd/1 /dev/stdout\n";
    }
    if (!RunInMountNamespace(script, dir)) GTEST_SKIP() << "no file system can be mounted here";
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string base = dir.File("case" + std::to_string(i));
        const std::string text = ReadText(base + ".err");
        EXPECT_EQ(ReadText(base + ".status"), "5\n") << text;
        EXPECT_NE(text.find(cases[i].cause), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(ReadText(base + ".link"), "kept\n") << "/dev/stdout was removed: " << text;
    }
    // The files keep what reached them: the whole frames of the MRAW (two
    // 1024-byte frames, 16 bits as the input's), the part of the one RAW16
    // frame.
    const std::vector<uint16_t> frames = Pattern16(32, 16, 5, 12);
    const auto* samples = reinterpret_cast<const uint8_t*>(frames.data());
    EXPECT_EQ(std::filesystem::file_size(o + ".mraw"), 2u * 1024);
    const std::vector<uint8_t> kept = ReadFileBytes(o + ".raw16");
    ASSERT_EQ(kept.size(), 700u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), samples));
}
#endif

}  // namespace
}  // namespace kiv::test
