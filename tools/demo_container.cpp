// Demo step: the generated sequence as multi-page TIFF files (8-bit with
// PackBits, 16-bit, 12-bit packed) and as an AVI file of colour frames.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "demo.h"
#include "kiv.h"
#include "tool_common.h"

namespace {

using kiv::tool::DemoContext;

// Writes moving test pictures through the library's multi-page TIFF and AVI writers. ContainerDemo
// runs three TIFF variants and then the AVI, each building one base image and deriving every frame
// from it with Moved. The save and close calls carry no file handle, so the order open, frames,
// close is what ties a frame to its file. A file is reported as written only after all its frames
// were saved.
constexpr uint32_t kWidth = 320, kHeight = 240, kFrames = 16;

// The compression options record the AVI open passes to the platform's
// video compressors (the Windows layout): 'DIB ' asks for uncompressed
// frames.
struct CompressOptions {
    // Passed by address, so field order and widths must stay as they are. In a 64-bit build the
    // six leading fields fill 24 bytes, which puts format at offset 24 without padding.
    uint32_t fccType, fccHandler, keyFrameEvery, quality, bytesPerSecond, flags;
    void* format;
    uint32_t formatBytes;
    void* parameters;
    uint32_t parameterBytes, interleaveEvery;
};

// Packs the first character into the lowest byte, so "vids" becomes 0x73646976. The char[5]
// reference accepts only four characters plus the terminator.
constexpr uint32_t FourCC(const char (&s)[5]) {
    return static_cast<uint32_t>(s[0]) | static_cast<uint32_t>(s[1]) << 8 | static_cast<uint32_t>(s[2]) << 16 |
           static_cast<uint32_t>(s[3]) << 24;
}

// Frame n of a sequence: the test image moved n x 4 pixels to the right.
template <class Sample>
std::vector<Sample> Moved(const std::vector<Sample>& base, uint32_t spp, uint32_t n) {
    std::vector<Sample> f(base.size());
    const uint32_t shift = (4 * n) % kWidth;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            for (uint32_t c = 0; c < spp; ++c) {
                // Pixels pushed off the right edge come back on the left: with n = 1 the shift is
                // 4 and x = 0 reads column 316. Adding kWidth first keeps the unsigned subtraction
                // from going below zero, which would pick a wrong column.
                f[(size_t{y} * kWidth + x) * spp + c] = base[(size_t{y} * kWidth + (x + kWidth - shift) % kWidth) * spp + c];
            }
        }
    }
    return f;
}

// packing reaches only the 16-bit open call; the 8-bit one passes a fixed 1. sixteen must agree
// with desc, as it selects both the writer and the sample type.
void TiffSequence(DemoContext& ctx, const std::string& name, const std::string& what, bool sixteen,
                  const KIV_ImageDesc& desc, uint32_t packing) {
    const std::string path = ctx.Path(name);
    uint32_t result = 0;
    const int opened = sixteen ? KIV_MTIFF16FileSaveOpenW(kiv::tool::LibraryPath(path).c_str(), &desc, packing, 0, 0, &result)
                               : KIV_MTIFFFileSaveOpenW(kiv::tool::LibraryPath(path).c_str(), &desc, 1, &result);
    if (!opened) {
        ctx.Failed("TIFF open " + path, result);
        return;
    }
    const std::vector<uint8_t> base8 = kiv::tool::MakeGrey8(kWidth, kHeight);
    // The depth of 12 matches the descriptor both 16-bit callers pass; a caller with another depth
    // would need it changed here.
    const std::vector<uint16_t> base16 = kiv::tool::MakeGrey16(kWidth, kHeight, 12);
    uint64_t estimate = 0;
    for (uint32_t n = 0; n < kFrames; ++n) {
        uint32_t pageBytes = 0;
        // The temporary frame lives until the end of the full expression, so its data stays valid
        // throughout the save call.
        const int saved = sixteen ? KIV_MTIFF16FileSave(Moved(base16, 1, n).data(), &pageBytes, &result)
                                  : KIV_MTIFFFileSave(Moved(base8, 1, n).data(), &pageBytes, &result);
        if (!saved) {
            ctx.Failed("TIFF page " + std::to_string(n), result);
            return;
        }
        estimate += pageBytes;
    }
    if (!KIV_MTIFFFileSaveClose(&result)) {
        ctx.Failed("TIFF close", result);
        return;
    }
    ctx.Wrote(path, std::to_string(kFrames) + " pages, " + what + ", about " + std::to_string(estimate / 1024) + " KiB");
}

void AviSequence(DemoContext& ctx) {
    const std::string path = ctx.Path("sequence-colour.avi");
    const std::wstring wide = kiv::tool::LibraryPath(path);
    const KIV_ImageDesc desc = {kWidth, kHeight, 3 * kWidth, 24, KIV_COLOR_RGB};
    CompressOptions options = {};
    options.fccType = FourCC("vids");
    options.fccHandler = FourCC("DIB ");
    uint32_t result = 0;
    if (!KIV_AVIFileSaveOpenW(wide.c_str(), &desc, 25, &options, &result)) {
        ctx.Failed("AVI open " + path, result);
        return;
    }
    const std::vector<uint8_t> base = kiv::tool::MakeColour24(kWidth, kHeight);
    bool saved = true;
    // A failed frame ends the loop through the flag instead of returning, so the close below still
    // runs.
    for (uint32_t n = 0; n < kFrames && saved; ++n) {
        uint32_t bytes = 0;
        saved = KIV_AVIFileSave(n, Moved(base, 3, n).data(), &bytes, &result) != 0;
        if (!saved) ctx.Failed("AVI frame " + std::to_string(n), result);
    }
    KIV_AVIFileSaveClose();
    if (saved) ctx.Wrote(path, std::to_string(kFrames) + " colour frames at 25 per second, uncompressed");
}

void ContainerDemo(DemoContext& ctx) {
    const KIV_ImageDesc grey8 = {kWidth, kHeight, kWidth, 8, KIV_COLOR_MONO};
    // Each 12-bit sample occupies two bytes in memory, hence 640 bytes per row, even for the file
    // that is packed on disk.
    const KIV_ImageDesc grey12 = {kWidth, kHeight, 2 * kWidth, 12, KIV_COLOR_MONO};
    TiffSequence(ctx, "sequence8.tif", "8-bit grey, PackBits", false, grey8, 0);
    TiffSequence(ctx, "sequence16.tif", "12-bit samples stored at 16 bits", true, grey12, 2);
    TiffSequence(ctx, "sequence12-packed.tif", "12-bit packed", true, grey12, 1);
    AviSequence(ctx);
}

DEMO_STEP(50, "Multi-page TIFF and AVI sequences", ContainerDemo);

}  // namespace
