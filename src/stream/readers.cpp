// The MRAW reader (a caller-held stream that loads any frame by number) and
// the RAW readers (one frame from the start of a file, in one call).
#include <cstring>

#include "core/export.h"
#include "core/image_desc.h"
#include "core/scratch_cache.h"
#include "stream/enhance.h"
#include "stream/frame_stream.h"
#include "stream/held_streams.h"
#include "stream/loader.h"

namespace kiv::stream {
namespace {

const KIV_LoadParam kNoParam{};

// The descriptor as the writer of that depth code validated it.
bool ValidateFor(const KIV_ImageDesc* desc, uint32_t depthCode, uint32_t justify, uint32_t* result) {
    return depthCode == KIV_DEPTH_8 ? core::ValidateDesc8(desc, result) : core::ValidateDesc16(desc, justify, result);
}

// The enhancement runs on mono frames whose rows are exactly the plane's;
// a colour frame is delivered unenhanced.
bool Enhances(const KIV_FrameStream& s, const KIV_LoadParam& p) { return WantsEnhancement(p) && s.channels == 1; }

// Checks of the caller's buffer layout for one load, before anything is read.
bool CheckLoadLayout(const KIV_FrameStream& s, const KIV_LoadParam& p, const void* frame, uint32_t lineBytes, uint32_t colorOrder,
                     uint32_t* result) {
    if (colorOrder == KIV_COLOR_BGR && s.channels != 3) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    const uint64_t row = DeliveredRowBytes(s);
    if (lineBytes < row || !core::FitsFrame(uint64_t{lineBytes} * s.desc.height)) {
        return Fail(result, KIV_RESULT_INVALID_IMAGE);
    }
    // Frames delivered as u16 words need every row on a word boundary: an
    // odd pitch or an odd buffer address would put samples where no u16 can
    // be stored.
    if (s.storedBits != 8) {
        if ((lineBytes & 1u) != 0) return Fail(result, KIV_RESULT_INVALID_IMAGE);
        if ((reinterpret_cast<uintptr_t>(frame) & 1u) != 0) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    if (Enhances(s, p) && lineBytes != row) return Fail(result, KIV_RESULT_INVALID_IMAGE);
    return true;
}

// Loads the frame at the file position into frame, through the enhancement
// when it applies. buffer: height x lineBytes bytes the reader owns.
bool LoadAndEnhance(KIV_FrameStream* s, const KIV_LoadParam& p, uint8_t* frame, uint8_t* buffer, uint32_t lineBytes,
                    uint32_t colorOrder, uint32_t* result) {
    if (!Enhances(*s, p)) return LoadStoredFrame(s, frame, buffer, lineBytes, colorOrder, result);
    // Loaded into the reader's buffer, with the caller's frame as the
    // intermediate; the filter then writes the caller's frame.
    if (!LoadStoredFrame(s, buffer, frame, lineBytes, colorOrder, result)) return false;
    const bool ok = s->storedBits == 8
                        ? EnhanceFrame8(s->desc, buffer, frame, p.sensorBits, p.thresholdShift, result)
                        : EnhanceFrame16(s->desc, reinterpret_cast<uint16_t*>(buffer), reinterpret_cast<uint16_t*>(frame),
                                         p.sensorBits, p.justify, result);
    if (ok) *result = KIV_RESULT_SUCCEEDED;
    return ok;
}

// Opening checks of the MRAW reader opens, shared with their narrow twins.
bool CheckReaderArgs(const void* path, const KIV_MRAWHandle* handle, uint32_t depthCode, bool needParam, const KIV_LoadParam* param,
                     uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr || handle == nullptr || (needParam && param == nullptr) || depthCode > KIV_DEPTH_16) {
        return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    return true;
}

// param null: the open without load parameters, whose reader keeps justify
// 1 and all-zero load parameters, so that it never enhances.
int OpenReader(const wchar_t* path, const KIV_ImageDesc* desc, KIV_MRAWHandle* handle, uint32_t depthCode,
               const KIV_LoadParam* param, uint32_t* result) {
    KIV_LoadParam p{};
    p.justify = 1;
    if (param != nullptr) p = *param;
    const uint32_t storedBits = StoredBitsOf(depthCode);
    if (!ValidateFor(desc, depthCode, p.justify, result)) return 0;
    if (!CheckEnhanceParams(p, storedBits, result)) return 0;
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    // A handle that holds a stream keeps it: opening over it would lose the
    // stream and its open file. An empty handle, or one whose value names no
    // live stream, is opened afresh.
    if (HeldStream(handle) != nullptr) return Fail(result, KIV_RESULT_ALREADY_OPEN);
    handle->stream = nullptr;
    KIV_FrameStream* s = NewHeldStream(handle);
    if (s == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    FrameStreamSetup(s, *desc, storedBits, p.justify, true);
    s->file = os::OpenForRead(path, true);
    uint64_t size = 0;
    if (s->file == nullptr || !os::Size(s->file, &size)) {
        FrameStreamRelease(s);
        DeleteHeldStream(handle);
        return Fail(result, KIV_RESULT_READ_ERROR);
    }
    s->state = KIV_STREAM_READING;
    const uint64_t frames = size / s->frameBytes;
    s->frameCounter = frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
    FrameStreamMapForRead(s, uint64_t{s->frameCounter} * s->frameBytes);
    s->loadParam = param != nullptr ? *param : KIV_LoadParam{};
    handle->desc = s->desc;
    handle->frameCount = s->frameCounter;
    return Succeed(result);
}

int RawLoad(const wchar_t* path, const KIV_ImageDesc* desc, uint32_t depthCode, void* frame, const KIV_LoadParam* param,
            bool needParam, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr || depthCode > KIV_DEPTH_16 || frame == nullptr || (needParam && param == nullptr)) {
        return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    const KIV_LoadParam& p = needParam ? *param : kNoParam;
    const uint32_t justify = needParam ? p.justify : 1;
    if (!ValidateFor(desc, depthCode, justify, result)) return 0;
    const uint32_t storedBits = StoredBitsOf(depthCode);
    if (!CheckEnhanceParams(p, storedBits, result)) return 0;
    KIV_FrameStream s;
    FrameStreamClear(&s);
    FrameStreamSetup(&s, *desc, storedBits, justify, true);
    if (!CheckLoadLayout(s, p, frame, desc->lineBytes, desc->colorOrder, result)) return 0;
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    uint8_t* buffer = core::GrowCacheEntry(core::CacheEntry::General, size_t{desc->height} * desc->lineBytes);
    if (buffer == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    s.file = os::OpenForRead(path, false);
    if (s.file == nullptr) return Fail(result, KIV_RESULT_READ_ERROR);
    s.state = KIV_STREAM_READING;
    FrameStreamMapForRead(&s, s.frameBytes);
    const bool ok = LoadAndEnhance(&s, p, static_cast<uint8_t*>(frame), buffer, desc->lineBytes, desc->colorOrder, result);
    FrameStreamRelease(&s);
    if (!ok) return 0;
    return Succeed(result);
}

}  // namespace
}  // namespace kiv::stream

using namespace kiv::stream;
namespace core = kiv::core;

extern "C" {

KIV_API int KIV_CALL KIV_MRAWFileLoadOpen2W(const wchar_t* path, const KIV_ImageDesc* desc, KIV_MRAWHandle* handle, uint32_t depthCode,
                                            const KIV_LoadParam* param, uint32_t* result) {
    if (!CheckReaderArgs(path, handle, depthCode, true, param, result)) return 0;
    return OpenReader(path, desc, handle, depthCode, param, result);
}

KIV_API int KIV_CALL KIV_MRAWFileLoadOpen2A(const char* path, const KIV_ImageDesc* desc, KIV_MRAWHandle* handle, uint32_t depthCode,
                                            const KIV_LoadParam* param, uint32_t* result) {
    if (!CheckReaderArgs(path, handle, depthCode, false, param, result)) return 0;
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MRAWFileLoadOpen2W(wide, desc, handle, depthCode, param, result);
    });
}

KIV_API int KIV_CALL KIV_MRAWFileLoadOpenW(const wchar_t* path, const KIV_ImageDesc* desc, KIV_MRAWHandle* handle, uint32_t depthCode,
                                           uint32_t* result) {
    if (!CheckReaderArgs(path, handle, depthCode, false, nullptr, result)) return 0;
    return OpenReader(path, desc, handle, depthCode, nullptr, result);
}

KIV_API int KIV_CALL KIV_MRAWFileLoadOpenA(const char* path, const KIV_ImageDesc* desc, KIV_MRAWHandle* handle, uint32_t depthCode,
                                           uint32_t* result) {
    if (!CheckReaderArgs(path, handle, depthCode, false, nullptr, result)) return 0;
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MRAWFileLoadOpenW(wide, desc, handle, depthCode, result);
    });
}

KIV_API int KIV_CALL KIV_MRAWFileLoad(KIV_MRAWHandle* handle, void* frame, int32_t frameIndex, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (frame == nullptr || handle == nullptr || handle->stream == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (frameIndex < 0) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    // The stream is looked up under the lock: another thread may close it.
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    KIV_FrameStream* s = HeldStream(handle);
    if (s == nullptr) return Fail(result, NotLiveResult(handle));
    if (s->state != KIV_STREAM_READING) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    const uint32_t lineBytes = handle->desc.lineBytes, colorOrder = handle->desc.colorOrder;
    if (!CheckLoadLayout(*s, s->loadParam, frame, lineBytes, colorOrder, result)) return 0;
    s->desc.colorOrder = colorOrder;
    s->desc.lineBytes = lineBytes;
    // A frame at or beyond the end is not there to read.
    if (static_cast<uint32_t>(frameIndex) >= s->frameCounter) return Fail(result, KIV_RESULT_READ_ERROR);
    if (!kiv::os::Seek(s->file, FrameOffset(*s, static_cast<uint32_t>(frameIndex)))) {
        return Fail(result, KIV_RESULT_READ_ERROR);
    }
    // The buffer is needed unless the frame is read straight into the caller's.
    const bool straight = !Enhances(*s, s->loadParam) && (s->storedBits == 8 || s->storedBits == 16) &&
                          lineBytes == s->rowBytes && colorOrder != KIV_COLOR_BGR;
    uint8_t* buffer = nullptr;
    if (!straight) {
        buffer = GrowWork(s, size_t{s->desc.height} * lineBytes);
        if (buffer == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    }
    if (!LoadAndEnhance(s, s->loadParam, static_cast<uint8_t*>(frame), buffer, lineBytes, colorOrder, result)) return 0;
    return Succeed(result);
}

KIV_API int KIV_CALL KIV_MRAWFileLoadClose(KIV_MRAWHandle* handle, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (handle == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    KIV_FrameStream* s = HeldStream(handle);
    // A copy of a closed handle, or a value this library never gave out, is
    // refused and left as it is; an empty handle counts as closed.
    if (s == nullptr && handle->stream != nullptr) return Fail(result, NotLiveResult(handle));
    // A writer's handle is not a reader: its close is KIV_MRAWFileSaveCloseWith.
    if (s != nullptr && s->state != KIV_STREAM_READING) return Fail(result, KIV_RESULT_NOT_OPEN);
    if (s != nullptr) FrameStreamRelease(s);
    DeleteHeldStream(handle);
    handle->desc = KIV_ImageDesc{};
    handle->frameCount = 0;
    return Succeed(result);
}

KIV_API int KIV_CALL KIV_RAWFileLoad2W(const wchar_t* path, const KIV_ImageDesc* desc, uint32_t depthCode, void* frame,
                                       const KIV_LoadParam* param, uint32_t* result) {
    return RawLoad(path, desc, depthCode, frame, param, true, result);
}

KIV_API int KIV_CALL KIV_RAWFileLoadW(const wchar_t* path, const KIV_ImageDesc* desc, uint32_t depthCode, void* frame, uint32_t* result) {
    return RawLoad(path, desc, depthCode, frame, nullptr, false, result);
}

KIV_API int KIV_CALL KIV_RAWFileLoad2A(const char* path, const KIV_ImageDesc* desc, uint32_t depthCode, void* frame,
                                       const KIV_LoadParam* param, uint32_t* result) {
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_RAWFileLoad2W(wide, desc, depthCode, frame, param, result);
    });
}

KIV_API int KIV_CALL KIV_RAWFileLoadA(const char* path, const KIV_ImageDesc* desc, uint32_t depthCode, void* frame, uint32_t* result) {
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_RAWFileLoadW(wide, desc, depthCode, frame, result);
    });
}

}  // extern "C"
