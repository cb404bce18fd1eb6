// `kiv convert` refuses options that would change nothing or that hold
// values the conversion cannot use, with status 2 and one line that says
// why; the same options where they do apply are accepted.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_support.h"

namespace kiv::test {
namespace {

// Runs convert on two tiny recordings, mostly with one questionable option at a time, and checks
// the status and the message. The fixture fixes the input paths at construction and SetUp writes
// the files, so each test starts from fresh data in its own directory. The tables keep the rest of
// each command usable, so that the refusal comes from the option under test. The first two tests
// end with runs that must succeed, which keeps the checks from growing too strict.
class ToolOptionChecks : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
        WriteSamples(mono8_, Pattern8(16, 8, 2));
        WriteSamples(bayer12_, Pattern16(16, 8, 2, 12));
    }
    // A 12-bit curve file: identity except one entry.
    std::string Curves12(uint32_t entry, uint32_t value) const {
        // The file has 4096 lines, one for each 12-bit input value. Every call writes the same
        // curves.txt, so a later call replaces the earlier curve, and a command that needs it must
        // run before the next call.
        std::string text;
        for (uint32_t i = 0; i < 4096; ++i) text += std::to_string(i == entry ? value : i) + "\n";
        const std::string path = dir.File("curves.txt");
        WriteBytes(path, text.data(), text.size());
        return path;
    }
    // Must stay declared before the two paths: members are initialised in declaration order, and
    // both paths come from dir.File.
    TempDir dir;
    const std::string mono8_ = dir.File("mono8.mraw");
    const std::string bayer12_ = dir.File("bayer12.mraw");
};

TEST_F(ToolOptionChecks, OptionsThatChangeNothingAreRefused) {
    const std::string mono = "convert " + mono8_ + " ";
    const std::string bayer = "convert " + bayer12_ + " ";
    const std::string g8 = " -W 16 -H 8", g12 = " -W 16 -H 8 -b 12 --packing 16";
    struct Case {
        const char* name;
        std::string args;
        const char* reason;  // part of the message
    };
    // The case "colour order bgr" reads the 256-byte mono file as 4 x 4 pixels of 24 bits. At 48
    // bytes a frame that gives 5 frames and 16 bytes left over, and --allow-partial keeps this
    // rest from being the cause of the refusal.
    const Case cases[] = {
        {"sharpness without bayer", mono + dir.File("o.tif") + g8 + " --sharpness 3", "--sharpness"},
        {"black level without bayer", mono + dir.File("o.tif") + g8 + " --black-level 3", "--black-level"},
        {"black level in mode 1", bayer + dir.File("o.tif") + g12 + " --bayer 1 --sensor 9 --black-level 3", "--black-level"},
        {"black level for a sensor without the cut", bayer + dir.File("o.tif") + g12 + " --bayer 2 --sensor 10 --black-level 3",
         "--black-level"},
        {"bgr", bayer + dir.File("o.tif") + g12 + " --bayer 1 --sensor 10 --bgr", "--bgr"},
        {"colour order bgr", mono + dir.File("o.tif") + " -W 4 -H 4 -b 24 --color-order bgr --allow-partial", "--color-order"},
        {"rate with tif", mono + dir.File("o.tif") + g8 + " --rate 25", "--rate"},
        {"rate with mraw", mono + dir.File("o.mraw") + g8 + " --rate 25", "--rate"},
        {"compress with avi", mono + dir.File("o.avi") + g8 + " --compress", "--compress"},
        {"compress with 16-bit tif", bayer + dir.File("o.tif") + g12 + " --compress", "--compress"},
        {"justify with 8-bit tif", mono + dir.File("o.tif") + g8 + " --out-justify 0", "--out-justify"},
        {"justify with avi", mono + dir.File("o.avi") + g8 + " --out-justify 0", "--out-justify"},
        {"justify with packed mraw", bayer + dir.File("o.mraw") + g12 + " --out-packing 12 --out-justify 0", "--out-justify"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Where they apply, the same options pass.
    const std::string accepted[] = {
        mono + dir.File("a.avi") + g8 + " --rate 25",
        mono + dir.File("a.tif") + g8 + " --compress",
        bayer + dir.File("a.tif") + g12 + " --out-justify 0",
        mono + dir.File("a%02d.raw16") + g8 + " --out-justify 0",
        bayer + dir.File("a.mraw") + g12 + " --bayer 2 --sensor 9 --black-level 3 --sharpness 3",
    };
    // The last entry is the counterpart to two refusals above: --black-level fails with mode 1 on
    // sensor 9 and with mode 2 on sensor 10, but passes with mode 2 on sensor 9.
    for (const std::string& args : accepted) {
        const ToolRun r = RunTool(args, dir);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.err;
    }
}

TEST_F(ToolOptionChecks, FactorsAndCurvesOutsideTheirRangeAreRefused) {
    // Ends with a space because each case appends its options here. Mode and sensor stay the same
    // throughout, so only the factors or the curve decide the result.
    const std::string bayer = "convert " + bayer12_ + " " + dir.File("o.mraw") + " -W 16 -H 8 -b 12 --packing 16 --bayer 0 --sensor 10 ";
    struct Case {
        const char* name;
        std::string options;
        const char* reason;
    };
    const Case cases[] = {
        {"nan gain", "--gains nan,1,1", "--gains"},
        {"infinite gain", "--gains 1,inf,1", "--gains"},
        {"negative gain", "--gains=1,1,-0.5", "--gains"},
        {"nan in the matrix", "--matrix 1,0,0,0,nan,0,0,0,1", "--matrix"},
        {"infinity in the matrix", "--matrix=1,0,0,0,1,0,0,0,-inf", "--matrix"},
        // A 12-bit curve holds values up to 4095; 6000 would wrap in 8-bit outputs.
        {"curve value above the data's maximum", "--curves " + Curves12(100, 6000), "4095"},
    };
    // The curve file was written while the table was built, and still holds 6000 at entry 100 when
    // its case runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = RunTool(bayer + c.options, dir);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // Negative matrix entries are legitimate, and so is a curve that reaches
    // the maximum.
    const ToolRun ok = RunTool(bayer + "--matrix=1.2,-0.1,-0.1,-0.1,1.2,-0.1,-0.1,-0.1,1.2 --curves " + Curves12(4095, 4095), dir);
    // Setting entry 4095 to 4095 leaves the plain identity, which reaches the top of the 12-bit
    // range without passing it. Each matrix row sums to 1.2 - 0.1 - 0.1 = 1.
    EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(ToolOptionChecks, MessagesPointToWhatWorks) {
    // 12-bit samples need a packing of 12 or 16; 10 would be refused next.
    ToolRun r = RunTool("convert " + bayer12_ + " " + dir.File("o.tif") + " -W 16 -H 8 -b 12 -p 8", dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("12 or 16"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("10"), std::string::npos) << r.err;

    r = RunTool("foo", dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("foo"), std::string::npos) << r.err;
    // The message must list these four commands as well as the wrong word, so renaming one of them
    // breaks this check.
    for (const char* command : {"convert", "info", "demo", "bench"}) EXPECT_NE(r.err.find(command), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kiv::test
