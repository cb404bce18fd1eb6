// The AVI writer: one process-wide writer that stores 8-bit grey or 24-bit
// colour frames as uncompressed DIB frames in an AVI file, through the AVI
// file service (avi_files.h): the system's where there is one, the
// library's own writer elsewhere.
#include "container/avi_writer.h"

#include "container/avi_files.h"
#include "core/export.h"
#include "core/image_desc.h"
#include "core/scratch_cache.h"
#include "kiv.h"
#include "still/bitmap_header.h"
#include "still/dib_lines.h"

namespace kiv::container {
namespace {

// Opening fixes the frame layout, creates the file with its streams and sets the DIB format; each
// save then turns one caller frame into a DIB frame in the shared General cache buffer and writes
// it as one sample; closing hands the handles back. The three steps share the single g_avi, so one
// file can be open at a time, and open and save work on it under the library lock. Saves take
// their layout from the descriptor stored at open, so frames must match it.
struct AviWriter {
    const os::AviFileService* service = nullptr;  // chosen at open, kept until the file is closed
    os::AviFile* aviFile = nullptr;
    os::AviStream* aviStream = nullptr;
    os::AviStream* compressedStream = nullptr;
    KIV_ImageDesc desc{};     // the descriptor given at open
    uint32_t frameBytes = 0;  // the padded DIB frame (AviLayout)
    uint32_t colorOrder = 0;  // the caller's order for 24-bit frames, 0 otherwise

    // A half-finished open leaves some handles null, so a save needs all three.
    bool open() const { return aviFile != nullptr && aviStream != nullptr && compressedStream != nullptr; }
};

AviWriter g_avi;

// Releases the streams and the file (the file service completes the file
// at its release) and leaves the writer closed.
void CloseAviWriter() {
    if (g_avi.service == nullptr) return;  // nothing open
    const os::AviFileService& avi = *g_avi.service;
    if (g_avi.aviStream != nullptr) {
        avi.releaseStream(g_avi.aviStream);
        g_avi.aviStream = nullptr;
    }
    if (g_avi.compressedStream != nullptr) {
        avi.releaseStream(g_avi.compressedStream);
        g_avi.compressedStream = nullptr;
    }
    if (g_avi.aviFile != nullptr) {
        avi.releaseFile(g_avi.aviFile);
        g_avi.aviFile = nullptr;
        avi.fileExit();
    }
    g_avi.service = nullptr;
    g_avi.frameBytes = 0;
}

// An open that fails after the file was made leaves no file behind (the
// failure's system cause is kept for the caller).
int FailOpen(const wchar_t* path, uint32_t* result, uint32_t code) {
    const os::SystemError cause = os::LastSystemError();
    CloseAviWriter();
    os::Delete(path);
    os::RecordSystemError(cause.operation, cause.number);
    return core::Fail(result, code);
}

}  // namespace

// With 24 bits and width 5, a line has 15 pixel bytes and paddedLine is 16. Caller lines of 15
// bytes give pad 1 and copyBytes 15; caller lines of 20 bytes give pad 0 and copyBytes 16, the
// rest being skipped.
AviLayout ComputeAviLayout(const KIV_ImageDesc& desc) {
    AviLayout l;
    l.paddedLine = ((desc.bitDepth / 8) * desc.width + 3) & ~3u;
    l.pad = desc.lineBytes >= l.paddedLine ? 0 : l.paddedLine - desc.lineBytes;
    l.copyBytes = l.paddedLine - l.pad;
    // Widened before multiplying, so that open can test the true size before narrowing it to 32
    // bits.
    l.frameBytes = uint64_t{l.paddedLine} * desc.height;
    return l;
}

// dib must have room for the layout's frameBytes; the layout is computed again from desc, so it
// agrees with the size stored at open.
void BuildDibFrame(const uint8_t* frame, const KIV_ImageDesc& desc, bool exchange, uint8_t* dib) {
    const AviLayout l = ComputeAviLayout(desc);
    still::FillDibLines(frame, desc, l.paddedLine, l.copyBytes, exchange, dib);
}

}  // namespace kiv::container

using namespace kiv;
using kiv::container::g_avi;

extern "C" KIV_API int KIV_CALL KIV_AVIFileSaveOpenW(const wchar_t* path, const KIV_ImageDesc* desc, uint32_t rate,
                                                     void* options, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    // A rate of 0 frames a second gives the stream no timing: every reader
    // divides by it.
    if (path == nullptr || rate == 0) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc8(desc, result)) return 0;
    if (!core::FitsFrame(container::ComputeAviLayout(*desc).frameBytes)) {
        return core::Fail(result, KIV_RESULT_INVALID_IMAGE);  // the padded DIB frame would reach 2 GiB
    }
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (g_avi.aviFile != nullptr || g_avi.aviStream != nullptr || g_avi.compressedStream != nullptr) {
        return core::Fail(result, KIV_RESULT_ALREADY_OPEN);
    }

    g_avi.service = &container::AviFiles();
    const os::AviFileService& avi = *g_avi.service;
    avi.fileInit();
    if (avi.fileOpen(&g_avi.aviFile, path, os::kAviOpenCreate | os::kAviOpenWrite, nullptr) != os::kAviOk) {
        g_avi.aviFile = nullptr;
        avi.fileExit();
        g_avi.service = nullptr;
        return core::Fail(result, KIV_RESULT_FILE_ERROR);
    }

    g_avi.desc = *desc;
    g_avi.frameBytes = static_cast<uint32_t>(container::ComputeAviLayout(*desc).frameBytes);
    g_avi.colorOrder = desc->bitDepth == 24 ? desc->colorOrder : 0;

    // The DIB frame is built in the general buffer; the colour exchange is
    // done on the way into it, so no second frame buffer is needed.
    uint8_t* header = still::BitmapHeaderBlock();
    if (header == nullptr || core::GrowCacheEntry(core::CacheEntry::General, g_avi.frameBytes) == nullptr) {
        return container::FailOpen(path, result, KIV_RESULT_OUT_OF_MEMORY);
    }
    const uint32_t clrUsed = desc->bitDepth < 16 ? 256 : 0;
    still::SetBitmapHeader(static_cast<int32_t>(desc->width), static_cast<int32_t>(desc->height),
                           static_cast<uint16_t>(desc->bitDepth), g_avi.frameBytes, clrUsed);

    os::AVISTREAMINFOA info{};
    info.fccType = os::kStreamTypeVideo;
    info.fccHandler = 0;
    info.dwScale = 1;
    info.dwRate = rate;
    info.dwSuggestedBufferSize = g_avi.frameBytes;
    info.rcFrame = {0, 0, static_cast<int32_t>(desc->width), static_cast<int32_t>(desc->height)};

    const auto formatBytes = static_cast<int32_t>(still::kBitmapInfoHeaderBytes + 4 * clrUsed);
    if (avi.createStream(g_avi.aviFile, &g_avi.aviStream, &info) != os::kAviOk ||
        avi.makeCompressedStream(&g_avi.compressedStream, g_avi.aviStream,
                                 static_cast<os::AVICOMPRESSOPTIONS*>(options), nullptr) != os::kAviOk ||
        avi.setFormat(g_avi.compressedStream, 0, header, formatBytes) != os::kAviOk) {
        return container::FailOpen(path, result, KIV_RESULT_FILE_ERROR);
    }
    return core::Succeed(result);
}

extern "C" KIV_API int KIV_CALL KIV_AVIFileSave(uint32_t frameIndex, const uint8_t* frame, uint32_t* bytesWritten,
                                                uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (!g_avi.open()) return core::Fail(result, KIV_RESULT_NOT_OPEN);
    if (frame == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    uint8_t* dib = core::GrowCacheEntry(core::CacheEntry::General, g_avi.frameBytes);
    // Another export may have replaced the buffer and failed to regrow it.
    if (dib == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    // DIB pixels are stored as B, G, R, so only frames given as R, G, B are exchanged.
    container::BuildDibFrame(frame, g_avi.desc, g_avi.colorOrder == KIV_COLOR_RGB, dib);

    int32_t written = 0;
    // frameIndex is the sample position in the stream, chosen by the caller; nothing here counts
    // frames. Each frame is complete in itself, hence the key frame flag.
    const os::AviResult r = g_avi.service->write(g_avi.compressedStream, static_cast<int32_t>(frameIndex), 1, dib,
                                                 static_cast<int32_t>(g_avi.frameBytes), os::kAviKeyFrame, nullptr,
                                                 &written);
    // Stored before the result is tested, so the caller gets a count on a failed write too. Such a
    // failure leaves the writer open.
    if (bytesWritten != nullptr) *bytesWritten = static_cast<uint32_t>(written);
    if (r != os::kAviOk) return core::Fail(result, KIV_RESULT_FILE_ERROR);
    return core::Succeed(result);
}

extern "C" KIV_API void KIV_CALL KIV_AVIFileSaveClose(void) {
    core::BeginExport();
    container::CloseAviWriter();
}
