// The AVI file service: the AVIFile calls the AVI writer makes, with the
// records they take, as one table (AviFileService). Where the system has
// such a service (Windows' AVIFile library), SystemAviFile gives its table,
// filled by win32/avi_file.cpp; elsewhere the library's own RIFF/OpenDML
// writer (container/avi_riff_file.cpp) fills the same table.
//
// The records keep the Windows field layout, so the Windows backend can hand
// them on unchanged. Constants carry k names because the system headers
// define the Windows spellings as macros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::os {

// Result of the AVIFile calls: 0 for success, a negative error code else.
using AviResult = int32_t;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Error codes of the AVIFile family (severity error, interface facility).
constexpr AviResult MakeAviError(uint32_t n) { return static_cast<AviResult>(0x80040000u | (0x4000u + n)); }
constexpr AviResult kAviOk = 0;
constexpr AviResult kAviErrUnsupported = MakeAviError(101);
constexpr AviResult kAviErrBadFormat = MakeAviError(102);
constexpr AviResult kAviErrMemory = MakeAviError(103);
constexpr AviResult kAviErrInternal = MakeAviError(104);
constexpr AviResult kAviErrBadFlags = MakeAviError(105);
constexpr AviResult kAviErrBadParam = MakeAviError(106);
constexpr AviResult kAviErrBadSize = MakeAviError(107);
constexpr AviResult kAviErrBadHandle = MakeAviError(108);
constexpr AviResult kAviErrFileWrite = MakeAviError(110);
constexpr AviResult kAviErrFileOpen = MakeAviError(111);
constexpr AviResult kAviErrNoCompressor = MakeAviError(113);

// Open mode of AVIFileOpenW: create, write.
constexpr uint32_t kAviOpenWrite = 0x0001;
constexpr uint32_t kAviOpenCreate = 0x1000;

// Sample flag of AVIStreamWrite: the sample is a key frame.
constexpr uint32_t kAviKeyFrame = 0x10;

constexpr uint32_t kStreamTypeVideo = MakeFourCC('v', 'i', 'd', 's');
// Handler codes that select uncompressed frames.
constexpr uint32_t kHandlerDib = MakeFourCC('D', 'I', 'B', ' ');

struct AviRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Stream information of AVIFileCreateStreamA (148 bytes).
struct AVISTREAMINFOA {
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint32_t dwCaps;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwScale;
    uint32_t dwRate;  // dwRate / dwScale is the sample rate
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwInitialFrames;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    AviRect rcFrame;
    uint32_t dwEditCount;
    uint32_t dwFormatChangeCount;
    char szName[64];
};

// Compression options of AVIMakeCompressedStream, filled by the caller.
struct AVICOMPRESSOPTIONS {
    uint32_t fccType;
    uint32_t fccHandler;  // 0 or 'DIB ': uncompressed frames
    uint32_t dwKeyFrameEvery;
    uint32_t dwQuality;
    uint32_t dwBytesPerSecond;
    uint32_t dwFlags;
    void* lpFormat;
    uint32_t cbFormat;
    void* lpParms;
    uint32_t cbParms;
    uint32_t dwInterleaveEvery;
};

// Opaque handles: an open AVI file and a stream in it, each the backend's
// own.
struct AviFile;
struct AviStream;

struct AviFileService {
    // Starts and ends the use of the service; calls pair up.
    void (*fileInit)();
    void (*fileExit)();

    // Creates the file at path (mode kAviOpenCreate | kAviOpenWrite, handler
    // null). On success *file holds a handle with one reference.
    AviResult (*fileOpen)(AviFile** file, const wchar_t* path, uint32_t mode, const void* handler);

    // Creates a stream in file described by info (video only). The stream
    // holds a reference to the file.
    AviResult (*createStream)(AviFile* file, AviStream** stream, const AVISTREAMINFOA* info);

    // Makes a stream that compresses into source with the caller's options
    // (handler null). The new stream holds a reference to source.
    AviResult (*makeCompressedStream)(AviStream** compressed, AviStream* source, const AVICOMPRESSOPTIONS* options,
                                      const void* handler);

    // Sets the stream format (a BITMAPINFOHEADER with its colour table) at
    // position 0, before the first sample.
    AviResult (*setFormat)(AviStream* stream, int32_t position, const void* format, int32_t formatBytes);

    // Writes samples at stream position start. Positions beyond the next one
    // leave empty frames in between; a position below the next one is
    // refused.
    AviResult (*write)(AviStream* stream, int32_t start, int32_t samples, const void* buffer, int32_t bufferBytes,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);

    // Drop one reference; return the references left. When the last
    // reference to the file goes, the file is finished and closed.
    uint32_t (*releaseStream)(AviStream* stream);
    uint32_t (*releaseFile)(AviFile* file);
};

// The system's AVI file service, or null where the system has none.
const AviFileService* SystemAviFile();

}  // namespace kiv::os
