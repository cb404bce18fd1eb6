// Demo step: a small two-head Tavrix2 recording (a colour head and a
// monochrome head side by side) is written as a series of four files, its
// header read back, the defective pixels of a frame repaired and the frame
// converted to colour.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo.h"
#include "kiv.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

constexpr uint32_t kHeadWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr uint32_t kWidth = 2 * kHeadWidth;
constexpr uint32_t kBitmapOffset = 4096;
constexpr uint32_t kBitmapBytes = 32768;

using Pixels = std::vector<std::pair<uint32_t, uint32_t>>;

// Defective pixels of each head's map, (x, y) within the head.
const Pixels kHead1Defects = {{10, 10}, {11, 10}, {40, 33}, {41, 34}, {80, 60}, {100, 7}, {150, 110}, {3, 100}};
const Pixels kHead2Defects = {{20, 20}, {21, 21}, {90, 45}, {130, 100}, {5, 115}};

void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A head's defect bitmap as the camera stores it: bit y * 512 + x, most
// significant bit first, each group of four bytes stored in reverse.
void PutBitmap(std::vector<uint8_t>& f, size_t at, const Pixels& pixels) {
    for (const auto& [x, y] : pixels) {
        const uint32_t k = y * 512 + x;
        const uint32_t i = k / 8;
        f[at + 4 * (i / 4) + 3 - i % 4] |= static_cast<uint8_t>(0x80 >> (k % 8));
    }
}

std::vector<uint8_t> DataFile(uint32_t number) {
    std::vector<uint8_t> f(kBitmapOffset + 2 * kBitmapBytes, 0);
    Put32(f, 1536, 0x4C4C4554);  // "TELL"
    Put32(f, 1540, number);
    Put32(f, 1544, 1);
    Put32(f, 1548, 1);
    Put16(f, 1564, kHeight);
    Put16(f, 1566, kWidth);
    Put16(f, 1588, 1);  // head 1: 8 bits, colour
    Put16(f, 1590, 1);
    Put16(f, 1776, 1);  // head 2: 8 bits, monochrome
    Put16(f, 1778, 0);
    Put32(f, 1688, 300), Put32(f, 1692, 256), Put32(f, 1696, 220);  // head-1 gains
    Put32(f, 1740, 1);  // file 1 was written last: the series starts at 2
    Put32(f, 1744, kBitmapOffset);
    Put32(f, 1780, 0);  // rotationStep
    Put32(f, 1792, 3);  // two heads
    for (size_t i = 0; i < 100; ++i) Put32(f, 2048 + 4 * i, 0xFFFFFFFF);
    Put32(f, 2048, 0x10000000 | 1000);  // the reference marker
    Put32(f, 2052, 1100);
    Put32(f, 2056, 1250);
    PutBitmap(f, kBitmapOffset, kHead1Defects);
    PutBitmap(f, kBitmapOffset + kBitmapBytes, kHead2Defects);
    return f;
}

// One frame: head 1 an RGGB mosaic of the colour bars, head 2 the grey
// gradient, with every listed pixel stuck at full scale.
std::vector<uint8_t> MakeFrame() {
    const std::vector<uint8_t> colour = MakeColour24(kHeadWidth, kHeight);
    const std::vector<uint8_t> grey = MakeGrey8(kHeadWidth, kHeight);
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kHeadWidth; ++x) {
            const int channel = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
            frame[size_t{y} * kWidth + x] = colour[(size_t{y} * kHeadWidth + x) * 3 + channel];
            frame[size_t{y} * kWidth + kHeadWidth + x] = grey[size_t{y} * kHeadWidth + x];
        }
    }
    for (const auto& [x, y] : kHead1Defects) frame[size_t{y} * kWidth + x] = 255;
    for (const auto& [x, y] : kHead2Defects) frame[size_t{y} * kWidth + kHeadWidth + x] = 255;
    return frame;
}

void RecordingStep(DemoContext& ctx) {
    const std::string dir = ctx.Path("recording");
    std::error_code ec;
    std::filesystem::create_directories(FsPath(dir), ec);
    for (uint32_t n = 0; n < 4; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/fil%04u.dat", n);
        const std::string path = dir + name;
        const std::vector<uint8_t> bytes = DataFile(n);
        std::ofstream(FsPath(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        ctx.Wrote(path, "Tavrix2 data file, two heads 160 x 120");
    }

    auto header = std::make_unique<KIV_Tavrix2Header>();
    KIV_Tavrix2Info info{};
    info.header = header.get();
    uint32_t result = 0;
    if (!KIV_Tavrix2FileGetHeaderW(LibraryPath(dir + "/fil0000.dat").c_str(), &info, &result)) {
        ctx.Failed("KIV_Tavrix2FileGetHeaderW", result);
        return;
    }
    std::printf("  header: %u x %u, %s, files", info.desc.width, info.desc.height,
                info.twoHeads ? "two heads" : "one head");
    for (uint32_t i = 0; i < header->fileCount; ++i) std::printf(" %04u", header->files[i]);
    std::printf(", %u markers relative to %u, %u defects listed\n", header->markerCount, header->markerBase,
                header->defectCount);
    if (header->fileCount != 4 || header->files[0] != 2 || header->defectCount != 13) {
        ctx.Failed("Tavrix2 header contents", result);
        return;
    }

    std::vector<uint8_t> frame = MakeFrame();
    KIV_Fil_TRX2_PixelDefRevision(frame.data(), 0, &info);
    int stuck = 0;
    for (uint32_t i = 0; i < header->defectCount; ++i) {
        const uint32_t x = header->defects[i] >> 16, y = header->defects[i] & 0xFFFF;
        stuck += frame[size_t{y} * kWidth + x] == 255;
    }
    std::printf("  repaired %u defective pixels, %d still at full scale\n", header->defectCount, stuck);

    KIV_BayerParam param{};
    param.mode = 0;
    param.sensorType = 2;   // RGGB
    param.channelOrder = 1;  // B, G, R as BMP stores it
    param.sharpness = 1;
    const int32_t matrix[9] = {300, -22, -22, -22, 300, -22, -22, -22, 300};
    std::copy(std::begin(matrix), std::end(matrix), param.colorMatrix);
    std::vector<uint8_t> colour(size_t{3} * kWidth * kHeight);
    if (KIV_Fil_TRX2_BayerConvert(frame.data(), colour.data(), 0, &info, &param, &result) != 1) {
        ctx.Failed("KIV_Fil_TRX2_BayerConvert", result);
        return;
    }
    const KIV_ImageDesc desc{kWidth, kHeight, 3 * kWidth, 24, KIV_COLOR_BGR};
    const std::string bmp = ctx.Path("recording-frame.bmp");
    if (!KIV_BMPFileSaveW(LibraryPath(bmp).c_str(), &desc, colour.data(), &result)) {
        ctx.Failed("KIV_BMPFileSaveW", result);
        return;
    }
    ctx.Wrote(bmp, "repaired two-head frame: colour head 1, grey head 2");
}

DEMO_STEP(60, "Tavrix2 recording: header, defect repair, two-head conversion", RecordingStep);

}  // namespace
}  // namespace kiv::tool
