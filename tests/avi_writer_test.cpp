// The AVI writer and the AVI file service behind it, read back with ffprobe
// and ffmpeg: frame counts, rates, every frame's pixels, DIB line layout,
// frame positions, files in several RIFF parts and past 4 GiB, and writes
// cut short by the file-size limit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <vector>

#include "container/avi_files.h"
#include "container/avi_limits.h"
#include "container/avi_writer.h"
#include "kiv.h"
#include "platform/avi_file.h"
#include "platform/fault_injection.h"
#include "support/media_readers.h"
#include "support/test_files.h"

namespace kiv::test {
namespace {

// On Windows the file service is the system's AVIFile library, which writes
// AVI 1.0 files (one RIFF, below 4 GiB) by itself: the tests of the
// library's own writer's structure choose that writer there, and those that
// need a POSIX file-size limit or a file past 4 GiB skip.
#if defined(_WIN32)
#define KIV_SKIP_ON_WINDOWS_AVIFILE() \
    GTEST_SKIP() << "tests the library's own AVI writer at POSIX limits; on Windows the system's AVIFile writes the file"
#endif

using os::AVICOMPRESSOPTIONS;

// A chunk or list of a RIFF file, as our own walk of the file finds it.
struct Chunk {
    std::string fcc;   // "RIFF", "LIST" or the chunk's code
    std::string type;  // the list's type
    uint64_t offset;
    uint32_t size;
    int depth;
};

std::string Fcc(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void Walk(const std::vector<uint8_t>& d, uint64_t at, uint64_t end, int depth, std::vector<Chunk>& out) {
    while (at + 8 <= end && at + 8 <= d.size()) {
        const std::string fcc = Fcc(&d[at]);
        const uint32_t size = Le32(&d[at + 4]);
        if (fcc == "RIFF" || fcc == "LIST") {
            out.push_back({fcc, Fcc(&d[at + 8]), at, size, depth});
            Walk(d, at + 12, at + 8 + size, depth + 1, out);
        } else {
            out.push_back({fcc, "", at, size, depth});
        }
        at += 8 + uint64_t{size} + (size & 1);
    }
}

std::vector<Chunk> WalkFile(const std::string& path) {
    const std::vector<uint8_t> d = ReadFileBytes(path);
    std::vector<Chunk> chunks;
    Walk(d, 0, d.size(), 0, chunks);
    return chunks;
}

[[maybe_unused]] size_t Count(const std::vector<Chunk>& chunks, const std::string& fcc, const std::string& type = "") {
    size_t n = 0;
    for (const Chunk& c : chunks) n += c.fcc == fcc && c.type == type;
    return n;
}

// A frame of the caller's layout filled with numbers from seed.
std::vector<uint8_t> MakeFrame(const KIV_ImageDesc& d, uint32_t seed) {
    std::vector<uint8_t> f(size_t{d.lineBytes} * d.height);
    std::mt19937 rng(seed);
    for (auto& b : f) b = static_cast<uint8_t>(rng());
    return f;
}

// What a reader shows of a caller frame: rows top-down without padding,
// pixels as B, G, R (or grey bytes).
std::vector<uint8_t> AsShown(const KIV_ImageDesc& d, const std::vector<uint8_t>& frame) {
    const size_t px = d.bitDepth / 8;
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t* row = &frame[size_t{y} * d.lineBytes];
        for (uint32_t x = 0; x < d.width; ++x) {
            if (px == 1) {
                out.push_back(row[x]);
            } else {
                const uint8_t* p = row + 3 * x;
                const bool rgb = d.colorOrder == KIV_COLOR_RGB;
                out.push_back(rgb ? p[2] : p[0]);
                out.push_back(p[1]);
                out.push_back(rgb ? p[0] : p[2]);
            }
        }
    }
    return out;
}

// Grey frames come out of ffmpeg as pal8: the pixels, then the palette.
std::vector<uint8_t> GreyPixels(const std::vector<uint8_t>& pal8, const KIV_ImageDesc& d, size_t frames) {
    const size_t pixels = size_t{d.width} * d.height;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < frames && (i + 1) * (pixels + 1024) <= pal8.size(); ++i) {
        const uint8_t* f = &pal8[i * (pixels + 1024)];
        out.insert(out.end(), f, f + pixels);
    }
    return out;
}

class AviWriter : public ::testing::Test {
protected:
    void SetUp() override { EnsureInit(); }
    void TearDown() override {
        KIV_AVIFileSaveClose();
        container::SetAviLimitsForTests({});
        container::UseAviFilesForTests(nullptr);
    }

    bool Open(const std::string& name, const KIV_ImageDesc& d, uint32_t rate = 25, void* options = nullptr) {
        path_ = dir_.File(name);
        return KIV_AVIFileSaveOpenW(Wide(path_).c_str(), &d, rate, options, &result_) == 1;
    }
    bool Save(uint32_t index, const std::vector<uint8_t>& frame) {
        bytes_ = 0;
        return KIV_AVIFileSave(index, frame.data(), &bytes_, &result_) == 1;
    }

    TempDir dir_;
    std::string path_;
    uint32_t result_ = 0;
    uint32_t bytes_ = 0;
};

TEST_F(AviWriter, StateErrors) {
    const KIV_ImageDesc d{8, 4, 8, 8, KIV_COLOR_MONO};
    const std::vector<uint8_t> frame = MakeFrame(d, 1);
    EXPECT_FALSE(Save(0, frame));
    EXPECT_EQ(result_, KIV_RESULT_NOT_OPEN);
    KIV_AVIFileSaveClose();  // nothing open: does nothing

    ASSERT_TRUE(Open("first.avi", d));
    const std::string first = path_;
    ASSERT_TRUE(Save(0, frame));
    EXPECT_FALSE(Open("second.avi", d));
    EXPECT_EQ(result_, KIV_RESULT_ALREADY_OPEN);
    EXPECT_FALSE(FileExists(dir_.File("second.avi")));
    ASSERT_TRUE(Save(1, frame));
    EXPECT_EQ(KIV_AVIFileSave(2, nullptr, &bytes_, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    KIV_AVIFileSaveClose();
    EXPECT_FALSE(Save(2, frame));
    EXPECT_EQ(result_, KIV_RESULT_NOT_OPEN);
    EXPECT_EQ(ProbeVideo(first)["nb_read_frames"], "2");

    EXPECT_EQ(KIV_AVIFileSaveOpenW(nullptr, &d, 25, nullptr, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    const KIV_ImageDesc bad{8, 4, 8, 16, KIV_COLOR_MONO};
    EXPECT_FALSE(Open("bad.avi", bad));
    EXPECT_EQ(result_, KIV_RESULT_INVALID_IMAGE);
    EXPECT_FALSE(Open("no/such/dir.avi", d));
    EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
    // A rate of 0 is the caller's fault, found before any file is made.
    EXPECT_FALSE(Open("rate0.avi", d, 0));
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(FileExists(path_));
}

// An open that fails at any point leaves no file behind.
TEST_F(AviWriter, AFailedOpenLeavesNoFile) {
    const KIV_ImageDesc d{8, 4, 8, 8, KIV_COLOR_MONO};
    bool opened = false;
    for (uint64_t n = 1; n < 40 && !opened; ++n) {
        os::fault::FailNth(n);
        opened = Open("failing.avi", d);
        const bool fired = os::fault::Fired();
        os::fault::FailNth(0);
        if (opened) {
            EXPECT_FALSE(fired) << "failure " << n << " went unreported";
            KIV_AVIFileSaveClose();
            break;
        }
        EXPECT_TRUE(fired) << "failure " << n;
        EXPECT_FALSE(FileExists(path_)) << "failure " << n << ", result " << result_;
    }
    EXPECT_TRUE(opened);
}

TEST_F(AviWriter, OnlyUncompressedFramesAreOffered) {
    const KIV_ImageDesc d{8, 4, 24, 24, KIV_COLOR_BGR};
    struct Case {
        uint32_t handler;
        bool opens;
    } cases[] = {{0, true}, {os::kHandlerDib, true}, {os::MakeFourCC('M', 'J', 'P', 'G'), false},
                 {os::MakeFourCC('x', '2', '6', '4'), false}};
    for (const Case& c : cases) {
        AVICOMPRESSOPTIONS options{};
        options.fccType = os::kStreamTypeVideo;
        options.fccHandler = c.handler;
        EXPECT_EQ(Open("c.avi", d, 25, &options), c.opens) << c.handler;
        EXPECT_EQ(result_, c.opens ? KIV_RESULT_SUCCEEDED : KIV_RESULT_FILE_ERROR);
        // A refused open leaves nothing open.
        EXPECT_EQ(Save(0, MakeFrame(d, 2)), c.opens);
        if (!c.opens) {
            EXPECT_EQ(result_, KIV_RESULT_NOT_OPEN);
            EXPECT_FALSE(FileExists(path_)) << c.handler;
        }
        KIV_AVIFileSaveClose();
    }
    EXPECT_TRUE(Open("after.avi", d));
}

TEST_F(AviWriter, GreyFramesWithPaddedLines) {
    const KIV_ImageDesc d{3, 5, 3, 8, KIV_COLOR_MONO};  // P = 4: one zero byte per line
    ASSERT_TRUE(Open("grey.avi", d, 500));
    std::vector<uint8_t> shown;
    for (uint32_t i = 0; i < 4; ++i) {
        const std::vector<uint8_t> f = MakeFrame(d, 10 + i);
        ASSERT_TRUE(Save(i, f)) << result_;
        EXPECT_EQ(bytes_, 4u * 5u);
        const std::vector<uint8_t> s = AsShown(d, f);
        shown.insert(shown.end(), s.begin(), s.end());
    }
    KIV_AVIFileSaveClose();

    auto probe = ProbeVideo(path_);
    EXPECT_EQ(probe["pix_fmt"], "pal8");
    EXPECT_EQ(probe["width"], "3");
    EXPECT_EQ(probe["height"], "5");
    EXPECT_EQ(probe["r_frame_rate"], "500/1");
    EXPECT_EQ(probe["nb_frames"], "4");
    EXPECT_EQ(probe["nb_read_frames"], "4");
    EXPECT_EQ(GreyPixels(DecodeFrames(path_, "pal8"), d, 4), shown);

    // The format is the 1064-byte header with the grey colour table.
    const std::vector<uint8_t> bytes = ReadFileBytes(path_);
    for (const Chunk& c : WalkFile(path_)) {
        if (c.fcc != "strf") continue;
        ASSERT_EQ(c.size, 1064u);
        const uint8_t* bmi = &bytes[c.offset + 8];
        EXPECT_EQ(Le32(bmi + 32), 256u);        // biClrUsed
        EXPECT_EQ(Le32(bmi + 20), 20u);         // biSizeImage = P x height
        EXPECT_EQ(Le32(bmi + 40 + 4 * 200), 0x00C8C8C8u);
    }
}

TEST_F(AviWriter, ColourFramesInBothOrdersAndPitches) {
    struct Case {
        uint32_t width, lineBytes, colorOrder;
    } cases[] = {{5, 15, KIV_COLOR_BGR}, {5, 20, KIV_COLOR_RGB}, {5, 17, KIV_COLOR_RGB}, {4, 12, KIV_COLOR_RGB},
                 {7, 21, KIV_COLOR_BGR}, {1, 3, KIV_COLOR_RGB}};
    for (const Case& c : cases) {
        const KIV_ImageDesc d{c.width, 6, c.lineBytes, 24, c.colorOrder};
        ASSERT_TRUE(Open("colour.avi", d, 30)) << result_;
        std::vector<uint8_t> shown;
        for (uint32_t i = 0; i < 3; ++i) {
            const std::vector<uint8_t> f = MakeFrame(d, 100 + i);
            ASSERT_TRUE(Save(i, f));
            const std::vector<uint8_t> s = AsShown(d, f);
            shown.insert(shown.end(), s.begin(), s.end());
        }
        KIV_AVIFileSaveClose();
        auto probe = ProbeVideo(path_);
        EXPECT_EQ(probe["pix_fmt"], "bgr24") << c.width << " " << c.lineBytes;
        EXPECT_EQ(probe["nb_read_frames"], "3");
        const std::vector<uint8_t> got = DecodeFrames(path_, "bgr24");
        ASSERT_EQ(got.size(), shown.size()) << c.width << " " << c.lineBytes;
        EXPECT_TRUE(got == shown) << c.width << " " << c.lineBytes << " " << c.colorOrder;
    }
}

TEST_F(AviWriter, DibLinesAreBottomUpAndPadded) {
    // width 5, lineBytes 20: P 16, C 16, no pad; the caller's lines 20 apart.
    const KIV_ImageDesc wide{5, 3, 20, 24, KIV_COLOR_BGR};
    const std::vector<uint8_t> f = MakeFrame(wide, 7);
    std::vector<uint8_t> dib(48, 0xEE);
    container::BuildDibFrame(f.data(), wide, false, dib.data());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(0, std::memcmp(&dib[16 * i], &f[20 * (2 - i)], 16)) << i;
    }
    // width 3 grey, lineBytes 3: P 4, one zero byte after each line.
    const KIV_ImageDesc grey{3, 2, 3, 8, KIV_COLOR_MONO};
    const std::vector<uint8_t> g = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> gd(8, 0xEE);
    container::BuildDibFrame(g.data(), grey, false, gd.data());
    EXPECT_EQ(gd, (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
    // RGB with a pitch that is no multiple of 3: every pixel exchanged.
    const KIV_ImageDesc rgb{2, 1, 7, 24, KIV_COLOR_RGB};
    const std::vector<uint8_t> r = {1, 2, 3, 4, 5, 6, 9};
    std::vector<uint8_t> rd(8, 0xEE);
    container::BuildDibFrame(r.data(), rgb, true, rd.data());
    EXPECT_EQ(rd, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 0}));
}

TEST_F(AviWriter, FramesGoWhereTheCallerPutsThem) {
    const KIV_ImageDesc d{4, 4, 12, 24, KIV_COLOR_BGR};
    ASSERT_TRUE(Open("gaps.avi", d));
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < 4; ++i) frames.push_back(MakeFrame(d, 200 + i));
    ASSERT_TRUE(Save(0, frames[0]));
    ASSERT_TRUE(Save(1, frames[1]));
    ASSERT_TRUE(Save(2, frames[2]));
    ASSERT_TRUE(Save(7, frames[3]));  // positions 3 to 6 stay empty
    EXPECT_EQ(bytes_, 48u);
    if (UnderWine()) {
        // Wine's AVIFile appends a frame written below the next position
        // instead of refusing it; only the gap is checked there.
    } else {
        EXPECT_FALSE(Save(5, frames[0]));  // below the next position
        EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
        EXPECT_FALSE(Save(7, frames[0]));
    }
    ASSERT_TRUE(Save(8, frames[0]));  // the writer stayed open
    KIV_AVIFileSaveClose();

    auto probe = ProbeVideo(path_);
    EXPECT_EQ(probe["nb_frames"], "9");
    EXPECT_EQ(probe["nb_read_frames"], "5");  // empty frames carry no picture
    EXPECT_EQ(FramePositions(path_), (std::vector<int64_t>{0, 1, 2, 7, 8}));
    std::vector<uint8_t> shown;
    for (int k : {0, 1, 2, 3, 0}) {
        const std::vector<uint8_t> s = AsShown(d, frames[k]);
        shown.insert(shown.end(), s.begin(), s.end());
    }
    EXPECT_TRUE(DecodeFrames(path_, "bgr24") == shown);
}

// Frames that span several RIFF parts, with small part limits, read back
// whole; the structure is the OpenDML one.
TEST_F(AviWriter, ContinuesInOpenDmlParts) {
    container::UseAviFilesForTests(&container::RiffAviFile());
    struct Case {
        container::AviLimits limits;
        uint32_t gapAt;
    } cases[] = {{{16 << 10, 1u << 20, 64}, 1000}, {{1u << 30, 7, 64}, 1000}, {{16 << 10, 1u << 20, 64}, 20}};
    for (const Case& c : cases) {
        container::SetAviLimitsForTests(c.limits);
        const KIV_ImageDesc d{16, 16, 48, 24, KIV_COLOR_RGB};  // 768-byte frames
        ASSERT_TRUE(Open("parts.avi", d, 60));
        std::vector<uint8_t> shown;
        std::vector<int64_t> positions;
        uint32_t position = 0;
        for (uint32_t i = 0; i < 60; ++i, ++position) {
            if (i == c.gapAt) position += 40;  // forty empty frames, across part ends
            const std::vector<uint8_t> f = MakeFrame(d, 300 + i);
            ASSERT_TRUE(Save(position, f)) << i << " " << result_;
            const std::vector<uint8_t> s = AsShown(d, f);
            shown.insert(shown.end(), s.begin(), s.end());
            positions.push_back(position);
        }
        KIV_AVIFileSaveClose();

        const std::vector<Chunk> chunks = WalkFile(path_);
        const size_t parts = Count(chunks, "RIFF", "AVIX") + 1;
        EXPECT_GT(parts, 3u);
        EXPECT_EQ(Count(chunks, "RIFF", "AVI "), 1u);
        EXPECT_EQ(Count(chunks, "idx1"), 1u);
        EXPECT_EQ(Count(chunks, "ix00"), parts);
        EXPECT_EQ(Count(chunks, "LIST", "movi"), parts);
        const std::vector<uint8_t> bytes = ReadFileBytes(path_);
        for (const Chunk& ch : chunks) {
            if (ch.fcc == "indx") {
                EXPECT_EQ(Le32(&bytes[ch.offset + 12]), parts);  // entries in use
            }
            if (ch.fcc == "dmlh") {
                EXPECT_EQ(Le32(&bytes[ch.offset + 8]), position);
            }
        }
        auto probe = ProbeVideo(path_);
        EXPECT_EQ(probe["nb_frames"], std::to_string(position));
        EXPECT_EQ(probe["nb_read_frames"], "60");
        EXPECT_EQ(FramePositions(path_), positions);
        const std::vector<uint8_t> got = DecodeFrames(path_, "bgr24");
        ASSERT_EQ(got.size(), shown.size());
        EXPECT_TRUE(got == shown);
    }
}

TEST_F(AviWriter, AFullSuperIndexEndsTheFileCleanly) {
    container::UseAviFilesForTests(&container::RiffAviFile());
    container::SetAviLimitsForTests({1u << 30, 4, 3});  // three parts of four frames
    const KIV_ImageDesc d{8, 8, 8, 8, KIV_COLOR_MONO};
    ASSERT_TRUE(Open("full.avi", d));
    std::vector<uint8_t> shown;
    uint32_t i = 0;
    for (; i < 20; ++i) {
        const std::vector<uint8_t> f = MakeFrame(d, 400 + i);
        if (!Save(i, f)) break;
        const std::vector<uint8_t> s = AsShown(d, f);
        shown.insert(shown.end(), s.begin(), s.end());
    }
    EXPECT_EQ(i, 12u);
    EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
    KIV_AVIFileSaveClose();
    EXPECT_EQ(ProbeVideo(path_)["nb_read_frames"], "12");
    EXPECT_EQ(GreyPixels(DecodeFrames(path_, "pal8"), d, 12), shown);
}

// The file-size limit stops the writes: each failed save reports 12, the
// writer stays open, and the frames written before stay playable whether
// or not the indexes still fit at the close.
TEST_F(AviWriter, WritesCutShortByTheFileSizeLimit) {
#if defined(_WIN32)
    KIV_SKIP_ON_WINDOWS_AVIFILE();
#else
    const KIV_ImageDesc d{64, 32, 192, 24, KIV_COLOR_BGR};  // 6144-byte frames
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < 12; ++i) frames.push_back(MakeFrame(d, 500 + i));

    // Where the index of five frames starts: a limit there leaves no room
    // for any index after the fifth frame.
    ASSERT_TRUE(Open("reference.avi", d));
    for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(Save(i, frames[i]));
    KIV_AVIFileSaveClose();
    uint64_t indexAt = 0;
    for (const Chunk& c : WalkFile(path_)) {
        if (c.fcc == "ix00") indexAt = c.offset;
    }
    ASSERT_GT(indexAt, 0u);

    std::signal(SIGXFSZ, SIG_IGN);
    for (const uint64_t limit : {indexAt + 3000, indexAt}) {
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        ASSERT_TRUE(Open("limited.avi", d));
        rlimit lim{limit, old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        std::vector<uint8_t> shown;
        uint32_t written = 0;
        for (uint32_t i = 0; i < 8; ++i) {
            if (Save(i, frames[i])) {
                ++written;
                const std::vector<uint8_t> s = AsShown(d, frames[i]);
                shown.insert(shown.end(), s.begin(), s.end());
            } else {
                EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
                EXPECT_EQ(bytes_, 0u);
                break;
            }
        }
        EXPECT_EQ(written, 5u);
        EXPECT_FALSE(Save(5, frames[5]));  // still open, still refused
        EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
        KIV_AVIFileSaveClose();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

        auto probe = ProbeVideo(path_);
        EXPECT_EQ(probe["nb_frames"], "5") << limit;
        EXPECT_EQ(probe["nb_read_frames"], "5") << limit;
        const std::vector<uint8_t> got = DecodeFrames(path_, "bgr24");
        ASSERT_EQ(got.size(), shown.size()) << limit;
        EXPECT_TRUE(got == shown) << limit;
    }
#endif
}

// An AVI of more than 4 GiB, read back whole: every frame's checksum.
TEST_F(AviWriter, MoreThanFourGibibytes) {
#if defined(_WIN32)
    KIV_SKIP_ON_WINDOWS_AVIFILE();
#else
    const std::filesystem::space_info space = std::filesystem::space(dir_.path());
    if (space.available < (uint64_t{12} << 30)) GTEST_SKIP() << "needs 12 GB of free disk";
    const KIV_ImageDesc d{1920, 1080, 5760, 24, KIV_COLOR_BGR};
    constexpr uint32_t kDistinct = 13;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint32_t> sums;
    for (uint32_t i = 0; i < kDistinct; ++i) {
        frames.push_back(MakeFrame(d, 600 + i));
        sums.push_back(Adler32(frames.back().data(), frames.back().size()));
    }
    const uint64_t frameBytes = frames[0].size();
    const auto count = static_cast<uint32_t>(((uint64_t{4} << 30) + (256u << 20)) / frameBytes);
    ASSERT_TRUE(Open("big.avi", d, 1000));
    for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(Save(i, frames[i % kDistinct])) << i << " " << result_;
    KIV_AVIFileSaveClose();
    EXPECT_GT(std::filesystem::file_size(path_), uint64_t{4} << 30);

    const std::vector<uint32_t> got = DecodeFrameSums(path_, "bgr24");
    ASSERT_EQ(got.size(), count);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(got[i], sums[i % kDistinct]) << "frame " << i;
#endif
}

}  // namespace
}  // namespace kiv::test
