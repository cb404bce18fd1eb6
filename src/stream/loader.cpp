// The load operations: one stored frame read from the stream's file and
// delivered at the caller's pitch and colour order, packed samples widened
// to 16-bit words.
#include "stream/loader.h"

#include <atomic>
#include <cstring>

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

// Rows of one read of a packed frame: a band that stays in the reading
// thread's cache while it unpacks it, and large enough that the cost of a
// read call is small beside the copy it makes.
size_t BandRows(size_t rowBytes) {
    const size_t rows = common::kReadBandBytes / (rowBytes == 0 ? 1 : rowBytes);
    return rows == 0 ? 1 : rows;
}

// How far ahead of the row being unpacked the stored bytes are asked
// into the cache: the hardware's own prefetch stops at each page of the
// mapping, and a few rows ahead covers the time a row takes to arrive.
constexpr size_t kPrefetchAheadBytes = size_t{12} << 10;

inline void PrefetchBytes(const uint8_t* from, const uint8_t* to) {
#if defined(__GNUC__) || defined(__clang__)
    for (const uint8_t* p = from; p < to; p += 64) __builtin_prefetch(p);
#else
    (void)from;
    (void)to;
#endif
}

// Unpacks the frame's stored rows in place in the file's mapping: one pass
// over the stored bytes, with no copy out of the page cache first.
void UnpackMapped(const KIV_FrameStream& s, const uint8_t* stored, uint8_t* dst, uint32_t lineBytes, bool exchange) {
    const auto unpack = s.storedBits == 10 ? UnpackRow10 : UnpackRow12;
    const size_t rowBytes = s.rowBytes, pixels = s.desc.width, samples = pixels * s.channels;
    const uint8_t* end = stored + s.frameBytes;
    common::ParallelRows(0, static_cast<int64_t>(s.desc.height), rowBytes + 2 * samples, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const uint8_t* row = stored + static_cast<size_t>(y) * rowBytes;
            // Each row asks for the row as far ahead as the distance, so
            // every stored byte past the first rows is asked for once.
            if (end - row > static_cast<ptrdiff_t>(kPrefetchAheadBytes)) {
                const uint8_t* from = row + kPrefetchAheadBytes;
                PrefetchBytes(from, end - from > static_cast<ptrdiff_t>(rowBytes) ? from + rowBytes : end);
            }
            auto* out = reinterpret_cast<uint16_t*>(dst + static_cast<size_t>(y) * lineBytes);
            unpack(row, out, samples);
            if (exchange) SwapOuterSamples(out, pixels);
        }
    });
}

// The stored frame is unpacked from the file's mapping where the platform
// maps it. Otherwise, or when the mapped read was spoiled, it is read band by band, each
// band by the thread that unpacks it, into that thread's slot of tmp: the
// reads of several threads run at once, each band is unpacked while it is
// still in its reader's cache, and no pass runs over the whole frame after
// the read.
bool LoadPacked(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result) {
    const auto unpack = s->storedBits == 10 ? UnpackRow10 : UnpackRow12;
    const size_t rowBytes = s->rowBytes, pixels = s->desc.width, samples = pixels * s->channels;
    const bool exchange = colorOrder == KIV_COLOR_BGR;
    const uint64_t start = os::Tell(s->file);
    // A read spoiled by a page the file no longer held reads again below.
    if (const uint8_t* stored = os::BeginMappedRead(s->readMapping, start, s->frameBytes)) {
        UnpackMapped(*s, stored, dst, lineBytes, exchange);
        if (os::EndMappedRead(s->readMapping)) {
            if (!os::Seek(s->file, start + s->frameBytes)) return Fail(result, KIV_RESULT_READ_ERROR);
            *result = KIV_RESULT_SUCCEEDED;
            return true;
        }
    }
    const size_t rows = s->desc.height, bandRows = BandRows(rowBytes);
    const auto bands = static_cast<int64_t>((rows + bandRows - 1) / bandRows);
    const size_t slotBytes = bandRows * rowBytes;
    // A frame too small for a slot per thread reads each band into its own
    // place in tmp.
    const bool perSlot = common::ParallelSlots() * slotBytes <= s->frameBytes;
    std::atomic<bool> failed{false};
    const size_t bandBytes = slotBytes + bandRows * samples * 2;
    common::ParallelSlotRows(0, bands, bandBytes, 1, [&](int64_t firstBand, int64_t lastBand, size_t slot) {
        for (int64_t b = firstBand; b < lastBand && !failed.load(std::memory_order_relaxed); ++b) {
            const size_t first = static_cast<size_t>(b) * bandRows;
            const size_t count = rows - first < bandRows ? rows - first : bandRows;
            uint8_t* in = perSlot ? tmp + slot * slotBytes : tmp + first * rowBytes;
            const size_t bytes = count * rowBytes;
            if (os::ReadAt(s->file, start + first * rowBytes, in, bytes) != bytes) {
                failed.store(true, std::memory_order_relaxed);
                return;
            }
            for (size_t y = first; y < first + count; ++y) {
                auto* row = reinterpret_cast<uint16_t*>(dst + y * lineBytes);
                unpack(in + (y - first) * rowBytes, row, samples);
                if (exchange) SwapOuterSamples(row, pixels);
            }
        }
    });
    if (failed.load()) return Fail(result, KIV_RESULT_READ_ERROR);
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
