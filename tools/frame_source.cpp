#include "frame_source.h"

#include <algorithm>

#include "tool_common.h"

namespace kiv::tool {

FrameSource::FrameSource(const InputPlan& plan) : plan_(plan) {
    const Geometry& g = plan_.geometry;
    uint32_t result = 0;
    KIV_ImageDesc desc = g.desc;
    if (!KIV_MRAWFileLoadOpen2W(LibraryPath(plan_.path).c_str(), &desc, &reader_.handle, g.code, &g.loadParam, &result)) {
        FailInput(plan_.path, "cannot be opened", result);
    }
    reader_.open = true;
    // Every working frame up front: a frame too large for memory fails
    // here, before an output is made.
    loaded_.resize(uint64_t{g.desc.lineBytes} * g.height);
    if (plan_.bayer.on) {
        colour_.resize(plan_.OutputShape().Bytes());
        work_.resize(std::max<uint64_t>(plan_.bayer.workBytes, 1));
    }
}

FrameSource::~FrameSource() = default;

FrameSource::Reader::~Reader() {
    if (!open) return;
    uint32_t result = 0;
    KIV_MRAWFileLoadClose(&handle, &result);
}

FrameView FrameSource::Loaded() const {
    FrameView f = plan_.LoadedShape();
    f.data = loaded_.data();
    return f;
}

FrameView FrameSource::Read(uint64_t index) {
    uint32_t result = 0;
    if (index >= frames() || !KIV_MRAWFileLoad(&reader_.handle, loaded_.data(), static_cast<int32_t>(index), &result)) {
        if (index >= frames()) result = KIV_RESULT_INVALID_ARGUMENT;
        FailInput(plan_.path, "cannot read frame " + std::to_string(index), result);
    }
    // Samples stored moved up to bit 15 (--justify 0) come down to their
    // significant bits, so every output sees right-justified samples.
    const Geometry& g = plan_.geometry;
    const FrameView f = Loaded();
    if (g.storedBits == 16 && g.justify == 0 && g.sampleBits < 16) {
        auto* s = reinterpret_cast<uint16_t*>(loaded_.data());
        const uint32_t shift = 16 - g.sampleBits;
        for (uint64_t i = 0, n = f.Samples(); i < n; ++i) s[i] = static_cast<uint16_t>(s[i] >> shift);
    }
    return f;
}

FrameView FrameSource::Convert(uint64_t index) { return Convert(index, plan_.bayer); }

FrameView FrameSource::Convert(uint64_t index, const BayerPlan& bayer) {
    const FrameView mosaic = Read(index);
    if (!bayer.on) return mosaic;
    const Geometry& g = plan_.geometry;
    // The conversion reads u8 samples at 8 bits and u16 at 10 and 12:
    // 8-bit data stored in 16-bit words comes down to bytes first. Modes 1
    // and 2 may rescale the samples they are given in place: the loaded
    // frame, read again by the next call.
    const FrameView src = AdaptFrame(mosaic, bayer.bits > 8, bayer.bits, narrow_);
    KIV_ImageDesc desc{};
    desc.width = g.width;
    desc.height = g.height;
    desc.lineBytes = g.width * (src.wide ? 2 : 1);
    desc.bitDepth = static_cast<uint16_t>(bayer.bits);
    desc.colorOrder = KIV_COLOR_MONO;
    colour_.resize(src.Bytes() * 3);
    // A work area of at least one byte: any work area makes the call
    // lock-free, and mode 2 uses it as the copy of the mosaic.
    work_.resize(std::max<uint64_t>(bayer.workBytes, 1));
    KIV_BayerParam param = bayer.Param();
    uint32_t result = 0;
    if (!KIV_Fil_BayerConvert(&desc, const_cast<void*>(src.data), colour_.data(), work_.data(), &param, &result)) {
        std::string why = ResultWords(result);
        if (result == KIV_RESULT_UNSUPPORTED_SENSOR) {
            why += " for mode " + std::to_string(param.mode) + " at " + std::to_string(bayer.bits) + " bits (sensor " +
                   std::to_string(param.sensorType) + ")";
        }
        throw ToolError(StatusForResult(result, kExitConversion), plan_.path + ": Bayer conversion refused: " + why);
    }
    FrameView out = src;
    out.data = colour_.data();
    out.channels = 3;
    out.colorOrder = KIV_COLOR_RGB;
    return out;
}

}  // namespace kiv::tool
