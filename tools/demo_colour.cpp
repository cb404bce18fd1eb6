// Demo steps: the colour-bar test frame sampled as an RGGB mosaic, 8-bit and
// 12-bit, converted with mode 0 and with the edge-directed modes 1 and 2,
// and written as BMP.
#include <string>
#include <vector>

#include "demo.h"
#include "kiv.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;

// Keeps from each pixel of the R,G,B frame only the sample its RGGB filter
// site sees, scaled to bits.
template <class T>
std::vector<T> RggbMosaic(const std::vector<uint8_t>& rgb, int bits) {
    std::vector<T> m(size_t{kWidth} * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            const uint32_t v = rgb[(size_t{y} * kWidth + x) * 3 + c];
            m[size_t{y} * kWidth + x] = static_cast<T>(v * ((1u << bits) - 1) / 255);
        }
    return m;
}

// Gains of 1.0 at the white-balance scale of the sensor type and mode
// (unitGain) and no colour matrix, so the pictures show the interpolation
// itself.
KIV_BayerParam UnitParam(uint32_t mode, uint32_t sensorType, uint32_t unitGain) {
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensorType;
    p.channelOrder = 1;  // B, G, R: the order BMP stores
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = unitGain;
    return p;
}

void SaveBmp(DemoContext& ctx, const std::string& name, const std::vector<uint8_t>& bgr, const std::string& what) {
    const std::string path = ctx.Path(name);
    const std::wstring wide = LibraryPath(path);
    KIV_ImageDesc desc{kWidth, kHeight, kWidth * 3, 24, KIV_COLOR_BGR};
    uint32_t result = 0;
    if (KIV_BMPFileSaveW(wide.c_str(), &desc, bgr.data(), &result))
        ctx.Wrote(path, what);
    else
        ctx.Failed("KIV_BMPFileSaveW " + name, result);
}

// One mode at both depths: sensor type 2 is RGGB at 8 bits, 10 at 12 bits;
// the 12-bit picture is shown with the top 8 bits of each sample.
void ConvertMode(DemoContext& ctx, const std::vector<uint8_t>& frame, uint32_t mode, uint32_t unitGain8,
                 uint32_t unitGain12) {
    const std::string m = std::to_string(mode);
    uint32_t result = 0;

    std::vector<uint8_t> m8 = RggbMosaic<uint8_t>(frame, 8), bgr8(size_t{kWidth} * kHeight * 3);
    KIV_ImageDesc d8{kWidth, kHeight, kWidth, 8, KIV_COLOR_MONO};
    KIV_BayerParam p8 = UnitParam(mode, 2, unitGain8);
    if (KIV_Fil_BayerConvert(&d8, m8.data(), bgr8.data(), nullptr, &p8, &result))
        SaveBmp(ctx, "bayer-mode" + m + "-8bit.bmp", bgr8, "8-bit RGGB mosaic, mode " + m);
    else
        ctx.Failed("KIV_Fil_BayerConvert 8-bit mode " + m, result);

    std::vector<uint16_t> m12 = RggbMosaic<uint16_t>(frame, 12), rgb12(size_t{kWidth} * kHeight * 3);
    KIV_ImageDesc d12{kWidth, kHeight, kWidth * 2, 12, KIV_COLOR_MONO};
    KIV_BayerParam p12 = UnitParam(mode, 10, unitGain12);
    if (KIV_Fil_BayerConvert(&d12, m12.data(), rgb12.data(), nullptr, &p12, &result)) {
        std::vector<uint8_t> bgr(rgb12.size());
        for (size_t i = 0; i < rgb12.size(); ++i) bgr[i] = static_cast<uint8_t>(rgb12[i] >> 4);
        SaveBmp(ctx, "bayer-mode" + m + "-12bit.bmp", bgr, "12-bit RGGB mosaic, mode " + m + ", top 8 bits");
    } else {
        ctx.Failed("KIV_Fil_BayerConvert 12-bit mode " + m, result);
    }
}

// Mode 0 scales its gains by 2^10 at both depths.
void RunMode0(DemoContext& ctx) { ConvertMode(ctx, MakeColour24(kWidth, kHeight), 0, 1024, 1024); }

// The edge-directed modes scale the gains of sensor type 2 by 2^4 and of
// type 10 by 2^10.
void RunModes12(DemoContext& ctx) {
    const std::vector<uint8_t> frame = MakeColour24(kWidth, kHeight);
    for (uint32_t mode : {1u, 2u}) ConvertMode(ctx, frame, mode, 16, 1024);
}

DEMO_STEP(30, "Bayer conversion, mode 0", RunMode0);
DEMO_STEP(40, "Bayer conversion, modes 1 and 2", RunModes12);

}  // namespace
}  // namespace kiv::tool
