// The demo's last step: a 12-bit Bayer recording made up here (a colour
// chart, fine moving stripes and a moving disc), stored as MRAW, read back
// and converted with each of the three demosaicing modes, written as TIFF,
// AVI and BMP files, and a side-by-side picture of the three modes. Ends
// with a table of what it wrote and how fast.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "demo.h"
#include "kiv.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

// Both sides are even, so the mosaic consists of whole 2 x 2 filter cells, and a row of 256
// samples at 12 bits packs into exactly 384 bytes.
constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 192;
constexpr uint32_t kFrames = 240;
constexpr uint32_t kBits = 12;
constexpr uint32_t kSensor = 10;     // RGGB; every mode takes it at 12 bits
constexpr uint32_t kTiffEvery = 10;  // every tenth frame goes into the TIFF files

// Patches of the colour chart, 6 x 3, as 8-bit R, G, B.
constexpr uint8_t kChart[18][3] = {
    {115, 82, 68},  {194, 150, 130}, {98, 122, 157}, {87, 108, 67},  {133, 128, 177}, {103, 189, 170},
    {214, 126, 44}, {80, 91, 166},   {193, 90, 99},  {94, 60, 108},  {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},  {70, 148, 73},   {175, 54, 60},  {231, 199, 31}, {187, 86, 149},  {8, 133, 161},
};

// The scene at one pixel of frame t, 12-bit R, G, B.
void Scene(uint32_t x, uint32_t y, uint32_t t, int rgb[3]) {
    const uint32_t chartRows = kHeight * 3 / 4;
    if (y < chartRows) {
        // Column and row stay inside the 6 x 3 chart: x = 255 gives 1530 / 256 = 5, and y = 143,
        // the last chart row, gives 429 / 144 = 2.
        const uint32_t col = x * 6 / kWidth;
        const uint32_t row = y * 3 / chartRows;
        // A thin dark grid between the patches.
        const bool grid = (x * 6 % kWidth) < 6 || (y * 3 % chartRows) < 5;
        // The factor 16 lifts 8-bit values to 12 bits, so 231 becomes 3696. The grid test picks
        // one column per patch (x = 0, 43, 86, 128, 171, 214) and two rows per patch (y = 0 and 1,
        // 48 and 49, 96 and 97).
        for (int c = 0; c < 3; ++c) rgb[c] = grid ? 120 : kChart[row * 6 + col][c] * 16;
    } else {
        // Fine diagonal stripes that drift with time: where the modes differ.
        const double phase = (x + y) * 0.9 + (x * x) * 0.004 - t * 0.35;
        // The sine swings the value between 248 and 3848, which leaves room in 12 bits for the
        // noise added later. The squared term in the phase narrows the stripes to the right: the
        // step between neighbouring pixels grows from 0.9 to about 2.9 radians, close to one
        // period in two pixels.
        const int v = static_cast<int>(2048 + 1800 * std::sin(phase));
        rgb[0] = rgb[1] = rgb[2] = v;
    }
    // A white disc travelling across the frame.
    const double cx = 20 + (kWidth - 40) * (0.5 + 0.5 * std::sin(t * 0.05));
    // The centre stays within 20 to 236 across and 20 to 172 down, so with a radius of 18 the disc
    // is not cut off by the frame's edge.
    const double cy = 20 + (kHeight - 40) * (0.5 + 0.5 * std::sin(t * 0.083 + 1.0));
    const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    // The disc is drawn last so that it covers chart and stripes alike; 3900 stays below 4095 even
    // with the noise on top.
    if (d2 < 18 * 18) rgb[0] = rgb[1] = rgb[2] = 3900;
}

// One RGGB mosaic frame with a little sensor-like noise.
void MakeMosaic(uint32_t t, std::vector<uint16_t>& mosaic) {
    // The seed depends on t alone, so a frame can be made again with identical noise. It must not
    // be zero, since the shifts and XORs below would then yield nothing but zeros.
    uint32_t noise = 2463534242u + t;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            int rgb[3];
            Scene(x, y, t, rgb);
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // noise % 33 is 0 to 32, so the offset runs from -16 to 16. The cast to int has to
            // come before the subtraction, which in unsigned arithmetic would wrap for values
            // below 16.
            const int v = rgb[channel] + static_cast<int>(noise % 33) - 16;
            // Clamping comes before the cast because a negative int would turn into a large 16-bit
            // sample.
            mosaic[size_t{y} * kWidth + x] = static_cast<uint16_t>(std::clamp(v, 0, 4095));
        }
    }
}

// One line of the closing table. seconds sums the time spent around the library calls; bytes is a
// file size, except in the Bayer rows, where it is the amount of pixel data made.
struct TableRow {
    std::string file;
    std::string what;
    uint32_t frames;
    uint64_t bytes;
    double seconds;
};

// The steady clock does not jump when the system time is set, so a difference cannot come out
// negative.
double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// 12-bit R,G,B words to 8-bit bytes.
void To8(const std::vector<uint16_t>& in, std::vector<uint8_t>& out) {
    out.resize(in.size());
    // Dropping the low four bits maps 4095 to 255 and 3900 to 243.
    for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<uint8_t>(in[i] >> 4);
}

// A failure to write the recording or to open it for reading ends the step, as all the rest is
// made from it. Later failures are counted and the other outputs go on.
void Showcase(DemoContext& ctx) {
    const size_t px = size_t{kWidth} * kHeight;
    std::vector<TableRow> table;
    uint32_t result = 0;

    // 1. The recording, 12-bit packed MRAW.
    const std::string mraw = ctx.Path("showcase_bayer12.mraw");
    // Describes the samples in memory, one 16-bit word each, hence 512 bytes a line; the packing
    // argument sets the layout in the file. Saving, loading and conversion share this descriptor.
    const KIV_ImageDesc mosaicDesc{kWidth, kHeight, kWidth * 2, kBits, KIV_COLOR_MONO};
    std::vector<uint16_t> mosaic(px);
    {
        double secs = 0;
        KIV_MRAWHandle w{};
        if (!KIV_MRAW16FileSaveOpenWithW(&w, LibraryPath(mraw).c_str(), &mosaicDesc, KIV_DEPTH_12_PACKED, 1, 0, &result)) {
            return ctx.Failed("open " + mraw, result);
        }
        for (uint32_t t = 0; t < kFrames; ++t) {
            MakeMosaic(t, mosaic);
            // The clock starts after MakeMosaic, so the cost of making the scene does not count as
            // writing time.
            const auto t0 = std::chrono::steady_clock::now();
            const int ok = KIV_MRAW16FileSaveWith(&w, mosaic.data(), &result);
            secs += Since(t0);
            if (!ok) return ctx.Failed("save frame to " + mraw, result);
        }
        // The file has to be closed before its size is measured and before it is opened again
        // below.
        if (!KIV_MRAWFileSaveCloseWith(&w, &result)) return ctx.Failed("close " + mraw, result);
        ctx.Wrote(mraw, "12-bit Bayer recording, packed");
        ctx.viewCommand = ShellWord(mraw) + " -W " + std::to_string(kWidth) + " -H " + std::to_string(kHeight) + " -b " +
                          std::to_string(kBits) + " --bayer 1 --sensor " + std::to_string(kSensor);
        table.push_back({mraw, "MRAW 12-bit packed", kFrames, FileBytes(mraw), secs});
    }

    // 2. Read back; convert with each mode; write one file per output.
    KIV_MRAWHandle reader{};
    if (!KIV_MRAWFileLoadOpenW(LibraryPath(mraw).c_str(), &mosaicDesc, &reader, KIV_DEPTH_12_PACKED, &result)) {
        return ctx.Failed("open " + mraw + " for reading", result);
    }
    if (reader.frameCount != kFrames) {
        // A wrong count does not end the step: the loop below still asks for all 240 frames and
        // stops at the first that fails to load.
        ctx.Mismatch(mraw + " holds " + std::to_string(reader.frameCount) + " frames, not " + std::to_string(kFrames));
    }
    const std::string tiff = ctx.Path("showcase_mode1_12bit.tif");
    const std::string avi = ctx.Path("showcase_mode1.avi");
    // bitDepth counts all three channels, 12 * 3 = 36, while a line takes 256 * 6 = 1536 bytes
    // because each sample sits in a 16-bit word.
    const KIV_ImageDesc colour16{kWidth, kHeight, kWidth * 6, kBits * 3, KIV_COLOR_RGB};
    const KIV_ImageDesc colour8{kWidth, kHeight, kWidth * 3, 24, KIV_COLOR_RGB};
    std::vector<uint16_t> src(px), rgb16(px * 3);
    std::vector<uint8_t> rgb8;
    // Starts as zeros, so a mode that fails on the picture frame leaves its third black.
    std::vector<uint8_t> sideBySide(px * 3 * 3);
    double loadSecs = 0, modeSecs[3] = {0, 0, 0}, tiffSecs = 0, aviSecs = 0;
    uint32_t tiffPages = 0;
    bool tiffOpen = KIV_MTIFF16FileSaveOpenW(LibraryPath(tiff).c_str(), &colour16, 1, 1, 0, &result) != 0;
    if (!tiffOpen) ctx.Failed("open " + tiff, result);
    bool aviOpen = KIV_AVIFileSaveOpenW(LibraryPath(avi).c_str(), &colour8, 30, nullptr, &result) != 0;
    if (!aviOpen) ctx.Failed("open " + avi, result);

    const uint32_t pictureFrame = kFrames / 3;
    for (uint32_t t = 0; t < kFrames; ++t) {
        auto t0 = std::chrono::steady_clock::now();
        if (!KIV_MRAWFileLoad(&reader, mosaic.data(), static_cast<int32_t>(t), &result)) {
            ctx.Failed("load frame " + std::to_string(t), result);
            break;
        }
        loadSecs += Since(t0);
        for (uint32_t mode = 0; mode < 3; ++mode) {
            KIV_BayerParam p{};
            p.mode = mode;
            p.sensorType = kSensor;
            p.sharpness = 1;
            // 1024 is a gain of 1.0 for all three modes with this sensor type. An 8-bit type would
            // need another value for modes 1 and 2, as the steps in demo_colour.cpp show.
            p.gainR = p.gainG = p.gainB = 1024;
            src = mosaic;  // modes 1 and 2 white-balance the mosaic in place
            t0 = std::chrono::steady_clock::now();
            if (!KIV_Fil_BayerConvert(&mosaicDesc, src.data(), rgb16.data(), nullptr, &p, &result)) {
                ctx.Failed("Bayer mode " + std::to_string(mode), result);
                continue;
            }
            modeSecs[mode] += Since(t0);
            if (mode == 1) {
                if (tiffOpen && t % kTiffEvery == 0) {
                    t0 = std::chrono::steady_clock::now();
                    if (KIV_MTIFF16FileSave(rgb16.data(), nullptr, &result)) {
                        ++tiffPages;
                    } else {
                        ctx.Failed("TIFF page", result);
                        // Stops further pages after a failure, while the pages already counted in
                        // tiffPages are still reported below.
                        tiffOpen = false;
                    }
                    tiffSecs += Since(t0);
                }
                To8(rgb16, rgb8);
                if (aviOpen) {
                    uint32_t written = 0;
                    t0 = std::chrono::steady_clock::now();
                    if (!KIV_AVIFileSave(t, rgb8.data(), &written, &result)) ctx.Failed("AVI frame", result);
                    aviSecs += Since(t0);
                }
            }
            if (t == pictureFrame) {
                To8(rgb16, rgb8);
                for (uint32_t y = 0; y < kHeight; ++y) {
                    // A row of the wide picture holds 768 pixels, and each mode starts 256 pixels
                    // after the one before. For y = 2 and mode 1 the target is (1536 + 256) * 3 =
                    // byte 5376.
                    std::copy_n(&rgb8[size_t{y} * kWidth * 3], kWidth * 3, &sideBySide[(size_t{y} * 3 * kWidth + mode * kWidth) * 3]);
                }
                const std::string bmp = ctx.Path("showcase_mode" + std::to_string(mode) + ".bmp");
                if (KIV_BMPFileSaveW(LibraryPath(bmp).c_str(), &colour8, rgb8.data(), &result)) {
                    ctx.Wrote(bmp, "frame " + std::to_string(t) + ", mode " + std::to_string(mode));
                } else {
                    ctx.Failed("write " + bmp, result);
                }
            }
        }
    }
    KIV_MRAWFileLoadClose(&reader, &result);
    table.push_back({mraw, "MRAW load + unpack", kFrames, FileBytes(mraw), loadSecs});
    static const char* kModeNames[3] = {"Bayer mode 0 (bilinear)", "Bayer mode 1 (edge-directed)", "Bayer mode 2 (+ green smoothing)"};
    // No file exists for these rows, so bytes is computed: 240 frames of 49152 pixels at 6 bytes,
    // 70778880 in all.
    for (int m = 0; m < 3; ++m) table.push_back({"(memory)", kModeNames[m], kFrames, uint64_t{kFrames} * px * 6, modeSecs[m]});
    if (tiffOpen || tiffPages > 0) {
        KIV_MTIFFFileSaveClose(&result);
        ctx.Wrote(tiff, std::to_string(tiffPages) + " pages, mode 1, 12-bit colour packed");
        table.push_back({tiff, "TIFF 12-bit colour", tiffPages, FileBytes(tiff), tiffSecs});
    }
    if (aviOpen) {
        KIV_AVIFileSaveClose();
        ctx.Wrote(avi, std::to_string(kFrames) + " frames, mode 1, 24-bit colour");
        table.push_back({avi, "AVI 24-bit colour", kFrames, FileBytes(avi), aviSecs});
    }

    // 3. The three modes side by side: modes 0, 1, 2 from left to right.
    const std::string side = ctx.Path("showcase_modes.bmp");
    const KIV_ImageDesc sideDesc{kWidth * 3, kHeight, kWidth * 9, 24, KIV_COLOR_RGB};
    if (KIV_BMPFileSaveW(LibraryPath(side).c_str(), &sideDesc, sideBySide.data(), &result)) {
        ctx.Wrote(side, "modes 0, 1 and 2 side by side");
    } else {
        ctx.Failed("write " + side, result);
    }

    std::printf("\n  %-40s %-34s %7s %12s %10s %10s\n", "file", "what", "frames", "bytes", "ms", "MB/s");
    for (const TableRow& r : table) {
        // A row with no measured time, such as a TIFF without pages, shows 0 instead of dividing
        // by zero.
        const double mbps = r.seconds > 0 ? static_cast<double>(r.bytes) / r.seconds / 1e6 : 0;
        std::printf("  %-40s %-34s %7u %12llu %10.1f %10.0f\n", r.file.c_str(), r.what.c_str(), r.frames,
                    static_cast<unsigned long long>(r.bytes), r.seconds * 1e3, mbps);
    }
    std::printf("  (MB/s of the bytes in the file; for the Bayer modes, of the 16-bit colour frames made)\n\n");
}

}  // namespace

DEMO_STEP(90, "Showcase: a 12-bit Bayer recording through MRAW, the three modes, TIFF, AVI and BMP", Showcase);

}  // namespace kiv::tool
