// `kiv convert` end to end: the built tool on recordings written here, its
// output read back by libtiff's and PIL's readers, ffmpeg and the library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "kiv.h"
#include "tool_support.h"

#if !defined(_WIN32)
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kiv::test {
namespace {

// Debian's Python, which has PIL, whatever python3 comes first on PATH.
constexpr const char* kPython = "/usr/bin/python3";

// Googletest builds a new fixture for every test, so `dir` starts out fresh and fixed names such
// as in.mraw cannot clash between tests. Loops inside one test do share it, and there a reused
// name replaces the earlier file.
class ToolConvert : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so with no tool built neither EnsureInit nor the test
        // body runs.
        if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
        EnsureInit();
    }
    TempDir dir;
};

// 12-bit samples packed as MRAW stores them (pairs in 3 bytes, rows
// start on a byte).
std::vector<uint8_t> Pack12(const std::vector<uint16_t>& s, uint32_t width) {
    std::vector<uint8_t> out;
    // `width` must not be zero, and samples beyond the last full row are dropped. A row takes
    // width * 3 / 2 bytes rounded up: 30 samples make 45 bytes, 31 would make 47.
    for (size_t row = 0; row < s.size() / width; ++row) {
        const uint16_t* r = &s[row * width];
        for (uint32_t x = 0; x < width; x += 2) {
            // An odd width leaves the last sample without a partner. The zero stands in for it, so
            // the next row, or memory past the end, is never read as its pair.
            const uint16_t a = r[x], b = x + 1 < width ? r[x + 1] : 0;
            out.push_back(static_cast<uint8_t>(a >> 4));
            // The middle byte holds the low four bits of the first sample above the high four of
            // the second: 0xABC and 0xDEF become AB CD EF. A lone last sample 0xABC becomes AB C0
            // with no third byte. Samples have to stay below 4096, or their upper bits are lost.
            out.push_back(static_cast<uint8_t>(((a & 15) << 4) | (x + 1 < width ? b >> 8 : 0)));
            if (x + 1 < width) out.push_back(static_cast<uint8_t>(b));
        }
    }
    return out;
}

// The TIFF is checked by two independent readers: tiffinfo counts the pages and their geometry,
// then PIL dumps the pixels of all pages into one file. Comparing that file with `expect` covers
// the values and the page order together.
TEST_F(ToolConvert, MonoMrawToTiffReadsBackInPilAndLibtiff) {
    struct Case {
        const char* name;
        uint32_t bits;
        const char* extra;
        const char* pilMode;
    };
    const Case cases[] = {
        {"8-bit", 8, "", "L"},
        {"12-bit as 16", 12, "--packing 16", "I;16"},
    };
    constexpr uint32_t W = 64, H = 48, N = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.File("in.mraw"), out = dir.File("out.tif");
        std::vector<uint8_t> expect;
        if (c.bits == 8) {
            expect = Pattern8(W, H, N);
            WriteSamples(in, expect);
        } else {
            const std::vector<uint16_t> s = Pattern16(W, H, N, c.bits);
            WriteSamples(in, s);
            // The expected bytes are the samples unscaled: a 12-bit 4095 stays 0x0FFF in its 16
            // bits. The copy keeps the host's byte order, which has to be little-endian to match
            // what PIL returns for I;16.
            expect.resize(s.size() * 2);
            std::memcpy(expect.data(), s.data(), expect.size());
        }
        const ToolRun r = RunTool("convert " + in + " " + out + " -W 64 -H 48 -b " + std::to_string(c.bits) + " " + c.extra, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");  // quiet when not on a terminal

        std::string pages;
        // The status of a pipeline is that of its last command, here grep: 0 when at least one
        // page matches and 1 when none does. The number that grep -c prints is therefore only
        // parsed after a match.
        ASSERT_EQ(RunCommand("tiffinfo " + out + " 2>&1 | grep -c 'Image Width: 64 Image Length: 48'", &pages), 0);
        EXPECT_EQ(std::stoi(pages), static_cast<int>(N));

        const std::string dump = dir.File("pil.bin");
        // The mode is tested after each seek because every TIFF page carries its own format. A
        // failed Python assert ends the script with a non-zero status, and its traceback arrives
        // in `pyOut` through 2>&1.
        const std::string script = "from PIL import Image\nim = Image.open('" + out + "')\nassert im.n_frames == " + std::to_string(N) +
                                   "\nwith open('" + dump + "', 'wb') as f:\n    for i in range(im.n_frames):\n        im.seek(i)\n"
                                   "        assert im.mode == '" + c.pilMode + "', im.mode\n        f.write(im.tobytes())\n";
        WriteBytes(dir.File("read.py"), script.data(), script.size());
        std::string pyOut;
        ASSERT_EQ(RunCommand(std::string(kPython) + " " + dir.File("read.py") + " 2>&1", &pyOut), 0) << pyOut;
        EXPECT_EQ(ReadFileBytes(dump), expect);
    }
}

TEST_F(ToolConvert, MrawToAviDecodesInFfmpeg) {
    constexpr uint32_t W = 64, H = 48, N = 7;
    const std::vector<uint8_t> frames = Pattern8(W, H, N);
    const std::string in = dir.File("in.mraw"), out = dir.File("out.avi"), raw = dir.File("decoded.gray");
    WriteSamples(in, frames);
    // No -b is given, so this run also relies on 8 bits being the default depth.
    const ToolRun r = RunTool("convert " + in + " " + out + " -W 64 -H 48 --rate 250", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log;
    // Palette frames decode as the frame's indices followed by the 256-entry
    // palette, a grey ramp, so the indices are the samples.
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -i " + out + " -f rawvideo -pix_fmt pal8 " + raw + " 2>&1", &log), 0) << log;
    const std::vector<uint8_t> decoded = ReadFileBytes(raw);
    // A decoded frame is 64 * 48 = 3072 index bytes plus 256 palette entries of 4 bytes, 4096 in
    // all, so seven frames make 28672 bytes. The palette repeats after each frame, which is why
    // the two sides of the comparison advance by different strides.
    constexpr size_t kFrame = W * H, kDecoded = kFrame + 1024;
    ASSERT_EQ(decoded.size(), N * kDecoded);
    for (size_t f = 0; f < N; ++f) {
        EXPECT_TRUE(std::equal(frames.begin() + f * kFrame, frames.begin() + (f + 1) * kFrame, decoded.begin() + f * kDecoded)) << f;
        // Entry 200 begins 4 * 200 = 800 bytes into the palette that follows the indices; its
        // first byte alone is compared.
        EXPECT_EQ(decoded[f * kDecoded + kFrame + 4 * 200], 200);  // palette entry 200 is grey 200
    }
    std::string info;
    RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=avg_frame_rate,nb_frames -of csv=p=0 " + out, &info);
    // ffprobe prints the rate as a fraction, so --rate 250 reads 250/1, followed by the frame
    // count that the AVI declares.
    EXPECT_EQ(info, "250/1,7\n");
}

// The intermediate 16-bit file is compared with the samples themselves, not just passed through. A
// round trip alone would also succeed if unpacking and packing made the same mistake in opposite
// directions.
TEST_F(ToolConvert, MrawRepacksToAnotherPackingAndBack) {
    constexpr uint32_t W = 30, H = 8, N = 4;  // 30 samples: a row of 45 packed bytes
    const std::vector<uint16_t> s = Pattern16(W, H, N, 12);
    const std::vector<uint8_t> packed = Pack12(s, W);
    const std::string in = dir.File("in.mraw"), wide = dir.File("wide.mraw"), back = dir.File("back.mraw");
    WriteSamples(in, packed);

    ToolRun r = RunTool("convert " + in + " " + wide + " -W 30 -H 8 -b 12 --out-packing 16", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> expectWide(s.size() * 2);
    std::memcpy(expectWide.data(), s.data(), expectWide.size());
    EXPECT_EQ(ReadFileBytes(wide), expectWide);

    r = RunTool("convert " + wide + " " + back + " -W 30 -H 8 -b 12 --packing 16 --out-packing 12", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(back), packed);

    // Down to 8 bits keeps the top bits of each sample.
    const std::string eight = dir.File("eight.mraw");
    r = RunTool("convert " + in + " " + eight + " -W 30 -H 8 -b 12 --out-packing 8", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> expect8(s.size());
    // The low four bits are cut off, not rounded: 0xABC gives 0xAB, and 0x7FF gives 0x7F rather
    // than 0x80.
    for (size_t i = 0; i < s.size(); ++i) expect8[i] = static_cast<uint8_t>(s[i] >> 4);
    EXPECT_EQ(ReadFileBytes(eight), expect8);
}

TEST_F(ToolConvert, FrameRangeAndStepPickTheFramesNamedByPattern) {
    constexpr uint32_t W = 16, H = 4, N = 12;
    const std::vector<uint16_t> s = Pattern16(W, H, N, 10);
    const std::string in = dir.File("in.mraw");
    WriteSamples(in, s);
    // Frames count from 0, so 2:9 with step 3 visits 2, 5 and 8; the next, 11, lies outside the
    // range. The number put into the file name is the frame's place in the recording, not a
    // running count of outputs.
    const ToolRun r = RunTool("convert " + in + " " + Quote(dir.File("f_%04d.raw16")) + " -W 16 -H 4 -b 10 --packing 16 --frames 2:9 --step 3", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        if (e.path().extension() == ".raw16") names.push_back(e.path().filename().string());
    }
    // A directory iterator gives entries in no specified order, so the names are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"f_0002.raw16", "f_0005.raw16", "f_0008.raw16"}));
    for (uint32_t frame : {2u, 5u, 8u}) {
        char name[32];
        std::snprintf(name, sizeof name, "f_%04u.raw16", frame);
        std::vector<uint8_t> expect(W * H * 2);
        std::memcpy(expect.data(), &s[size_t{frame} * W * H], expect.size());
        EXPECT_EQ(ReadFileBytes(dir.File(name)), expect) << name;
    }

    // A range past the end is cut at the end; one that starts past it fails.
    EXPECT_EQ(RunTool("convert " + in + " " + dir.File("tail.mraw") + " -W 16 -H 4 -b 10 --packing 16 --frames 10:99", dir).status, 0);
    // Only frames 10 and 11 of the 12 remain: 2 frames of 64 samples at 2 bytes, 256 bytes.
    EXPECT_EQ(ReadFileBytes(dir.File("tail.mraw")).size(), 2u * W * H * 2);
    const ToolRun past = RunTool("convert " + in + " " + dir.File("none.mraw") + " -W 16 -H 4 -b 10 --packing 16 --frames 12:", dir);
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("holds only 12 frames"), std::string::npos) << past.err;
}

// The expected output is built by calling KIV_Fil_BayerConvert frame by frame with parameters
// already converted to integers. The test thus covers the tool's parsing and scaling of options
// and its frame order, while the colour arithmetic itself is taken from the library.
TEST_F(ToolConvert, BayerThroughTheToolEqualsTheLibraryCall) {
    constexpr uint32_t W = 32, H = 24, N = 2;
    const std::vector<uint16_t> mosaic = Pattern16(W, H, N, 12);
    const std::string in = dir.File("in.mraw");
    WriteSamples(in, mosaic);
    for (uint32_t mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string out = dir.File("rgb" + std::to_string(mode) + ".mraw");
        // Mode 1 runs on one thread and the others on three, more than the two frames there are.
        // The bytes must match the library's in frame order either way.
        const ToolRun r = RunTool("convert " + in + " " + out + " -W 32 -H 24 -b 12 --packing 16 --bayer " + std::to_string(mode) +
                                      " --sensor 10 --gains 1.5,1,0.75 --matrix 1.2,-0.1,-0.1,-0.1,1.2,-0.1,-0.1,-0.1,1.2"
                                      " --sharpness 2 --out-packing 16" + (mode == 1 ? " --threads 1" : " --threads 3"),
                                  dir);
        ASSERT_EQ(r.status, 0) << r.err;

        // Sensor 10 at 12 bits scales gains and matrix by 1024 in every mode.
        KIV_BayerParam p{};
        p.mode = mode;
        p.sensorType = 10;
        p.sharpness = 2;
        // Gains in fixed point: 1.5 * 1024 = 1536, 1 * 1024 = 1024 and 0.75 * 1024 = 768.
        p.gainR = 1536;
        p.gainG = 1024;
        p.gainB = 768;
        // The matrix entries are rounded to the nearest integer: 1.2 * 1024 = 1228.8 becomes 1229
        // and -0.1 * 1024 = -102.4 becomes -102. Truncation would give 1228 and change the pixels.
        const int32_t m[9] = {1229, -102, -102, -102, 1229, -102, -102, -102, 1229};
        std::memcpy(p.colorMatrix, m, sizeof m);
        const KIV_ImageDesc desc{W, H, W * 2, 12, KIV_COLOR_MONO};
        std::vector<uint8_t> expect;
        for (uint32_t f = 0; f < N; ++f) {
            std::vector<uint16_t> src(&mosaic[size_t{f} * W * H], &mosaic[size_t{f + 1} * W * H]);
            std::vector<uint16_t> rgb(size_t{W} * H * 3);
            uint32_t result = 0;
            ASSERT_TRUE(KIV_Fil_BayerConvert(&desc, src.data(), rgb.data(), nullptr, &p, &result)) << result;
            const auto* b = reinterpret_cast<const uint8_t*>(rgb.data());
            expect.insert(expect.end(), b, b + rgb.size() * 2);
        }
        EXPECT_EQ(ReadFileBytes(out), expect);
    }
}

TEST_F(ToolConvert, FailuresPrintOneLineAndADistinctStatus) {
    const std::string in = dir.File("in.mraw");
    // Three frames of 64 * 48 make 9216 bytes, and the geometry cases below depend on that size:
    // 60 * 48 = 2880 goes into it 3.2 times, and 640 * 480 = 307200 is more than the whole file.
    const std::vector<uint8_t> frames = Pattern8(64, 48, 3);
    WriteSamples(in, frames);
#if !defined(_WIN32)
    // Nothing ever writes to this FIFO. An ordinary blocking open for reading would wait forever,
    // so the tool has to recognise it before such an open.
    ASSERT_EQ(RunCommand("mkfifo " + dir.File("fifo")), 0);
#endif
    struct Case {
        const char* name;
        std::string args;
        // In these cases 2 stands for bad arguments, 3 for an input that cannot be used, 4 for a
        // geometry that does not fit the file, 5 for an output that cannot be created and 6 for a
        // conversion that is not supported.
        int status;
        std::string mention;  // the file named
        const char* cause;
    };
    const Case cases[] = {
        {"missing input", "convert " + dir.File("nope.mraw") + " " + dir.File("o.tif") + " -W 64 -H 48", 3, dir.File("nope.mraw"), "no such file"},
        {"unwritable output", "convert " + in + " " + dir.File("no/such/dir/o.tif") + " -W 64 -H 48", 5, dir.File("no/such/dir/o.tif"), "does not exist"},
        {"geometry not fitting", "convert " + in + " " + dir.File("o.tif") + " -W 60 -H 48", 4, in, "not a whole number"},
        {"frame larger than file", "convert " + in + " " + dir.File("o.tif") + " -W 640 -H 480", 4, in, "less than one"},
        {"bad pattern", "convert " + in + " " + Quote(dir.File("f_%s_%04d.bmp")) + " -W 64 -H 48", 2, dir.File("f_%s_%04d.bmp"), "pattern"},
        {"two numbers", "convert " + in + " " + Quote(dir.File("f_%04d_%04d.bmp")) + " -W 64 -H 48", 2, "", "more than one"},
        {"unknown kind", "convert " + in + " " + dir.File("o.xyz") + " -W 64 -H 48", 2, dir.File("o.xyz"), "--to"},
        {"unsupported sensor", "convert " + in + " " + dir.File("o.tif") + " -W 64 -H 48 --bayer 0 --sensor 4", 6, in, "unsupported sensor"},
        {"no width", "convert " + in + " " + dir.File("o.tif") + " -H 48", 2, "", "width"},
        {"no threads", "convert " + in + " " + dir.File("o.tif") + " -W 64 -H 48 --threads 0", 2, "", "--threads"},
        // A negative step once wrapped to 2^64 - 1 and walked backwards.
        {"negative step", "convert " + in + " " + dir.File("o.mraw") + " -W 64 -H 48 --frames 1:3 --step -1", 2, "", "--step -1"},
        {"threads not a number", "convert " + in + " " + dir.File("o.tif") + " -W 64 -H 48 --threads abc", 2, "'abc' is not a number",
         "see kiv convert --help"},
#if !defined(_WIN32)
        // Frames are read by number: a device or a pipe cannot be the input.
        {"device as input", "convert /dev/zero " + dir.File("o.tif") + " -W 64 -H 48", 3, "/dev/zero", "must be a regular file"},
        {"FIFO as input", "convert " + dir.File("fifo") + " " + dir.File("o.tif") + " -W 64 -H 48", 3, "a pipe or FIFO", "must be a regular file"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = RunTool(c.args, dir);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.mention), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Every status is listed in the help.
    const ToolRun help = RunTool("convert --help", dir);
    EXPECT_EQ(help.status, 0);
    // The spaces around each number keep a digit inside another number from matching: "  3 " is
    // not found in "  130 ".
    for (const char* s : {"  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ", "  8 ", "  130 "}) {
        EXPECT_NE(help.out.find(s), std::string::npos) << s;
    }
}

#if !defined(_WIN32)
// Starts a program without waiting for it, its stderr discarded. The caller has to reap the
// returned pid with waitpid. args[0] must be a path, since execv does not search PATH.
pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, which would otherwise run or be flushed twice.
        _exit(127);
    }
    return pid;
}

// A recording of zeros that takes no disk space: far larger than memory
// would allow if the tool held it whole.
std::string SparseRecording(const TempDir& dir, uint64_t bytes) {
    const std::string in = dir.File("big.mraw");
    // resize_file needs an existing file, so an empty one is made first; growing it then reads
    // back as zeros. The name is fixed, so a second call in the same test replaces the first
    // recording.
    WriteBytes(in, "", 0);
    std::filesystem::resize_file(in, bytes);
    return in;
}

TEST_F(ToolConvert, ConvertsARecordingFarLargerThanItsMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes keep their own large heaps";
#else
    constexpr uint64_t kFrame = 1024 * 1024;
    const std::string in = SparseRecording(dir, 1536 * kFrame);  // 1.5 GiB
    const std::string out = dir.File("out.tif");
    // A child's peak resident set counts the pages it had before its exec,
    // a copy of its parent's: so a small Python parent starts the tool and
    // reports the tool's exit status and peak, whatever this test process
    // holds by then.
    const std::string script =
        "import os, resource, sys\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    os.dup2(os.open(\"/dev/null\", os.O_WRONLY), 2)\n"
        "    os.execv(sys.argv[1], sys.argv[1:])\n"
        "status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])\n"
        "print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n";
    std::string report;
    // RUSAGE_CHILDREN covers only children already waited for, so the script calls waitpid before
    // it asks for the peak. A tool killed by a signal shows up as a negative status and fails the
    // check for 0.
    ASSERT_EQ(RunCommand(std::string(kPython) + " -c " + Quote(script) + " " + Quote(KIV_TOOL) + " convert " + Quote(in) + " " +
                             Quote(out) + " -W 1024 -H 1024 --compress -q",
                         &report),
              0);
    int status = -1;
    long peakKiB = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%d %ld", &status, &peakKiB), 2) << report;
    ASSERT_EQ(status, 0);
    // A few frames plus a constant for the program, its libraries and threads.
    const uint64_t peakBytes = static_cast<uint64_t>(peakKiB) * 1024;
    // The bound is 8 MiB for frames plus 40 MiB, 48 MiB in all: one thirty-second of the 1.5 GiB
    // recording, so holding the input whole cannot pass. ru_maxrss is in KiB on Linux, hence the
    // factor 1024 above.
    EXPECT_LT(peakBytes, 8 * kFrame + 40 * 1024 * 1024) << "peak resident set " << peakBytes;
    std::string pages;
    RunCommand("tiffinfo " + out + " 2>/dev/null | grep -c 'Image Width'", &pages);
    EXPECT_EQ(std::stoi(pages), 1536);
#endif
}

TEST_F(ToolConvert, OutOfMemoryNamesTheRecording) {
#if defined(KIV_TEST_ASAN) || defined(KIV_TEST_TSAN)
    GTEST_SKIP() << "sanitizer runtimes reserve more address space than the limit";
#else
    // One 256 MiB frame in an address space of 200 MB.
    const std::string in = SparseRecording(dir, uint64_t{16384} * 16384);
    // The file is exactly one frame of 16384 * 16384 = 268435456 bytes, so the geometry is valid
    // and memory is what runs out. RLIMIT_AS limits address space, so an allocation too large for
    // it fails at once, however much memory the machine has.
    const ToolRun r = RunToolWithLimit("convert " + in + " " + dir.File("o.mraw") + " -W 16384 -H 16384", RLIMIT_AS, 200'000'000, dir);
    EXPECT_EQ(r.status, 7) << r.err;
    EXPECT_NE(r.err.find(in + ": out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
#endif
}

TEST_F(ToolConvert, InterruptFinishesTheOutputUpToTheLastWholeFrame) {
    constexpr uint64_t kFrame = 512 * 512 * 2;
    const std::string in = SparseRecording(dir, 20000 * kFrame);  // far more than a test waits for
    struct Case {
        const char* ext;
        int signal;
    };
    // SIGHUP: a closed terminal or a dropped remote session.
    const Case cases[] = {{".mraw", SIGINT}, {".tif", SIGINT}, {".mraw", SIGHUP}, {".tif", SIGHUP}, {".mraw", SIGTERM}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ext) + " signal " + std::to_string(c.signal));
        // Each run needs a new output name: the wait below looks at the size of this file, and a
        // leftover from the run before would end it at once.
        const std::string out = dir.File("out" + std::to_string(n++) + c.ext);
        const pid_t pid = Spawn({KIV_TOOL, "convert", in, out, "-W", "512", "-H", "512", "-b", "12", "--packing", "16", "-q"});
        // Wait until the output holds a few frames, then send the signal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < deadline &&
               (!std::filesystem::exists(out, ec) || std::filesystem::file_size(out, ec) < 4 * kFrame)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(kill(pid, c.signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The tool must catch the signal and exit by itself; death by the signal would make
        // WIFEXITED false. 130 is the shell's 128 + 2 for SIGINT, and it is expected for SIGHUP
        // and SIGTERM as well.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);

        if (std::string(c.ext) == ".mraw") {
            const uint64_t size = std::filesystem::file_size(out);
            EXPECT_GE(size, 4 * kFrame);
            // A child that had already finished but was not yet reaped would still accept the
            // signal, so this bound shows that the run really was cut short.
            EXPECT_LT(size, 20000 * kFrame);
            EXPECT_EQ(size % kFrame, 0u) << size;
        } else {
            std::string pages, log;
            EXPECT_EQ(RunCommand("tiffinfo " + out + " >/dev/null 2>&1"), 0);
            RunCommand("tiffinfo " + out + " 2>/dev/null | grep -c 'Image Width'", &pages);
            EXPECT_GE(std::stoi(pages), 4);
            // tiffinfo reads only the page directories, while load() decodes the pixels, so a page
            // with missing data is caught here. seek() returns None, which makes `or` go on to
            // load().
            EXPECT_EQ(RunCommand(std::string(kPython) + " -c \"from PIL import Image; im = Image.open('" + out +
                                     "'); [im.seek(i) or im.load() for i in range(im.n_frames)]\" 2>&1",
                                 &log),
                      0)
                << log;
        }
    }
}

// A reader that stops reading leaves the tool in a write that cannot end:
// the signal still ends the tool, with status 130 and a message that counts
// the whole frames the reader was given.
TEST_F(ToolConvert, InterruptEndsAWriteToAStalledPipe) {
    struct Case {
        uint32_t width, height;  // 8-bit frames
        int pipeBytes;
    };
    const Case cases[] = {
        {64, 48, 4096},    // 3072-byte frames: one whole frame and a part of the next
        {128, 64, 65536},  // 8192-byte frames: eight whole frames, the ninth waits
    };
    for (const Case& c : cases) {
        const uint64_t frame = uint64_t{c.width} * c.height;
        SCOPED_TRACE(frame);
        const std::string in = SparseRecording(dir, 1000 * frame), err = dir.File("err.txt");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The kernel may round the capacity up and returns what it set, hence "at least". The
        // frame count is later taken from the bytes actually read, not from this figure.
        ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, c.pipeBytes), c.pipeBytes);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(e, 2);
            ::close(fds[0]);
            const std::string w = std::to_string(c.width), h = std::to_string(c.height);
            execl(KIV_TOOL, KIV_TOOL, "convert", in.c_str(), "-", "--to", "mraw", "-W", w.c_str(), "-H", h.c_str(), "-q",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        // The pipe fills and the tool waits in its write.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(kill(pid, SIGINT), 0);
        // Within a few seconds; a tool still waiting after that never ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        pid_t ended = 0;
        // WNOHANG makes waitpid return 0 while the tool still runs, so a tool stuck in its write
        // fails the test at the deadline instead of hanging it.
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (ended == 0) {
            // SIGKILL cannot be caught, so the blocking waitpid after it returns and leaves no
            // zombie; the next case then still runs.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ::close(fds[0]);
            ADD_FAILURE() << "the tool did not end after SIGINT";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 130);

        std::vector<uint8_t> taken(static_cast<size_t>(c.pipeBytes) * 2);
        // The pipe is first read after the tool has ended, so nothing was drained that could have
        // let more frames through. One read takes all that is buffered, as the buffer is twice the
        // requested capacity.
        const ssize_t got = read(fds[0], taken.data(), taken.size());
        ::close(fds[0]);
        // Division drops the partial frame: 4096 bytes hold one frame of 3072, and 65536 bytes
        // hold eight of 8192. The first case expects "frame" in the message, the second "frames".
        const uint64_t whole = static_cast<uint64_t>(got) / frame;
        const std::string message = ReadText(err);
        EXPECT_NE(message.find("standard output holds the " + std::to_string(whole) + (whole == 1 ? " frame " : " frames ")),
                  std::string::npos)
            << message;
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    }
}
#endif

}  // namespace
}  // namespace kiv::test
