// RAW and RAW16 files: one frame, no header, first line first, colour
// samples in R, G, B order. A RAW file is exactly one stored MRAW frame, so
// the RAW readers read both.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/colour_exchange.h"
#include "common/justify_shift.h"
#include "core/export.h"
#include "core/image_desc.h"
#include "core/scratch_cache.h"
#include "kiv.h"
#include "still/output_file.h"

namespace kiv::still {
namespace {

using core::CacheEntry;
using core::Fail;
using core::Succeed;

// Lines that change on the way out (colour exchange, justify shift) are
// prepared into a cache entry in runs of whole lines of up to this many
// bytes (at least one line), and each run goes to the file in one write.
// A run this size stays in the processor's cache between its preparation
// and its write, and needs no frame-sized buffer.
constexpr size_t kRunBytes = size_t{256} << 10;

// Creates the file and writes the frame's lines to it as they are.
int StoreLines(const wchar_t* path, const uint8_t* source, size_t pitch, size_t lineBytes, uint32_t rows,
               uint32_t* result) {
    OutputFile file(path);
    if (!file.opened()) return Fail(result, KIV_RESULT_FILE_ERROR);
    if (!file.WriteLines(source, pitch, lineBytes, rows)) return Fail(result, KIV_RESULT_FILE_ERROR);
    if (!file.Close()) return Fail(result, KIV_RESULT_FILE_ERROR);
    return Succeed(result);
}

// Creates the file and writes the frame's lines to it, each passed through
// prepare(caller's line, file line) first. The run buffer is committed
// before the file is created, so a failed commit (4) leaves no file behind.
template <class Prepare>
int StorePrepared(const wchar_t* path, CacheEntry entry, const uint8_t* source, size_t pitch, size_t lineBytes,
                  uint32_t rows, Prepare&& prepare, uint32_t* result) {
    const size_t runLines = std::clamp<size_t>(kRunBytes / lineBytes, 1, rows);
    uint8_t* run = core::GrowCacheEntry(entry, runLines * lineBytes);
    if (run == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    OutputFile file(path);
    if (!file.opened()) return Fail(result, KIV_RESULT_FILE_ERROR);
    for (size_t y = 0; y < rows; y += runLines) {
        const size_t lines = std::min<size_t>(runLines, rows - y);
        for (size_t i = 0; i < lines; ++i) prepare(source + (y + i) * pitch, run + i * lineBytes);
        if (!file.Write(run, lines * lineBytes)) return Fail(result, KIV_RESULT_FILE_ERROR);
    }
    if (!file.Close()) return Fail(result, KIV_RESULT_FILE_ERROR);
    return Succeed(result);
}

int SaveRaw(const wchar_t* path, const KIV_ImageDesc* desc, const uint8_t* frame, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc8(desc, result)) return 0;
    core::LockGuard lock(result);
    if (!lock.held()) return 0;

    const KIV_ImageDesc& d = *desc;
    const size_t lineBytes = size_t{d.bitDepth} / 8 * d.width;
    if (d.bitDepth == 24 && d.colorOrder == KIV_COLOR_BGR) {
        const size_t width = d.width;
        return StorePrepared(
            path, CacheEntry::Exchange, frame, d.lineBytes, lineBytes, d.height,
            [width](const uint8_t* in, uint8_t* out) { common::ExchangeLine<uint8_t>(in, out, width); }, result);
    }
    return StoreLines(path, frame, d.lineBytes, lineBytes, d.height, result);
}

int SaveRaw16(const wchar_t* path, const KIV_ImageDesc* desc, const uint16_t* frame, uint32_t justify,
              uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc16(desc, justify, result)) return 0;
    core::LockGuard lock(result);
    if (!lock.held()) return 0;

    const KIV_ImageDesc& d = *desc;
    const bool colour = d.bitDepth > 16;
    const size_t width = d.width;
    const size_t lineBytes = (colour ? size_t{6} : size_t{2}) * width;
    const size_t samples = lineBytes / 2;
    const unsigned shift = common::JustifyShift(colour ? d.bitDepth / 3u : d.bitDepth);
    const auto* source = reinterpret_cast<const uint8_t*>(frame);
    const bool exchange = colour && d.colorOrder == KIV_COLOR_BGR;
    const bool justified = justify == 0;

    // Colours are exchanged first, then shifted: the file holds R, G, B.
    if (exchange && justified) {
        return StorePrepared(
            path, CacheEntry::Exchange16, source, d.lineBytes, lineBytes, d.height,
            [=](const uint8_t* in, uint8_t* out) {
                common::ExchangeLine<uint16_t>(in, out, width);
                common::JustifyLine16(out, out, samples, shift);
            },
            result);
    }
    if (exchange) {
        return StorePrepared(
            path, CacheEntry::Exchange16, source, d.lineBytes, lineBytes, d.height,
            [=](const uint8_t* in, uint8_t* out) { common::ExchangeLine<uint16_t>(in, out, width); }, result);
    }
    if (justified) {
        return StorePrepared(
            path, CacheEntry::Buffer16, source, d.lineBytes, lineBytes, d.height,
            [=](const uint8_t* in, uint8_t* out) { common::JustifyLine16(in, out, samples, shift); }, result);
    }
    return StoreLines(path, source, d.lineBytes, lineBytes, d.height, result);
}

}  // namespace
}  // namespace kiv::still

extern "C" KIV_API int KIV_CALL KIV_RAWFileSaveW(const wchar_t* path, const KIV_ImageDesc* desc, const uint8_t* frame,
                                                 uint32_t* result) {
    return kiv::still::SaveRaw(path, desc, frame, result);
}

// The one narrow variant that validates before converting, and that reports
// a path it cannot convert as a read error (13).
extern "C" KIV_API int KIV_CALL KIV_RAWFileSaveA(const char* path, const KIV_ImageDesc* desc, const uint8_t* frame,
                                                 uint32_t* result) {
    using namespace kiv::core;
    if (!EnterExport(result)) return 0;
    if (path == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!ValidateDesc8(desc, result)) return 0;
    return ForwardWide(
        path, result, [&](const wchar_t* wide) { return kiv::still::SaveRaw(wide, desc, frame, result); },
        KIV_RESULT_READ_ERROR);
}

extern "C" KIV_API int KIV_CALL KIV_RAW16FileSaveW(const wchar_t* path, const KIV_ImageDesc* desc,
                                                   const uint16_t* frame, uint32_t justify, uint32_t* result) {
    return kiv::still::SaveRaw16(path, desc, frame, justify, result);
}

// Checks nothing itself: the wide writer makes every check after the path
// has been converted.
extern "C" KIV_API int KIV_CALL KIV_RAW16FileSaveA(const char* path, const KIV_ImageDesc* desc,
                                                   const uint16_t* frame, uint32_t justify, uint32_t* result) {
    return kiv::core::ForwardWide(
        path, result, [&](const wchar_t* wide) { return kiv::still::SaveRaw16(wide, desc, frame, justify, result); });
}
