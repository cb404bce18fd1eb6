// Paths given to the kiv tool: UTF-8 names reach the file system as they
// are; a name that is not valid UTF-8, or longer than the interface's 255
// characters, is refused with status 2 before anything is opened, the same
// way for every input and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tool_support.h"

namespace kiv::test {
namespace {

namespace fs = std::filesystem;

// Runs the built tool on names with non-ASCII bytes and on paths of an exact length, and judges it
// by its exit status, the wording of its error line and the files it leaves. The fixture gives
// each test its own directory with a small valid recording, and Names lists that directory for
// comparison with what should be there. Names and the sample writer both hand the bytes over as
// UTF-8, so the names do not depend on the platform's narrow encoding.
fs::path Utf8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

class ToolPaths : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
        WriteSamples(in_, Pattern8(16, 8, 2));
    }
    // The names in the test's directory, apart from the tool's own files.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Utf8Path(dir.path()))) {
            const std::u8string n = e.path().filename().u8string();
            const std::string name(n.begin(), n.end());
            // RunTool leaves tool-stderr.txt in this directory. Searching backwards from position
            // 0 can match only at the start, so this is a prefix test.
            if (name.rfind("tool-", 0) != 0) names.push_back(name);
        }
        // The directory iterator promises no order; sorting lets a test compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Must stay ahead of in_, whose initialiser calls dir.File.
    TempDir dir;
    const std::string in_ = dir.File("in.mraw");
};

TEST_F(ToolPaths, UnicodeNamesReachTheFileSystemAsGiven) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter e is one.
    const std::string in = dir.File("gr\xC3\xB6\xC3\x9F" "e.mraw");  // größe.mraw
    WriteSamples(in, Pattern8(16, 8, 2));
    for (const char* out : {"caf\xC3\xA9.avi", "caf\xC3\xA9.tif", "caf\xC3\xA9.mraw", "caf\xC3\xA9_%04d.bmp", "caf\xC3\xA9_%04d.raw"}) {
        SCOPED_TRACE(out);
        // A single frame is converted so that each %04d name gives one file: frame 1 becomes
        // _0001.
        const ToolRun r = RunTool("convert " + Quote(in) + " " + Quote(dir.File(out)) + " -W 16 -H 8 --frames 1", dir);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // In the byte order Names sorts by: '.' (0x2E) comes before '_' (0x5F). The list is complete,
    // so an extra file under a mangled name fails the test just as a missing one does.
    const std::vector<std::string> expect = {
        "caf\xC3\xA9.avi", "caf\xC3\xA9.mraw", "caf\xC3\xA9.tif", "caf\xC3\xA9_0001.bmp", "caf\xC3\xA9_0001.raw",
        "gr\xC3\xB6\xC3\x9F" "e.mraw", "in.mraw"};
    EXPECT_EQ(Names(), expect);
}

#if !defined(_WIN32)
// Windows command lines are wide characters: no name there can be invalid.
TEST_F(ToolPaths, NamesThatAreNotUtf8AreRefused) {
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and the i after it is no continuation
    // byte.
    const std::string bad = "lat\xE9in";  // Latin-1, not UTF-8
    // The input is there under its bad name, so a refusal cannot come from a missing file.
    WriteSamples(dir.File(bad + ".mraw"), Pattern8(16, 8, 2));
    const std::vector<std::string> before = Names();
    struct Case {
        const char* name;
        std::string args;
    };
    const Case cases[] = {
        {"avi output", "convert " + in_ + " " + Quote(dir.File(bad + ".avi")) + " -W 16 -H 8"},
        {"bmp output", "convert " + in_ + " " + Quote(dir.File(bad + "%04d.bmp")) + " -W 16 -H 8"},
        {"raw output", "convert " + in_ + " " + Quote(dir.File(bad + "%04d.raw")) + " -W 16 -H 8"},
        {"tif output", "convert " + in_ + " " + Quote(dir.File(bad + ".tif")) + " -W 16 -H 8"},
        {"mraw output", "convert " + in_ + " " + Quote(dir.File(bad + ".mraw")) + " -W 16 -H 8"},
        {"a cut sequence", "convert " + in_ + " " + Quote(dir.File("q\xC3.avi")) + " -W 16 -H 8"},
        {"input", "convert " + Quote(dir.File(bad + ".mraw")) + " " + dir.File("o.tif") + " -W 16 -H 8"},
        {"curves", "convert " + in_ + " " + dir.File("o.tif") + " -W 16 -H 8 --bayer 0 --sensor 10 --curves " + Quote(dir.File(bad))},
        {"info", "info " + Quote(dir.File(bad + ".mraw"))},
        {"info of frames as json", "info " + Quote(dir.File(bad + ".mraw")) + " -W 16 -H 8 --json"},
        {"demo", "demo --out " + Quote(dir.File(bad))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("not valid UTF-8"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(Names(), before);
    }
}
#endif

TEST_F(ToolPaths, PathsOfMoreThan255CharactersAreRefusedEverywhere) {
    // Names of the length that makes the whole path 255 and 256 characters.
    const size_t base = dir.path().size() + 1;
    ASSERT_LT(base + 10, 255u);
    // Pads with n up to the wanted total: with base 30, name(256, ".mraw") has 256 - 30 - 5 = 221
    // of them. The subtraction is unsigned; the assertion above keeps base at 244 or less, which
    // leaves room for the longest ending, the 8 characters of "%04d.bmp".
    const auto name = [&](size_t total, const std::string& ext) { return dir.File(std::string(total - base - ext.size(), 'n') + ext); };
    const std::string longIn = name(256, ".mraw");
    WriteSamples(longIn, Pattern8(16, 8, 2));
    struct Case {
        const char* name;
        std::string args;
    };
    // "%04d" and the number put in its place are both four characters, so the bmp path keeps its
    // 256. For bench, 250 characters, a separator, "kiv-bench-" and at least one digit make 262 or
    // more.
    const Case cases[] = {
        {"input", "convert " + longIn + " " + dir.File("o.tif") + " -W 16 -H 8"},
        {"tif output", "convert " + in_ + " " + name(256, ".tif") + " -W 16 -H 8"},
        {"mraw output", "convert " + in_ + " " + name(256, ".mraw") + " -W 16 -H 8"},
        {"avi output", "convert " + in_ + " " + name(256, ".avi") + " -W 16 -H 8"},
        {"bmp output", "convert " + in_ + " " + name(256, "%04d.bmp") + " -W 16 -H 8"},  // 256 once numbered
        {"info", "info " + longIn},
        {"info of frames", "info " + longIn + " -W 16 -H 8"},
        {"bench directory", "bench --dir " + name(250, "")},  // its file's path is longer still
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("255 characters"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // 255 characters are taken.
    const ToolRun r = RunTool("convert " + in_ + " " + name(255, ".mraw") + " -W 16 -H 8", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(name(255, ".mraw")), ReadFileBytes(in_));
}

}  // namespace
}  // namespace kiv::test
