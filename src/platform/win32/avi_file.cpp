// The AVI file service on Win32: the system's AVIFile library (Video for
// Windows). Every call is passed on as it stands, except that a path naming
// a device rather than a file on disk is refused at the open; the records of
// avi_file.h keep the system's layout, so they are handed over unchanged,
// the caller's AVICOMPRESSOPTIONS among them: the compressors installed on
// the machine are the ones a caller can choose.
#include "platform/avi_file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <vfw.h>

#include <cstddef>

namespace kiv::os {
namespace {

// The records must be the system's, field for field.
static_assert(sizeof(AVISTREAMINFOA) == sizeof(::AVISTREAMINFOA));
static_assert(offsetof(AVISTREAMINFOA, dwScale) == offsetof(::AVISTREAMINFOA, dwScale));
static_assert(offsetof(AVISTREAMINFOA, dwSuggestedBufferSize) == offsetof(::AVISTREAMINFOA, dwSuggestedBufferSize));
static_assert(offsetof(AVISTREAMINFOA, rcFrame) == offsetof(::AVISTREAMINFOA, rcFrame));
static_assert(offsetof(AVISTREAMINFOA, szName) == offsetof(::AVISTREAMINFOA, szName));
static_assert(sizeof(AVICOMPRESSOPTIONS) == sizeof(::AVICOMPRESSOPTIONS));
static_assert(offsetof(AVICOMPRESSOPTIONS, dwFlags) == offsetof(::AVICOMPRESSOPTIONS, dwFlags));
static_assert(offsetof(AVICOMPRESSOPTIONS, lpFormat) == offsetof(::AVICOMPRESSOPTIONS, lpFormat));
static_assert(offsetof(AVICOMPRESSOPTIONS, cbParms) == offsetof(::AVICOMPRESSOPTIONS, cbParms));
static_assert(offsetof(AVICOMPRESSOPTIONS, dwInterleaveEvery) == offsetof(::AVICOMPRESSOPTIONS, dwInterleaveEvery));
static_assert(kAviOpenWrite == OF_WRITE && kAviOpenCreate == OF_CREATE && kAviKeyFrame == AVIIF_KEYFRAME);
static_assert(kAviErrNoCompressor == AVIERR_NOCOMPRESSOR && kAviErrFileWrite == AVIERR_FILEWRITE);
static_assert(kAviErrFileOpen == AVIERR_FILEOPEN);

PAVIFILE Native(AviFile* file) { return reinterpret_cast<PAVIFILE>(file); }
PAVISTREAM Native(AviStream* stream) { return reinterpret_cast<PAVISTREAM>(stream); }

// True when path names something that is there and is not a file on disk
// (the null device, a pipe, a console). Asks for no access, so a file that
// another user holds is still seen for what it is.
bool NamesADevice(const wchar_t* path) {
    if (path == nullptr) return false;
    const HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool device = GetFileType(h) != FILE_TYPE_DISK;
    CloseHandle(h);
    return device;
}

void AVIFileInit() { ::AVIFileInit(); }

void AVIFileExit() { ::AVIFileExit(); }

AviResult AVIFileOpenW(AviFile** file, const wchar_t* path, uint32_t mode, const void* handler) {
    // The index and headers of an AVI file are written back into place, so
    // the file must be one on disk, as on POSIX; the system's AVIFile would
    // write anything it is given.
    if (file != nullptr) *file = nullptr;
    if (NamesADevice(path)) return kAviErrFileOpen;
    PAVIFILE native = nullptr;
    const HRESULT hr = ::AVIFileOpenW(&native, path, mode, static_cast<LPCLSID>(const_cast<void*>(handler)));
    *file = reinterpret_cast<AviFile*>(native);
    return static_cast<AviResult>(hr);
}

AviResult AVIFileCreateStreamA(AviFile* file, AviStream** stream, const AVISTREAMINFOA* info) {
    PAVISTREAM native = nullptr;
    auto* nativeInfo = reinterpret_cast<::AVISTREAMINFOA*>(const_cast<AVISTREAMINFOA*>(info));
    const HRESULT hr = ::AVIFileCreateStreamA(Native(file), &native, nativeInfo);
    *stream = reinterpret_cast<AviStream*>(native);
    return static_cast<AviResult>(hr);
}

AviResult AVIMakeCompressedStream(AviStream** compressed, AviStream* source, const AVICOMPRESSOPTIONS* options,
                                  const void* handler) {
    PAVISTREAM native = nullptr;
    auto* nativeOptions = reinterpret_cast<::AVICOMPRESSOPTIONS*>(const_cast<AVICOMPRESSOPTIONS*>(options));
    const HRESULT hr =
        ::AVIMakeCompressedStream(&native, Native(source), nativeOptions, static_cast<CLSID*>(const_cast<void*>(handler)));
    *compressed = reinterpret_cast<AviStream*>(native);
    return static_cast<AviResult>(hr);
}

AviResult AVIStreamSetFormat(AviStream* stream, int32_t position, const void* format, int32_t formatBytes) {
    return static_cast<AviResult>(::AVIStreamSetFormat(Native(stream), position, const_cast<void*>(format), formatBytes));
}

AviResult AVIStreamWrite(AviStream* stream, int32_t start, int32_t samples, const void* buffer, int32_t bufferBytes,
                         uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten) {
    LONG samplesDone = 0;
    LONG bytesDone = 0;
    const HRESULT hr = ::AVIStreamWrite(Native(stream), start, samples, const_cast<void*>(buffer), bufferBytes, flags,
                                        &samplesDone, &bytesDone);
    if (samplesWritten != nullptr) *samplesWritten = samplesDone;
    if (bytesWritten != nullptr) *bytesWritten = bytesDone;
    return static_cast<AviResult>(hr);
}

uint32_t AVIStreamRelease(AviStream* stream) { return ::AVIStreamRelease(Native(stream)); }

uint32_t AVIFileRelease(AviFile* file) { return ::AVIFileRelease(Native(file)); }

constexpr AviFileService kSystemAviFile = {
    AVIFileInit,          AVIFileExit,        AVIFileOpenW,     AVIFileCreateStreamA, AVIMakeCompressedStream,
    AVIStreamSetFormat,   AVIStreamWrite,     AVIStreamRelease, AVIFileRelease,
};

}  // namespace

const AviFileService* SystemAviFile() { return &kSystemAviFile; }

}  // namespace kiv::os
