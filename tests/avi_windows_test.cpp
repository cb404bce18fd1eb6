// The AVI writer on Windows hands the caller's compression options to the
// system's AVIFile library unchanged, so a compressor installed on the
// machine is the one the file is written with. Run-length encoding
// (Microsoft RLE, 'mrle') ships with Windows and with Wine.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kiv.h"
#include "platform/avi_file.h"
#include "support/media_readers.h"
#include "support/test_files.h"

namespace kiv::test {
namespace {

#if defined(_WIN32)
TEST(AviWindows, TheCallersCompressorWritesTheFrames) {
    EnsureInit();
    TempDir dir;
    const std::string path = dir.File("rle.avi");
    const KIV_ImageDesc d{16, 8, 16, 8, KIV_COLOR_MONO};
    os::AVICOMPRESSOPTIONS options{};
    options.fccType = os::kStreamTypeVideo;
    options.fccHandler = os::MakeFourCC('m', 'r', 'l', 'e');
    options.dwQuality = 10000;
    uint32_t result = 0;
    ASSERT_EQ(KIV_AVIFileSaveOpenW(Wide(path).c_str(), &d, 25, &options, &result), 1) << result;
    std::vector<uint8_t> shown;
    for (uint32_t i = 0; i < 3; ++i) {
        // Runs of equal grey values, which run-length encoding shrinks.
        std::vector<uint8_t> frame(size_t{d.width} * d.height);
        for (size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<uint8_t>(i * 40 + k / 16 * 10);
        uint32_t bytes = 0;
        ASSERT_EQ(KIV_AVIFileSave(i, frame.data(), &bytes, &result), 1) << result;
        for (uint32_t y = 0; y < d.height; ++y)
            shown.insert(shown.end(), frame.begin() + y * d.width, frame.begin() + (y + 1) * d.width);
    }
    KIV_AVIFileSaveClose();

    auto probe = ProbeVideo(path);
    EXPECT_EQ(probe["codec_name"], "msrle");
    EXPECT_EQ(probe["nb_read_frames"], "3");
    const std::vector<uint8_t> pal8 = DecodeFrames(path, "pal8");
    std::vector<uint8_t> got;
    const size_t pixels = size_t{d.width} * d.height;
    for (size_t i = 0; (i + 1) * (pixels + 1024) <= pal8.size(); ++i)
        got.insert(got.end(), pal8.begin() + i * (pixels + 1024), pal8.begin() + i * (pixels + 1024) + pixels);
    EXPECT_EQ(got, shown);
}
#endif

}  // namespace
}  // namespace kiv::test
