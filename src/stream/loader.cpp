#include "stream/loader.h"

#include <omp.h>

#include <cstring>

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

// Rows of one read of a packed frame: about 64 KiB, so that a band is
// still in the reading thread's cache when it unpacks it.
size_t BandRows(size_t rowBytes) {
    const size_t rows = (size_t{64} << 10) / (rowBytes == 0 ? 1 : rowBytes);
    return rows == 0 ? 1 : rows;
}

// The stored frame is read band by band into tmp, each band at its own
// place, and unpacked by the thread that read it while the next band is
// being read by another: the reads go one at a time through the file
// pointer, the unpacking runs beside them, and no pass runs over the whole
// frame after the read.
bool LoadPacked(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    const auto unpack = s->storedBits == 10 ? UnpackRow10 : UnpackRow12;
    const size_t rowBytes = s->rowBytes, pixels = s->desc.width, samples = pixels * s->channels;
    const bool exchange = colorOrder == KIV_COLOR_BGR;
    const size_t rows = s->desc.height, bandRows = BandRows(rowBytes);
    const auto bands = static_cast<int64_t>((rows + bandRows - 1) / bandRows);
    const uint64_t start = os::Tell(s->file);
    const size_t slotBytes = bandRows * rowBytes;
    const bool parallel = s->frameBytes >= kParallelBytes;
    const size_t threads = parallel ? static_cast<size_t>(omp_get_max_threads()) : 1;
    const bool slots = threads * slotBytes <= s->frameBytes;
    bool failed = false;
#pragma omp parallel for schedule(static) if (parallel)
    for (int64_t b = 0; b < bands; ++b) {
        const size_t first = static_cast<size_t>(b) * bandRows;
        const size_t count = rows - first < bandRows ? rows - first : bandRows;
        // Each thread reads into its own slot of tmp, which stays in its
        // cache from band to band; a frame too small for a slot per thread
        // uses each band's own place.
        uint8_t* in = slots ? tmp + static_cast<size_t>(omp_get_thread_num()) * slotBytes : tmp + first * rowBytes;
        const size_t bytes = count * rowBytes;
        bool read;
        // failed is only touched inside the critical section (and after the loop).
#pragma omp critical(kiv_stream_packed_read)
        {
            read = !failed && os::Seek(s->file, start + first * rowBytes) && os::Read(s->file, in, bytes) == bytes;
            if (!read) failed = true;
        }
        if (!read) continue;
        for (size_t y = first; y < first + count; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(dst + y * lineBytes);
            unpack(in + (y - first) * rowBytes, row, samples);
            if (exchange) SwapOuterSamples(row, pixels);
        }
    }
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
