// RAW and RAW16 files: one frame, no header, first line first, colour
// samples in R, G, B order. A RAW file is exactly one stored MRAW frame, so
// the RAW readers read both.
#include <cstddef>
#include <cstdint>

#include "frame/export.h"
#include "frame/global_lock.h"
#include "frame/image_desc.h"
#include "frame/lifecycle.h"
#include "frame/scratch_cache.h"
#include "frame/wide_path.h"
#include "kiv.h"
#include "still/output_file.h"
#include "still/pixel_lines.h"

namespace kiv::still {
namespace {

using frame::CacheEntry;
using frame::Fail;
using frame::Succeed;

// Creates the file and writes the frame's lines to it, one write per line.
int StoreLines(const wchar_t* path, const uint8_t* source, size_t pitch, size_t lineBytes, uint32_t rows,
               uint32_t* result) {
    OutputFile file(path);
    if (!file.opened()) return Fail(result, KIV_RESULT_FILE_ERROR);
    if (!file.WriteLines(source, pitch, lineBytes, rows)) return Fail(result, KIV_RESULT_FILE_ERROR);
    if (!file.Close()) return Fail(result, KIV_RESULT_FILE_ERROR);
    return Succeed(result);
}

// Copies every line's pixels into the cache entry with their first and third
// sample exchanged, each line at its own position (pitch bytes apart).
// Returns the copy, or null when the entry cannot be committed.
template <class Sample>
const uint8_t* ExchangeFrame(CacheEntry entry, const KIV_ImageDesc& d, const uint8_t* frame) {
    const size_t pitch = d.lineBytes;
    uint8_t* exchange = frame::GrowCacheEntry(entry, size_t{d.height} * pitch);
    if (exchange == nullptr) return nullptr;
    for (size_t y = 0; y < d.height; ++y) ExchangeLine<Sample>(frame + y * pitch, exchange + y * pitch, d.width);
    return exchange;
}

int SaveRaw(const wchar_t* path, const KIV_ImageDesc* desc, const uint8_t* frame, uint32_t* result) {
    if (!frame::IsInitialised()) return Fail(result, KIV_RESULT_NOT_INITIALIZED);
    *result = KIV_RESULT_SUCCEEDED;
    if (path == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!frame::ValidateDesc8(desc, result)) return 0;
    frame::LockGuard lock(result);
    if (!lock.held()) return 0;

    const KIV_ImageDesc& d = *desc;
    const size_t lineBytes = size_t{d.bitDepth} / 8 * d.width;
    const uint8_t* source = frame;
    if (d.bitDepth == 24 && d.colorOrder == KIV_COLOR_BGR) {
        source = ExchangeFrame<uint8_t>(CacheEntry::Exchange, d, frame);
        if (source == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    }
    return StoreLines(path, source, d.lineBytes, lineBytes, d.height, result);
}

int SaveRaw16(const wchar_t* path, const KIV_ImageDesc* desc, const uint16_t* frame, uint32_t justify,
              uint32_t* result) {
    if (!frame::IsInitialised()) return Fail(result, KIV_RESULT_NOT_INITIALIZED);
    *result = KIV_RESULT_SUCCEEDED;
    if (path == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!frame::ValidateDesc16(desc, justify, result)) return 0;
    frame::LockGuard lock(result);
    if (!lock.held()) return 0;

    const KIV_ImageDesc& d = *desc;
    const bool colour = d.bitDepth > 16;
    const size_t lineBytes = (colour ? size_t{6} : size_t{2}) * d.width;
    const unsigned shift = 16u - (colour ? d.bitDepth / 3u : d.bitDepth);
    const auto* source = reinterpret_cast<const uint8_t*>(frame);
    if (colour && d.colorOrder == KIV_COLOR_BGR) {
        source = ExchangeFrame<uint16_t>(CacheEntry::Exchange16, d, source);
        if (source == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    }
    if (justify == 1) return StoreLines(path, source, d.lineBytes, lineBytes, d.height, result);

    // Justified samples go through one cached line, committed before the file
    // is created so that a failed commit leaves no file behind.
    uint8_t* line = frame::GrowCacheEntry(CacheEntry::Buffer16, lineBytes);
    if (line == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    OutputFile file(path);
    if (!file.opened()) return Fail(result, KIV_RESULT_FILE_ERROR);
    for (size_t y = 0; y < d.height; ++y) {
        ShiftLine16(source + y * d.lineBytes, line, lineBytes / 2, shift);
        if (!file.Write(line, lineBytes)) return Fail(result, KIV_RESULT_FILE_ERROR);
    }
    if (!file.Close()) return Fail(result, KIV_RESULT_FILE_ERROR);
    return Succeed(result);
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
    using namespace kiv::frame;
    if (!IsInitialised()) return Fail(result, KIV_RESULT_NOT_INITIALIZED);
    if (path == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!ValidateDesc8(desc, result)) return 0;
    const WidePath wide(path);
    if (!wide.ok()) return Fail(result, KIV_RESULT_READ_ERROR);
    return kiv::still::SaveRaw(wide.get(), desc, frame, result);
}

extern "C" KIV_API int KIV_CALL KIV_RAW16FileSaveW(const wchar_t* path, const KIV_ImageDesc* desc,
                                                   const uint16_t* frame, uint32_t justify, uint32_t* result) {
    return kiv::still::SaveRaw16(path, desc, frame, justify, result);
}

// Checks nothing itself: the wide writer makes every check after the path
// has been converted.
extern "C" KIV_API int KIV_CALL KIV_RAW16FileSaveA(const char* path, const KIV_ImageDesc* desc,
                                                   const uint16_t* frame, uint32_t justify, uint32_t* result) {
    const kiv::frame::WidePath wide(path);
    if (!wide.ok()) return kiv::frame::Fail(result, KIV_RESULT_PATH_CONVERSION);
    return kiv::still::SaveRaw16(wide.get(), desc, frame, justify, result);
}
