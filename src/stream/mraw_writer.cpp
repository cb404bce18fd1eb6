// The MRAW writer: a headerless file of equal frames. With a frame limit
// the file is sized once at open and each frame is stored through a view
// that covers exactly that frame (prepared in the view, or stored into it
// from the caller's rows); without one each frame is written at the file
// pointer. Both give the same bytes.
#include "stream/mraw_writer.h"

#include <cstring>

#include "common/justify_shift.h"
#include "common/parallel.h"
#include "core/export.h"
#include "core/image_desc.h"
#include "core/scratch_cache.h"
#include "stream/held_streams.h"
#include "stream/packing.h"
#include "stream/sample_rows.h"

namespace kiv::stream {
namespace {

// The one global writer of either family; all zero means closed.
KIV_FrameStream g_writer{};

// The buffer in which every writer prepares its frames, kept from one
// writer to the next: a writer of its own would commit it and fault it in
// at each open, and unmap it at each close, which costs as much as packing
// the frames of a short recording.
core::ScratchEntry g_pieces;

bool IsByteFamily(const KIV_FrameStream& s) { return s.storedBits == 8; }

// The justification shift of 16-bit storage for the stream's samples.
unsigned JustifyShift(const KIV_FrameStream& s) { return common::JustifyShift(s.desc.bitDepth / s.channels); }

// The caller's rows already are the stored rows: no pitch change, no colour
// exchange, no justification, no packing.
bool StoresDirect(const KIV_FrameStream& s) {
    if (s.desc.lineBytes != s.rowBytes || s.desc.colorOrder == KIV_COLOR_BGR) return false;
    return s.storedBits == 8 || (s.storedBits == 16 && s.justify == 1);
}

bool IsPacked(const KIV_FrameStream& s) { return s.storedBits == 10 || s.storedBits == 12; }

// Bytes of one thread's exchanged copy of a row, which packed colour rows
// in B, G, R order need.
size_t ExchangeRowBytes(const KIV_FrameStream& s) {
    if (!IsPacked(s) || s.desc.colorOrder != KIV_COLOR_BGR) return 0;
    return (size_t{2} * s.desc.width * s.channels + 15) & ~size_t{15};
}

// Stored bytes of one band of a frame prepared in pieces: about a core's
// second-level cache, so the band is still there when the write copies it,
// and large enough that a write call costs little beside the bytes it moves
// (below about a megabyte the file system's cost per call shows).
constexpr size_t kWriteBandBytes = size_t{1} << 20;

// Builds stored rows [first, last) of the caller's frame in out, row first
// at out (rows at rowBytes), rows in parallel. scratch holds slots x
// ExchangeRowBytes bytes, slots as the parallel layer counts them.
void PrepareRows(const KIV_FrameStream& s, const uint8_t* frame, size_t first, size_t last, uint8_t* out, uint8_t* scratch) {
    const KIV_ImageDesc& d = s.desc;
    const size_t line = d.lineBytes, rowBytes = s.rowBytes, pixels = d.width;
    const size_t samples = pixels * s.channels;
    const bool exchange = d.colorOrder == KIV_COLOR_BGR;
    const auto begin = static_cast<int64_t>(first), end = static_cast<int64_t>(last);
    auto at = [&](int64_t y) { return out + (static_cast<size_t>(y) - first) * rowBytes; };
    if (s.storedBits == 8) {
        common::ParallelRows(begin, end, 2 * rowBytes, [&](int64_t a, int64_t b) {
            for (int64_t y = a; y < b; ++y) {
                uint8_t* row = at(y);
                std::memcpy(row, frame + static_cast<size_t>(y) * line, rowBytes);
                if (exchange) SwapOuterSamples(row, pixels);
            }
        });
    } else if (s.storedBits == 16) {
        const unsigned shift = s.justify == 0 ? JustifyShift(s) : 0;
        common::ParallelRows(begin, end, 2 * rowBytes, [&](int64_t a, int64_t b) {
            for (int64_t y = a; y < b; ++y) {
                uint8_t* bytes = at(y);
                std::memcpy(bytes, frame + static_cast<size_t>(y) * line, rowBytes);
                auto* row = reinterpret_cast<uint16_t*>(bytes);  // out rows are 2-byte aligned
                if (exchange) SwapOuterSamples(row, pixels);
                if (shift != 0) common::JustifyLine16(bytes, bytes, samples, shift);
            }
        });
    } else {
        const auto pack = s.storedBits == 10 ? PackRow10 : PackRow12;
        const size_t copyBytes = 2 * samples, copyPitch = ExchangeRowBytes(s);
        common::ParallelSlotRows(begin, end, copyBytes + rowBytes, 1, [&](int64_t a, int64_t b, size_t slot) {
            uint8_t* copy = exchange ? scratch + slot * copyPitch : nullptr;
            for (int64_t y = a; y < b; ++y) {
                const uint8_t* src = frame + static_cast<size_t>(y) * line;
                if (copy != nullptr) {
                    std::memcpy(copy, src, copyBytes);
                    SwapOuterSamples(reinterpret_cast<uint16_t*>(copy), pixels);
                    src = copy;
                }
                pack(reinterpret_cast<const uint16_t*>(src), at(y), samples);
            }
        });
    }
}

// Rows of one band, and of one piece: a band per thread that can take part,
// prepared together and stored by one call.
size_t BandRows(const KIV_FrameStream& s) {
    const size_t rows = kWriteBandBytes / (s.rowBytes == 0 ? 1 : s.rowBytes);
    return rows == 0 ? 1 : rows;
}

// Where the frame is prepared: in pieces in the working buffer, each stored
// by one write (file-pointer mode, and views that are the backend's own
// buffers), or whole in a real view of the file.
bool PreparesInPieces(const KIV_FrameStream& s) { return !s.useMapping || os::ViewsAreBuffers(); }

SaveOutcome SaveFrame(KIV_FrameStream* s, const uint8_t* frame) {
    const bool direct = StoresDirect(*s);
    const bool pieces = !direct && PreparesInPieces(*s);
    const size_t slots = common::ParallelSlots(), exchangeBytes = slots * ExchangeRowBytes(*s);
    const size_t rows = s->desc.height, pieceRows = pieces ? BandRows(*s) * slots : rows;
    // The writers' buffer holds one piece of prepared rows and the threads'
    // exchanged copies; it is grown before anything is positioned or
    // written, so a failure leaves the writer as it was. The copies start
    // 16-byte aligned after the piece.
    const size_t pieceBytes = pieces ? ((pieceRows < rows ? pieceRows : rows) * s->rowBytes + 15) & ~size_t{15} : 0;
    uint8_t* work = nullptr;
    if (pieceBytes + exchangeBytes != 0) {
        work = g_pieces.Grow(pieceBytes + exchangeBytes);
        if (work == nullptr) return SaveOutcome::OutOfMemory;
    }
    uint8_t* scratch = work == nullptr ? nullptr : work + pieceBytes;
    uint32_t positioned;
    if (!FrameStreamPosition(s, s->frameCounter, &positioned)) return SaveOutcome::Failed;
    bool stored = true;
    if (direct) {
        // The frame's own bytes reach the file; a store or flush that fails
        // means they may not have.
        stored = s->useMapping ? os::StoreInView(s->mapping, s->view, s->viewOffset, frame, s->frameBytes)
                               : os::Write(s->file, frame, s->frameBytes) == s->frameBytes;
    } else if (!pieces) {
        PrepareRows(*s, frame, 0, rows, s->view + s->viewOffset, scratch);
        stored = os::FlushView(s->mapping, s->view, s->viewOffset, s->viewLength);
    } else {
        // Each piece is stored while its rows are still in the cache of the
        // threads that prepared them.
        for (size_t first = 0; first < rows && stored; first += pieceRows) {
            const size_t last = rows - first < pieceRows ? rows : first + pieceRows;
            const size_t bytes = (last - first) * s->rowBytes;
            PrepareRows(*s, frame, first, last, work, scratch);
            stored = s->useMapping ? os::StoreInView(s->mapping, s->view, s->viewOffset + first * s->rowBytes, work, bytes)
                                   : os::Write(s->file, work, bytes) == bytes;
        }
    }
    FrameStreamDropView(s);
    if (!stored) return SaveOutcome::Failed;
    ++s->frameCounter;
    return SaveOutcome::Stored;
}

}  // namespace

bool MrawCreate(KIV_FrameStream* s, const wchar_t* path, const KIV_ImageDesc& desc, uint32_t storedBits, uint32_t justify,
                int32_t maxFrames, uint32_t* result) {
    FrameStreamClear(s);
    FrameStreamSetup(s, desc, storedBits, justify, maxFrames != 0);
    s->file = os::CreateForWrite(path, true);
    if (s->file == nullptr) return Fail(result, KIV_RESULT_FILE_ERROR);
    if (s->useMapping) {
        // A negative limit gives a negative size: no mapping.
        const int64_t bytes = int64_t{s->frameBytes} * maxFrames;
        const bool regular = os::IsRegularFile(s->file);
        bool userMapped = false;
        s->mapping = bytes > 0 && regular ? os::CreateMapping(s->file, static_cast<uint64_t>(bytes), &userMapped) : nullptr;
        if (s->mapping == nullptr && bytes > 0 && (userMapped || !regular)) {
            // The file cannot be mapped but can be written (a device, FIFO
            // or pipe takes frames only in order): go on through the file
            // pointer.
            s->useMapping = 0;
        } else if (s->mapping == nullptr) {
            os::Close(s->file);
            s->file = nullptr;
            // Only a file this writer created is removed again.
            if (regular) os::Delete(path);
            FrameStreamClear(s);
            return Fail(result, KIV_RESULT_FILE_ERROR);
        }
    }
    s->state = KIV_STREAM_WRITING;
    return Succeed(result);
}

SaveOutcome MrawSaveFrame8(KIV_FrameStream* s, const uint8_t* frame) { return SaveFrame(s, frame); }

SaveOutcome MrawSaveFrame16(KIV_FrameStream* s, const uint16_t* frame) {
    return SaveFrame(s, reinterpret_cast<const uint8_t*>(frame));
}

bool MrawFinish(KIV_FrameStream* s) {
    FrameStreamDropView(s);
    // The mapping goes first: a file cannot be cut while it is mapped.
    if (s->mapping != nullptr) {
        os::CloseMapping(s->mapping);
        s->mapping = nullptr;
    }
    s->useMapping = 0;
    // A cut or close that fails leaves a file that does not hold exactly the
    // frames stored (pre-sized space, unflushed data): the close reports it.
    bool ok = true;
    if (s->file != nullptr) {
        // A file that is not regular has taken the frames in order and has
        // nothing to cut.
        if (os::IsRegularFile(s->file)) ok = os::Seek(s->file, FrameOffset(*s, s->frameCounter)) && os::CutHere(s->file);
        ok = os::Close(s->file) && ok;
        s->file = nullptr;
    }
    FrameStreamRelease(s);
    s->state = KIV_STREAM_CLOSED;
    return ok;
}

namespace {

// ---------------------------------------------------------------- exports

// The open of either form, after its argument checks.
int OpenGlobal(const wchar_t* path, const KIV_ImageDesc& desc, uint32_t storedBits, uint32_t justify, int32_t maxFrames,
               uint32_t* result) {
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (g_writer.state != KIV_STREAM_CLOSED) return Fail(result, KIV_RESULT_ALREADY_OPEN);
    if (!MrawCreate(&g_writer, path, desc, storedBits, justify, maxFrames, result)) {
        g_writer.state = KIV_STREAM_CLOSED;
        return 0;
    }
    return Succeed(result);
}

int OpenWith(KIV_MRAWHandle* handle, const wchar_t* path, const KIV_ImageDesc& desc, uint32_t storedBits, uint32_t justify,
             int32_t maxFrames, uint32_t* result) {
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (handle->stream != nullptr) return Fail(result, KIV_RESULT_ALREADY_OPEN);
    KIV_FrameStream* s = NewHeldStream(handle);
    if (s == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    if (!MrawCreate(s, path, desc, storedBits, justify, maxFrames, result)) {
        DeleteHeldStream(handle);
        return 0;
    }
    handle->desc = desc;
    handle->frameCount = static_cast<uint32_t>(maxFrames);
    return Succeed(result);
}

// The stored bits and justify of a 16-bit family open: packed storage
// always takes the low bits.
uint32_t JustifyFor(uint32_t depthCode, uint32_t justify) { return depthCode == KIV_DEPTH_16 ? justify : 1; }

// A save of the family that did not open the writer would read the
// caller's frame at the wrong sample width.
bool FamilyMatches(const KIV_FrameStream& s, bool byteFamily) { return IsByteFamily(s) == byteFamily; }

template <bool kByteFamily, class Sample>
int SaveGlobal(const Sample* frame, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (g_writer.state != KIV_STREAM_WRITING) return Fail(result, KIV_RESULT_NOT_OPEN);
    if (!FamilyMatches(g_writer, kByteFamily)) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    switch (SaveFrame(&g_writer, reinterpret_cast<const uint8_t*>(frame))) {
        case SaveOutcome::Stored: return Succeed(result);
        case SaveOutcome::OutOfMemory: return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
        case SaveOutcome::Failed: break;
    }
    MrawFinish(&g_writer);
    return Fail(result, KIV_RESULT_FILE_ERROR);
}

template <bool kByteFamily, class Sample>
int SaveWith(KIV_MRAWHandle* handle, const Sample* frame, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (handle == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    KIV_FrameStream* s = HeldStream(handle);
    if (s == nullptr && handle->stream != nullptr) return Fail(result, NotLiveResult(handle));
    if (s == nullptr || s->state != KIV_STREAM_WRITING) return Fail(result, KIV_RESULT_NOT_OPEN);
    if (!FamilyMatches(*s, kByteFamily)) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    switch (SaveFrame(s, reinterpret_cast<const uint8_t*>(frame))) {
        case SaveOutcome::Stored: return Succeed(result);
        case SaveOutcome::OutOfMemory: return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
        case SaveOutcome::Failed: break;
    }
    MrawFinish(s);
    DeleteHeldStream(handle);
    return Fail(result, KIV_RESULT_FILE_ERROR);
}

// Opening checks shared by the wide exports and their narrow twins.
bool CheckOpen8(const void* path, const KIV_ImageDesc* desc, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    return core::ValidateDesc8(desc, result);
}

bool CheckOpen16(const void* path, const void* handle, bool needHandle, const KIV_ImageDesc* desc, uint32_t depthCode,
                 uint32_t justify, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr || (needHandle && handle == nullptr)) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc16(desc, justify, result)) return false;
    if (depthCode < KIV_DEPTH_10_PACKED || depthCode > KIV_DEPTH_16) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    return true;
}

}  // namespace
}  // namespace kiv::stream

using namespace kiv::stream;
namespace core = kiv::core;

extern "C" {

KIV_API int KIV_CALL KIV_MRAWFileSaveOpenW(const wchar_t* path, const KIV_ImageDesc* desc, int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen8(path, desc, result)) return 0;
    return OpenGlobal(path, *desc, 8, 1, maxFrames, result);
}

KIV_API int KIV_CALL KIV_MRAWFileSaveOpenA(const char* path, const KIV_ImageDesc* desc, int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen8(path, desc, result)) return 0;
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MRAWFileSaveOpenW(wide, desc, maxFrames, result);
    });
}

KIV_API int KIV_CALL KIV_MRAWFileSaveOpenWithW(KIV_MRAWHandle* handle, const wchar_t* path, const KIV_ImageDesc* desc,
                                               int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen8(path, desc, result)) return 0;
    if (handle == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    return OpenWith(handle, path, *desc, 8, 1, maxFrames, result);
}

KIV_API int KIV_CALL KIV_MRAWFileSaveOpenWithA(KIV_MRAWHandle* handle, const char* path, const KIV_ImageDesc* desc,
                                               int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen8(path, desc, result)) return 0;
    if (handle == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MRAWFileSaveOpenWithW(handle, wide, desc, maxFrames, result);
    });
}

KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenW(const wchar_t* path, const KIV_ImageDesc* desc, uint32_t depthCode, uint32_t justify,
                                             int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen16(path, nullptr, false, desc, depthCode, justify, result)) return 0;
    return OpenGlobal(path, *desc, StoredBitsOf(depthCode), JustifyFor(depthCode, justify), maxFrames, result);
}

KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenA(const char* path, const KIV_ImageDesc* desc, uint32_t depthCode, uint32_t justify,
                                             int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen16(path, nullptr, false, desc, depthCode, justify, result)) return 0;
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MRAW16FileSaveOpenW(wide, desc, depthCode, justify, maxFrames, result);
    });
}

KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenWithW(KIV_MRAWHandle* handle, const wchar_t* path, const KIV_ImageDesc* desc,
                                                 uint32_t depthCode, uint32_t justify, int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen16(path, handle, true, desc, depthCode, justify, result)) return 0;
    return OpenWith(handle, path, *desc, StoredBitsOf(depthCode), JustifyFor(depthCode, justify), maxFrames, result);
}

KIV_API int KIV_CALL KIV_MRAW16FileSaveOpenWithA(KIV_MRAWHandle* handle, const char* path, const KIV_ImageDesc* desc,
                                                 uint32_t depthCode, uint32_t justify, int32_t maxFrames, uint32_t* result) {
    if (!CheckOpen16(path, handle, true, desc, depthCode, justify, result)) return 0;
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MRAW16FileSaveOpenWithW(handle, wide, desc, depthCode, justify, maxFrames, result);
    });
}

KIV_API int KIV_CALL KIV_MRAWFileSave(const uint8_t* frame, uint32_t* result) { return SaveGlobal<true>(frame, result); }

KIV_API int KIV_CALL KIV_MRAW16FileSave(const uint16_t* frame, uint32_t* result) { return SaveGlobal<false>(frame, result); }

KIV_API int KIV_CALL KIV_MRAWFileSaveWith(KIV_MRAWHandle* handle, const uint8_t* frame, uint32_t* result) {
    return SaveWith<true>(handle, frame, result);
}

KIV_API int KIV_CALL KIV_MRAW16FileSaveWith(KIV_MRAWHandle* handle, const uint16_t* frame, uint32_t* result) {
    return SaveWith<false>(handle, frame, result);
}

KIV_API int KIV_CALL KIV_MRAWFileSaveClose(uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (g_writer.state == KIV_STREAM_CLOSED) return Fail(result, KIV_RESULT_NOT_OPEN);
    if (!MrawFinish(&g_writer)) return Fail(result, KIV_RESULT_FILE_ERROR);
    return Succeed(result);
}

KIV_API int KIV_CALL KIV_MRAWFileSaveCloseWith(KIV_MRAWHandle* handle, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (handle == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    KIV_FrameStream* s = HeldStream(handle);
    if (s == nullptr && handle->stream != nullptr) return Fail(result, NotLiveResult(handle));
    // A reader's handle is not a writer: its close is KIV_MRAWFileLoadClose.
    if (s == nullptr || s->state != KIV_STREAM_WRITING) return Fail(result, KIV_RESULT_NOT_OPEN);
    const bool finished = MrawFinish(s);
    DeleteHeldStream(handle);
    if (!finished) return Fail(result, KIV_RESULT_FILE_ERROR);
    return Succeed(result);
}

}  // extern "C"
