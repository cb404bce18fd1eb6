// Recordings past 4 GiB, written through the exports frame by frame: MRAW
// files in both modes read back at their exact frames, and a multi-page
// TIFF that runs into classic TIFF's 4 GiB limit. Each writes several GiB,
// so they run only when KIV_LARGE_TESTS=1 is set and the disk has room.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiv.h"
#include "support/media_readers.h"
#include "support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kiv::test::Wide;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// Skips unless asked for and the temporary folder has room for bytes.
bool SkipLarge(const kiv::test::TempDir& dir, uint64_t bytes, std::string* why) {
    const char* on = std::getenv("KIV_LARGE_TESTS");
    if (on == nullptr || std::strcmp(on, "1") != 0) {
        *why = "writes several GiB; set KIV_LARGE_TESTS=1 to run";
        return true;
    }
    std::error_code ec;
    const auto space = std::filesystem::space(dir.path(), ec);
    if (ec || space.available < bytes + (uint64_t{1} << 30)) {
        *why = "not enough room in " + dir.path();
        return true;
    }
    return false;
}

// Frame i: a fixed pattern with the frame number stamped into its first and
// last eight bytes and every 64 KiB, so a frame read from the wrong offset
// (or one cut at 4 GiB) is told apart.
void Stamp(uint8_t* frame, size_t bytes, uint32_t i) {
    for (size_t at = 0; at + 8 <= bytes; at += 65536) std::memcpy(frame + at, &i, 4), std::memcpy(frame + at + 4, &i, 4);
    std::memcpy(frame + bytes - 8, &i, 4);
    std::memcpy(frame + bytes - 4, &i, 4);
}
Bytes Pattern(size_t bytes) {
    Bytes f(bytes);
    for (size_t k = 0; k < bytes; ++k) f[k] = static_cast<uint8_t>(k * 7 + (k >> 12));
    return f;
}

struct MrawCase {
    const char* name;
    uint32_t depthCode;  // 0: the 8-bit family, 2: 12-bit samples packed
    bool frameLimit;     // true: mapped views of a pre-sized file
};

TEST(LargeRecordings, MrawPastFourGiBReadsBackAtExactFrames) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    // 4000 x 3000: 12,000,000 bytes a frame at 8 bits, 18,000,000 packed at
    // 12; neither divides 4 GiB, so one frame straddles the boundary.
    constexpr uint32_t kW = 4000, kH = 3000;
    const MrawCase cases[] = {{"8-bit, file pointer", 0, false}, {"12-bit packed, frame limit", 2, true}};
    std::string why;
    if (SkipLarge(dir, kFourGiB + (uint64_t{64} << 20), &why)) GTEST_SKIP() << why;
    for (const MrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool packed = c.depthCode == 2;
        const KIV_ImageDesc d{kW, kH, packed ? 2 * kW : kW, static_cast<uint16_t>(packed ? 12 : 8), 0};
        const uint64_t stored = packed ? uint64_t{kW} * kH * 3 / 2 : uint64_t{kW} * kH;
        const uint32_t straddling = static_cast<uint32_t>(kFourGiB / stored);
        const uint32_t frames = straddling + 3;
        // The caller's frame: bytes at 8 bits; at 12 bits samples whose
        // packed form is made from the same pattern.
        Bytes frame8 = Pattern(size_t{kW} * kH);
        std::vector<uint16_t> frame16(packed ? size_t{kW} * kH : 0);
        const std::string path = dir.File("big.mraw");
        uint32_t r = 0;
        KIV_MRAWHandle h{};
        const int32_t limit = c.frameLimit ? static_cast<int32_t>(frames) : 0;
        if (packed) {
            ASSERT_EQ(KIV_MRAW16FileSaveOpenWithW(&h, Wide(path).c_str(), &d, 2, 1, limit, &r), 1) << r;
        } else {
            ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&h, Wide(path).c_str(), &d, limit, &r), 1) << r;
        }
        auto fill = [&](uint32_t i) {
            Stamp(frame8.data(), frame8.size(), i);
            if (packed)
                for (size_t k = 0; k < frame16.size(); ++k)
                    frame16[k] = static_cast<uint16_t>((frame8[k] << 4 | frame8[(k + 1) % frame8.size()] >> 4) & 0xFFF);
        };
        for (uint32_t i = 0; i < frames; ++i) {
            fill(i);
            const int ok = packed ? KIV_MRAW16FileSaveWith(&h, frame16.data(), &r) : KIV_MRAWFileSaveWith(&h, frame8.data(), &r);
            ASSERT_EQ(ok, 1) << "frame " << i << " result " << r;
        }
        ASSERT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1);
        ASSERT_EQ(std::filesystem::file_size(path), uint64_t{frames} * stored);

        KIV_MRAWHandle in{};
        ASSERT_EQ(KIV_MRAWFileLoadOpenW(Wide(path).c_str(), &d, &in, c.depthCode, &r), 1) << r;
        EXPECT_EQ(in.frameCount, frames);
        Bytes back8(packed ? 0 : size_t{kW} * kH);
        std::vector<uint16_t> back16(packed ? size_t{kW} * kH : 0);
        for (uint32_t i : {uint32_t{0}, straddling - 1, straddling, straddling + 1, frames - 1}) {
            fill(i);
            if (packed) {
                ASSERT_EQ(KIV_MRAWFileLoad(&in, back16.data(), static_cast<int32_t>(i), &r), 1) << r;
                EXPECT_TRUE(back16 == frame16) << "frame " << i;
            } else {
                ASSERT_EQ(KIV_MRAWFileLoad(&in, back8.data(), static_cast<int32_t>(i), &r), 1) << r;
                EXPECT_TRUE(back8 == frame8) << "frame " << i;
            }
        }
        KIV_MRAWFileLoadClose(&in, &r);
        std::filesystem::remove(path);
    }
}

// Classic TIFF addresses its file with 32-bit offsets. Pages of 64 MiB run
// into the limit after about 64 pages: that save reports 12, the writer is
// closed, and every page stored before stays readable, by libtiff's
// tiffinfo and by PIL.
TEST(LargeRecordings, MultiPageTiffAtTheClassicLimitFailsCleanly) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    std::string why;
    if (SkipLarge(dir, kFourGiB, &why)) GTEST_SKIP() << why;
    constexpr uint32_t kSide = 8192;
    const KIV_ImageDesc d{kSide, kSide, kSide, 8, 0};
    Bytes page = Pattern(size_t{kSide} * kSide);
    const std::string path = dir.File("big.tif");
    uint32_t r = 0;
    ASSERT_EQ(KIV_MTIFFFileSaveOpenW(Wide(path).c_str(), &d, 0, &r), 1) << r;
    uint32_t stored = 0;
    for (; stored < 80; ++stored) {
        page[0] = static_cast<uint8_t>(stored);
        page[page.size() - 1] = static_cast<uint8_t>(stored * 3);
        if (KIV_MTIFFFileSave(page.data(), nullptr, &r) != 1) break;
    }
    EXPECT_EQ(r, uint32_t{KIV_RESULT_FILE_ERROR});
    ASSERT_GT(stored, 60u);
    ASSERT_LT(stored, 80u);
    // The writer is closed: a save finds no file open, a close has nothing to do.
    EXPECT_EQ(KIV_MTIFFFileSave(page.data(), nullptr, &r), 0);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_INVALID_IMAGE});
    EXPECT_EQ(KIV_MTIFFFileSaveClose(&r), 1);

    std::string info;
    EXPECT_EQ(kiv::test::RunCommand("tiffinfo " + kiv::test::Quote(path) + " 2>&1", &info), 0) << info.substr(0, 2000);
    size_t dirs = 0;
    for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
        ++dirs;
    EXPECT_EQ(dirs, stored);
    EXPECT_EQ(info.find("rror"), std::string::npos) << info.substr(0, 2000);

    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "n = 0\n"
        "while True:\n"
        "    im.seek(n)\n"
        "    w, h = im.size\n"
        "    print(n, im.getpixel((0, 0)), im.getpixel((w - 1, h - 1)))\n"
        "    n += 1\n"
        "    try:\n"
        "        im.seek(n)\n"
        "    except EOFError:\n"
        "        break\n";
    std::string out;
    ASSERT_EQ(kiv::test::RunCommand(kiv::test::PythonWithPil() + " -c " + kiv::test::Quote(script) + " " +
                                        kiv::test::Quote(path) + " 2>&1",
                                    &out),
              0)
        << out.substr(0, 2000);
    std::string want;
    for (uint32_t i = 0; i < stored; ++i)
        want += std::to_string(i) + " " + std::to_string(i & 0xFF) + " " + std::to_string((i * 3) & 0xFF) + "\n";
    EXPECT_EQ(out, want);
}

// The tool names classic TIFF's limit as the cause, and keeps the pages
// before. The input is sparse: it takes no room on the disk.
TEST(LargeRecordings, ToolNamesTheClassicTiffLimit) {
    if (std::string(KIV_TOOL).empty()) GTEST_SKIP() << "the tool is not built";
    kiv::test::TempDir dir;
    std::string why;
    if (SkipLarge(dir, kFourGiB, &why)) GTEST_SKIP() << why;
    constexpr uint64_t kFrame = uint64_t{8192} * 8192;
    const std::string in = dir.File("in.mraw"), out = dir.File("big.tif");
    { std::ofstream create(in); }
    std::filesystem::resize_file(in, 80 * kFrame);
    std::string err;
    const int status = kiv::test::RunCommand(std::string(KIV_TOOL) + " convert " + in + " " + out + " -W 8192 -H 8192 2>&1", &err);
    EXPECT_EQ(status, 5) << err;
    EXPECT_NE(err.find("classic TIFF file holds at most 4 GiB"), std::string::npos) << err;
    std::string pages;
    EXPECT_EQ(kiv::test::RunCommand("tiffinfo " + out + " 2>&1 | grep -c 'TIFF Directory'", &pages), 0);
    EXPECT_GT(std::stoi(pages), 60);
}

}  // namespace
