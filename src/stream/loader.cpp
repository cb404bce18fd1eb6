#include "stream/loader.h"

#include <cstring>
#include <mutex>

#include "common/parallel.h"
#include "stream/packing.h"
#include "stream/sample_rows.h"

namespace kiv::stream {
namespace {

bool ReadFrame(KIV_FrameStream* s, uint8_t* into, uint32_t* result) {
    if (os::Read(s->file, into, s->frameBytes) != s->frameBytes) return Fail(result, KIV_RESULT_READ_ERROR);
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
        common::ParallelRows(0, rows, 2 * rowBytes, [&](int64_t first, int64_t last) {
            for (int64_t y = first; y < last; ++y) {
                uint8_t* row = target + static_cast<size_t>(y) * rowBytes;
                if (exchange) SwapOuterSamples(reinterpret_cast<Sample*>(row), pixels);
                if (!direct) std::memcpy(dst + static_cast<size_t>(y) * lineBytes, row, rowBytes);
            }
        });
    }
    *result = KIV_RESULT_SUCCEEDED;
    return true;
}

// Rows of one read of a packed frame: about one piece of parallel work, so
// that a band is still in the reading thread's cache when it unpacks it.
size_t BandRows(size_t rowBytes) {
    const size_t rows = common::kPieceBytes / (rowBytes == 0 ? 1 : rowBytes);
    return rows == 0 ? 1 : rows;
}

// The stored frame is read band by band into tmp and unpacked by the thread
// that read it while the next band is being read by another: the reads go
// one at a time through the file pointer, the unpacking runs beside them,
// and no pass runs over the whole frame after the read.
bool LoadPacked(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    const auto unpack = s->storedBits == 10 ? UnpackRow10 : UnpackRow12;
    const size_t rowBytes = s->rowBytes, pixels = s->desc.width, samples = pixels * s->channels;
    const bool exchange = colorOrder == KIV_COLOR_BGR;
    const size_t rows = s->desc.height, bandRows = BandRows(rowBytes);
    const auto bands = static_cast<int64_t>((rows + bandRows - 1) / bandRows);
    const uint64_t start = os::Tell(s->file);
    const size_t slotBytes = bandRows * rowBytes;
    const bool perSlot = common::ParallelSlots() * slotBytes <= s->frameBytes;
    std::mutex reading;  // the file pointer, and failed
    bool failed = false;
    const size_t bandBytes = slotBytes + bandRows * samples * 2;
    common::ParallelSlotRows(0, bands, bandBytes, 1, [&](int64_t firstBand, int64_t lastBand, size_t slot) {
        for (int64_t b = firstBand; b < lastBand; ++b) {
            const size_t first = static_cast<size_t>(b) * bandRows;
            const size_t count = rows - first < bandRows ? rows - first : bandRows;
            // Each thread reads into its own slot of tmp, which stays in its
            // cache from band to band; a frame too small for a slot per
            // thread uses each band's own place.
            uint8_t* in = perSlot ? tmp + slot * slotBytes : tmp + first * rowBytes;
            const size_t bytes = count * rowBytes;
            bool read;
            {
                const std::lock_guard<std::mutex> hold(reading);
                read = !failed && os::Seek(s->file, start + first * rowBytes) && os::Read(s->file, in, bytes) == bytes;
                if (!read) failed = true;
            }
            if (!read) return;  // the bands after it are not read either
            for (size_t y = first; y < first + count; ++y) {
                auto* row = reinterpret_cast<uint16_t*>(dst + y * lineBytes);
                unpack(in + (y - first) * rowBytes, row, samples);
                if (exchange) SwapOuterSamples(row, pixels);
            }
        }
    });
    if (failed) return Fail(result, KIV_RESULT_READ_ERROR);
    // The file pointer ends after the frame, as one read of it leaves it.
    if (!os::Seek(s->file, start + s->frameBytes)) return Fail(result, KIV_RESULT_READ_ERROR);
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
