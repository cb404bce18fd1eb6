// The plan of `kiv convert` (tools/convert_plan.h) without files: the file
// system is a fake that reports a file of some frames; and the frame
// source and the run, as `kiv view` uses them, on small files.
#if defined(KIV_TEST_TOOL_SOURCES)
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include "convert_plan.h"
#include "convert_run.h"
#include "frame_source.h"
#include "kiv.h"
#include "tool_support.h"

namespace kiv::tool {
namespace {

using test::EnsureInit;

// A file system with one input of `frames` whole frames, and a curve file.
struct FakeFiles {
    uint64_t frames = 12;
    std::string curves;
    // The callbacks capture this and read the fields when they are called, so a test can set
    // frames or curves after construction and the plan sees the new values. A copied FakeFiles
    // would still read the fields of the original. The last callback compares paths as text, so
    // in.mraw and out.mraw count as different files.
    PlanFiles files{
        [this](const std::string&, const Geometry& g) {
            FileLayout l;
            // The size is derived from the geometry being planned, so the fake file holds whole
            // frames for every width, height and depth a case sets.
            l.fileBytes = frames * g.frameBytes;
            l.frames = frames;
            return l;
        },
        [this](const std::string&) { return curves; },
        [](const std::string&) { return std::string("/dev/stdout"); },
        [](const std::string& a, const std::string& b) { return a == b; },
    };
};

// The base of all options here: 16 x 8 samples of 12 bits, each stored in 16, which makes a frame
// of 256 bytes. ToolPlanOnFiles writes its recording to the same measures.
ConvertOptions Mono12(const std::string& out = "out.mraw") {
    ConvertOptions o;
    o.in = "in.mraw";
    o.out = out;
    o.geometry.width = 16;
    o.geometry.height = 8;
    o.geometry.bitDepth = 12;
    o.geometry.packing = 16;
    return o;
}

// Starts from Mono12 and overrides only what the Bayer rules look at; the packing stays 16 even
// when a case asks for 8 bits.
ConvertOptions Bayer(int mode, uint32_t sensor, uint32_t width = 16, uint32_t height = 8, uint32_t bits = 12) {
    ConvertOptions o = Mono12();
    o.geometry.width = width;
    o.geometry.height = height;
    o.geometry.bitDepth = bits;
    o.geometry.sensorType = sensor;
    o.bayer = mode;
    return o;
}

// Expands the plan through count and Frame(k), so one comparison checks both the number of frames
// and which input frame each output frame takes.
std::vector<uint64_t> FramesOf(const ConvertPlan& p) {
    std::vector<uint64_t> v;
    for (uint64_t k = 0; k < p.count; ++k) v.push_back(p.Frame(k));
    return v;
}

TEST(ToolPlan, FrameRangeAndStepStayInsideTheFile) {
    EnsureInit();
    FakeFiles fake;
    struct Case {
        const char* frames;
        int64_t step;
        std::vector<uint64_t> taken;  // empty: refused with status 2
    };
    // The end of a range is exclusive and is cut to the 12 frames of the fake: 2:9 with step 3
    // takes 2, 5 and 8, and 10:99 takes 10 and 11. A range that starts at the end (12:) or holds
    // nothing (4:4) is refused rather than planned with no frames.
    const Case cases[] = {
        {"", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"3:", 4, {3, 7, 11}},
        {"2:9", 3, {2, 5, 8}},
        {"10:99", 1, {10, 11}},
        {"5", 7, {5}},
        // A step past the end takes the first frame only, and cannot wrap.
        {"5:", INT64_MAX, {5}},
        {"11:", INT64_MAX, {11}},
        {"5:10", -1, {}},
        {"5:10", 0, {}},
        {"5:10", INT64_MIN, {}},
        {"12:", 1, {}},
        {"4:4", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + " step " + std::to_string(c.step));
        ConvertOptions o = Mono12();
        o.frames = c.frames;
        o.step = c.step;
        const Planned<ConvertPlan> p = PlanConvert(o, fake.files);
        if (c.taken.empty()) {
            EXPECT_FALSE(p);
            EXPECT_EQ(p.status, kExitUsage) << p.message;
        } else {
            ASSERT_TRUE(p) << p.message;
            EXPECT_EQ(FramesOf(*p.plan), c.taken);
        }
    }
}

TEST(ToolPlan, BayerRulesComeFromTheLibrary) {
    EnsureInit();
    FakeFiles fake;
    struct Case {
        const char* name;
        ConvertOptions options;
        int status;
        const char* words;  // part of the message when refused
    };
    // Sets the given flag together with the level, because an explicit 0 must differ from an
    // absent option: on sensor 10 a cut of 0 is still refused.
    auto blackLevel = [](ConvertOptions o, uint32_t level) {
        o.blackLevel = level;
        o.blackLevelGiven = true;
        return o;
    };
    const Case cases[] = {
        // Mode 0 takes frames of 2 x 2; modes 1 and 2 need 4 x 4.
        {"mode 0 at 2 x 2", Bayer(0, 10, 2, 2, 8), kExitOk, ""},
        {"mode 1 at 2 x 2", Bayer(1, 10, 2, 2, 8), kExitUsage, "even width and height of at least 4"},
        {"mode 0 at 6 x 5", Bayer(0, 10, 6, 5, 8), kExitUsage, "even width and height of at least 2"},
        {"14-bit mosaic", Bayer(1, 9, 16, 8, 14), kExitUsage, "8, 10 or 12 bits"},
        {"sensor mode 0 does not take at 12 bits", Bayer(0, 2), kExitConversion, "unsupported sensor"},
        {"no sensor", Bayer(1, 0), kExitUsage, "--sensor"},
        // The cut belongs to 12-bit mode 2 of some sensor types: a trial
        // conversion tells.
        {"cut in 12-bit mode 2 of sensor 9", blackLevel(Bayer(2, 9), 3), kExitOk, ""},
        {"cut 0 (off) where it applies", blackLevel(Bayer(2, 13), 0), kExitOk, ""},
        {"cut in mode 1", blackLevel(Bayer(1, 9), 3), kExitUsage, "--bayer 2 at 12 bits with sensor types 9, 13 and 16"},
        {"cut of a sensor without it", blackLevel(Bayer(2, 10), 3), kExitUsage, "sensor types 9, 13 and 16"},
        {"cut 0 of a sensor without it", blackLevel(Bayer(2, 10), 0), kExitUsage, "--black-level changes nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Planned<ConvertPlan> p = PlanConvert(c.options, fake.files);
        EXPECT_EQ(p.status, c.status) << p.message;
        EXPECT_NE(p.message.find(c.words), std::string::npos) << p.message;
    }
}

TEST(ToolPlan, BayerParametersAreScaledByTheLibrarysShifts) {
    EnsureInit();
    FakeFiles fake;
    fake.curves = "# identity but the top\n";
    // One line for each 12-bit value, identity except that 4095 maps to 4000. Reading entry 4095
    // therefore tells the file's curve from a plain identity table.
    for (uint32_t i = 0; i < 4096; ++i) fake.curves += std::to_string(i == 4095 ? 4000 : i) + "\n";
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        ConvertOptions o = Bayer(mode, 10);
        o.gains = "1.5,1,0.75";
        o.matrix = "1.2,-0.1,-0.1,-0.1,1.2,-0.1,-0.1,-0.1,1.2";
        o.curvesFile = "curves.txt";
        const Planned<ConvertPlan> p = PlanConvert(o, fake.files);
        ASSERT_TRUE(p) << p.message;
        const BayerPlan& b = p.plan->input.bayer;
        uint32_t gainShift = 0, matrixShift = 0, result = 0;
        // The expected numbers use the shifts the library gives for the same mode, depth and
        // sensor, so the test holds no scale of its own.
        ASSERT_TRUE(KIV_GetBayerScales(static_cast<uint32_t>(mode), 12, 10, &gainShift, &matrixShift, &result));
        const KIV_BayerParam param = b.Param();
        // 1.5 is 3/2 and 0.75 is 3/4, so both gains are exact integers at any shift of at least 2:
        // with a shift of 8 they would be 384 and 192.
        EXPECT_EQ(param.gainR, 3u << (gainShift - 1));
        EXPECT_EQ(param.gainB, 3u << (gainShift - 2));
        // 1.2 has no exact fixed-point value, so adding 0.5 before the cast rounds to nearest:
        // with a shift of 10, 1228.8 becomes 1229. This form suits positive entries only, since
        // the cast truncates towards zero.
        EXPECT_EQ(param.colorMatrix[0], static_cast<int32_t>(1.2 * (1 << matrixShift) + 0.5));
        ASSERT_NE(param.lutG, nullptr);
        EXPECT_EQ(static_cast<const uint16_t*>(param.lutG)[4095], 4000);
        // Mode 2 needs a work buffer of one 16-bit sample per pixel, 256 bytes here; the other two
        // modes need none.
        EXPECT_EQ(b.workBytes, mode == 2 ? 16u * 8 * 2 : 0u);
        // A copy of the plan keeps its curves.
        const BayerPlan copy = b;
        EXPECT_EQ(static_cast<const uint16_t*>(copy.Param().lutR)[4095], 4000);
    }
}

// A small 12-bit recording on disk for the source and the run.
class ToolPlanOnFiles : public ::testing::Test {
protected:
    // W and H must equal the geometry in Mono12, because Options takes its width and height from
    // there and not from these constants.
    static constexpr uint32_t W = 16, H = 8, N = 6;
    void SetUp() override {
        EnsureInit();
        samples_ = test::Pattern16(W, H, N, 12);
        test::WriteSamples(in_, samples_);
    }
    ConvertOptions Options(const std::string& out) const {
        ConvertOptions o = Mono12(out);
        o.in = in_;
        return o;
    }
    test::TempDir dir;
    // Must stay declared after dir: members are initialized in declaration order, and this one
    // calls dir.File.
    const std::string in_ = dir.File("in.mraw");
    std::vector<uint16_t> samples_;
};

TEST_F(ToolPlanOnFiles, SourceReadsAndConvertsFramesByIndex) {
    ConvertOptions o = Options(dir.File("unused.mraw"));
    o.bayer = 2;
    o.geometry.sensorType = 9;
    o.sharpness = 3;
    const Planned<InputPlan> p = PlanInput(o);
    ASSERT_TRUE(p) << p.message;
    FrameSource source(*p.plan);
    EXPECT_EQ(source.frames(), N);
    // Frame 4 before frame 1, so the source has to go backwards and cannot pass by reading in
    // sequence.
    for (uint64_t i : {4u, 1u}) {
        const FrameView f = source.Read(i);
        ASSERT_TRUE(f.wide);
        // Frame i starts at sample i * 128, so frame 4 starts at sample 512; the comparison covers
        // its 256 bytes.
        EXPECT_EQ(std::memcmp(f.data, &samples_[i * W * H], W * H * 2), 0);

        const FrameView rgb = source.Convert(i);
        EXPECT_EQ(rgb.channels, 3u);
        // The library gets a copy of the mosaic, so samples_ stays the reference for the next
        // frame whatever the conversion does to its input buffer.
        std::vector<uint16_t> mosaic(&samples_[i * W * H], &samples_[(i + 1) * W * H]), expect(W * H * 3);
        KIV_BayerParam param = p.plan->bayer.Param();
        const KIV_ImageDesc desc{W, H, W * 2, 12, KIV_COLOR_MONO};
        uint32_t result = 0;
        ASSERT_TRUE(KIV_Fil_BayerConvert(&desc, mosaic.data(), expect.data(), nullptr, &param, &result));
        EXPECT_EQ(std::memcmp(rgb.data, expect.data(), expect.size() * 2), 0);
    }
    // Valid indexes run from 0 to N - 1, so N is the first one out of range; the source reports it
    // by throwing, not by a status.
    EXPECT_THROW(source.Read(N), ToolError);
}

TEST_F(ToolPlanOnFiles, RunOnAWorkerThreadReportsProgressAndStopsWhenCancelled) {
    const std::string out = dir.File("out.mraw");
    const Planned<ConvertPlan> p = PlanConvert(Options(out));
    ASSERT_TRUE(p) << p.message;
    // std::signal returns the handler it replaces. SIGINT is put to its default here so that the
    // callback can notice a handler installed by the run.
    const auto before = std::signal(SIGINT, SIG_DFL);
    std::atomic<bool> cancel{false};
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    RunControl control;
    control.console = false;
    control.cancel = &cancel;
    control.onFrame = [&](uint64_t done, uint64_t total) {
        seen.emplace_back(done, total);
        // No handler of its own while it runs.
        const auto now = std::signal(SIGINT, SIG_DFL);
        EXPECT_EQ(now, SIG_DFL);
        // Cancelling from inside the callback of frame 2 makes the stop independent of timing: the
        // run must end before a third frame.
        if (done == 2) cancel = true;
    };
    RunReport report;
    std::thread worker([&] { report = RunConvert(*p.plan, control); });
    // report and seen are filled on the worker without a lock, so they may be read only after this
    // join.
    worker.join();
    // Restored before the checks, because a failing ASSERT returns from the test at once and would
    // leave SIGINT changed for later tests.
    std::signal(SIGINT, before);
    EXPECT_EQ(report.status, kExitInterrupted);
    EXPECT_EQ(report.frames, 2u);
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{1, N}, {2, N}}));
    const std::vector<uint8_t> written = test::ReadFileBytes(out);
    ASSERT_EQ(written.size(), 2u * W * H * 2);
    EXPECT_EQ(std::memcmp(written.data(), samples_.data(), written.size()), 0);

    // Uncancelled, the same plan writes every frame.
    cancel = false;
    // The old callback would set cancel again at frame 2. The flag is cleared as well, since
    // control still points to it.
    control.onFrame = nullptr;
    report = RunConvert(*p.plan, control);
    EXPECT_EQ(report.status, kExitOk) << report.message;
    EXPECT_EQ(report.frames, N);
    // 6 frames of 256 bytes make 1536; a run that appended to the two frames already there would
    // leave 2048.
    EXPECT_EQ(test::ReadFileBytes(out).size(), size_t{N} * W * H * 2);
}

}  // namespace
}  // namespace kiv::tool
#endif
