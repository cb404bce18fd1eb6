// Demo step: a short 12-bit sequence as MRAW files, once through the file
// pointer and once with a frame limit (mapped views), read back and
// compared with what was written.
#include <cstdio>
#include <string>
#include <vector>

#include "demo.h"
#include "kiv.h"
#include "tool_common.h"

namespace {

using kiv::tool::DemoContext;

// The shift in Frame relies on the frame count staying well below kWidth.
constexpr uint32_t kWidth = 320, kHeight = 240, kFrames = 8;

// Frame n: the 12-bit test image moved n pixels to the right.
std::vector<uint16_t> Frame(const std::vector<uint16_t>& base, uint32_t n) {
    std::vector<uint16_t> f(base.size());
    for (uint32_t y = 0; y < kHeight; ++y) {
        // Pixels pushed out at the right come back in at the left. Adding kWidth before
        // subtracting n keeps the unsigned sum from wrapping: for x = 0 and n = 3 it reads column
        // 317.
        for (uint32_t x = 0; x < kWidth; ++x) f[y * kWidth + x] = base[y * kWidth + (x + kWidth - n) % kWidth];
    }
    return f;
}

// Each pass writes a file, closes it, reads it back and compares it. The expected frames are
// computed again from base, so no copy of the sequence is kept.
void StreamDemo(DemoContext& ctx) {
    const std::vector<uint16_t> base = kiv::tool::MakeGrey16(kWidth, kHeight, 12);
    const KIV_ImageDesc desc = {kWidth, kHeight, 2 * kWidth, 12, KIV_COLOR_MONO};
    // 0 sets no frame limit; the second pass sets the limit to exactly the number of frames
    // written.
    for (int32_t maxFrames : {0, static_cast<int32_t>(kFrames)}) {
        const std::string path = ctx.Path(maxFrames == 0 ? "sequence12.mraw" : "sequence12-limited.mraw");
        uint32_t result = 0;
        if (!KIV_MRAW16FileSaveOpenW(kiv::tool::LibraryPath(path).c_str(), &desc, KIV_DEPTH_12_PACKED, 1, maxFrames, &result)) {
            ctx.Failed("MRAW open " + path, result);
            continue;
        }
        bool saved = true;
        for (uint32_t n = 0; n < kFrames && saved; ++n) {
            // The temporary frame lives until the end of this statement, so its data pointer is
            // good for the whole call.
            saved = KIV_MRAW16FileSave(Frame(base, n).data(), &result) != 0;
            if (!saved) ctx.Failed("MRAW save", result);
        }
        // Closes after a failed save too, because the next pass opens its file through the same
        // calls without a handle.
        if (!KIV_MRAWFileSaveClose(&result)) ctx.Failed("MRAW close", result);
        if (!saved) continue;
        ctx.Wrote(path, std::to_string(kFrames) + " frames, 12-bit packed, " +
                            (maxFrames == 0 ? "through the file pointer" : "frame limit " + std::to_string(maxFrames)));

        KIV_MRAWHandle handle = {};
        if (!KIV_MRAWFileLoadOpenW(kiv::tool::LibraryPath(path).c_str(), &desc, &handle, KIV_DEPTH_12_PACKED, &result)) {
            ctx.Failed("MRAW load open", result);
            continue;
        }
        // Taken from the opened file, so a missing or surplus frame shows up in the check below.
        const uint32_t count = handle.frameCount;
        uint32_t same = 0;
        std::vector<uint16_t> back(size_t{kWidth} * kHeight);
        for (uint32_t n = 0; n < count; ++n) {
            if (!KIV_MRAWFileLoad(&handle, back.data(), static_cast<int32_t>(n), &result)) {
                ctx.Failed("MRAW load", result);
                break;
            }
            // The comparison covers the whole frame and adds 1 when every sample matches, else 0.
            same += back == Frame(base, n);
        }
        KIV_MRAWFileLoadClose(&handle, &result);
        // Both tests are needed: the count finds lost or extra frames, the matches find changed
        // samples or a load that broke off.
        if (count == kFrames && same == kFrames) {
            std::printf("  read back %u of %u frames unchanged: round trip ok\n", same, kFrames);
        } else {
            ctx.Mismatch("round trip: " + std::to_string(count) + " frames in the file, " + std::to_string(same) + " unchanged");
        }
    }
}

DEMO_STEP(20, "MRAW streams", StreamDemo);

}  // namespace
