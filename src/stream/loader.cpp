#include "stream/loader.h"

#include <cstring>

#include "stream/packing.h"
#include "stream/sample_rows.h"

namespace kiv::stream {
namespace {

bool ReadFrame(KIV_FrameStream* s, uint8_t* into, uint32_t* result) {
    if (os::Read(s->file, into, s->frameBytes) != s->frameBytes) {
        *result = KIV_RESULT_READ_ERROR;
        return false;
    }
    return true;
}

template <class Sample>
bool LoadPlain(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    const bool direct = lineBytes == s->rowBytes;
    uint8_t* target = direct ? dst : tmp;
    if (!ReadFrame(s, target, result)) return false;
    const bool exchange = colorOrder == KIV_COLOR_BGR;
    if (exchange || !direct) {
        const size_t rowBytes = s->rowBytes, pixels = s->desc.width;
        const auto rows = static_cast<int64_t>(s->desc.height);
        // The exchange runs in the read target, whose rows are aligned; the
        // copy then moves each row to the caller's pitch.
#pragma omp parallel for schedule(static) if (s->frameBytes >= kParallelBytes)
        for (int64_t y = 0; y < rows; ++y) {
            uint8_t* row = target + static_cast<size_t>(y) * rowBytes;
            if (exchange) SwapOuterSamples(reinterpret_cast<Sample*>(row), pixels);
            if (!direct) std::memcpy(dst + static_cast<size_t>(y) * lineBytes, row, rowBytes);
        }
    }
    *result = KIV_RESULT_SUCCEEDED;
    return true;
}

bool LoadPacked(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    if (!ReadFrame(s, tmp, result)) return false;
    const auto unpack = s->storedBits == 10 ? UnpackRow10 : UnpackRow12;
    const size_t rowBytes = s->rowBytes, pixels = s->desc.width, samples = pixels * s->channels;
    const bool exchange = colorOrder == KIV_COLOR_BGR;
    const auto rows = static_cast<int64_t>(s->desc.height);
#pragma omp parallel for schedule(static) if (s->frameBytes >= kParallelBytes)
    for (int64_t y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(dst + static_cast<size_t>(y) * lineBytes);
        unpack(tmp + static_cast<size_t>(y) * rowBytes, row, samples);
        if (exchange) SwapOuterSamples(row, pixels);
    }
    *result = KIV_RESULT_SUCCEEDED;
    return true;
}

}  // namespace

bool LoadFrame8(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    return LoadPlain<uint8_t>(s, dst, tmp, lineBytes, colorOrder, result);
}
bool LoadFrame16(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    return LoadPlain<uint16_t>(s, dst, tmp, lineBytes, colorOrder, result);
}
bool LoadPacked10(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    return LoadPacked(s, dst, tmp, lineBytes, colorOrder, result);
}
bool LoadPacked12(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    return LoadPacked(s, dst, tmp, lineBytes, colorOrder, result);
}

bool LoadStoredFrame(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    switch (s->storedBits) {
        case 8: return LoadFrame8(s, dst, tmp, lineBytes, colorOrder, result);
        case 16: return LoadFrame16(s, dst, tmp, lineBytes, colorOrder, result);
        case 10: return LoadPacked10(s, dst, tmp, lineBytes, colorOrder, result);
        default: return LoadPacked12(s, dst, tmp, lineBytes, colorOrder, result);
    }
}

uint64_t DeliveredRowBytes(const KIV_FrameStream& s) {
    return uint64_t{s.desc.width} * s.channels * (s.storedBits == 8 ? 1 : 2);
}

}  // namespace kiv::stream
