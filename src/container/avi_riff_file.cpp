// The library's own AVI file service: writes uncompressed video as a RIFF
// AVI file, through the platform layer's file calls. It fills the same
// table of AVIFile calls as the system's service (platform/avi_file.h), and
// stands in for it where the system has none.
//
// Layout. The first RIFF ('AVI ') holds the header list, the first movi
// list and the AVI 1.0 index (idx1) of the frames in it. When a part would
// grow past the part limit, the file continues with further RIFF ('AVIX')
// parts, each holding one movi list. Every movi list ends with a standard
// index chunk (ix00) of its frames, and the super index (indx) in the
// stream header points at those chunks, so OpenDML readers see every frame
// and AVI 1.0 readers see the first part.
//
//   RIFF 'AVI '  LIST 'hdrl'  avih
//                             LIST 'strl'  strh strf indx
//                             LIST 'odml'  dmlh
//                LIST 'movi'  00db... ix00
//                idx1
//   RIFF 'AVIX'  LIST 'movi'  00db... ix00
//   ...
//
// Frames go to the file as they come; the header is written before the
// first frame with the counts still open and written again, complete, when
// the file is finished. A write that fails is cut off again, so the file on
// disk always ends after the last whole chunk and the finish can still
// make it playable.
#include "container/avi_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "container/avi_limits.h"
#include "platform/platform.h"

namespace kiv::container {

using os::AVICOMPRESSOPTIONS;
using os::AVISTREAMINFOA;
using os::AviResult;
using os::MakeFourCC;
using os::kAviErrBadFormat;
using os::kAviErrBadHandle;
using os::kAviErrBadParam;
using os::kAviErrBadSize;
using os::kAviErrFileOpen;
using os::kAviErrFileWrite;
using os::kAviErrInternal;
using os::kAviErrMemory;
using os::kAviErrNoCompressor;
using os::kAviErrUnsupported;
using os::kAviKeyFrame;
using os::kAviOk;
using os::kAviOpenCreate;
using os::kAviOpenWrite;
using os::kHandlerDib;
using os::kStreamTypeVideo;

namespace {

constexpr uint32_t kFccRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr uint32_t kFccList = MakeFourCC('L', 'I', 'S', 'T');
constexpr uint32_t kFccFrame = MakeFourCC('0', '0', 'd', 'b');
constexpr uint32_t kFccStdIndex = MakeFourCC('i', 'x', '0', '0');

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifTrustChunkType = 0x800;
constexpr uint32_t kIndexKeyFrame = 0x10;      // idx1 flag
constexpr uint32_t kDeltaFrame = 0x80000000u;  // ix00 size bit: not a key frame
constexpr uint8_t kIndexOfIndexes = 0;
constexpr uint8_t kIndexOfChunks = 1;

constexpr size_t kExtHeaderBytes = 248;
constexpr size_t kStdIndexHeadBytes = 24;
constexpr size_t kBitmapHeaderMin = 40;

std::atomic<int> g_users{0};
AviLimits g_limits;

// Appends little-endian values to a byte vector.
class Bytes {
public:
    void U8(uint8_t v) { b_.push_back(v); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Raw(const void* p, size_t n) {
        const auto* q = static_cast<const uint8_t*>(p);
        b_.insert(b_.end(), q, q + n);
    }
    void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
    // Starts a chunk or list; returns the position of its size field.
    size_t Open(uint32_t fcc) {
        U32(fcc);
        const size_t at = b_.size();
        U32(0);
        return at;
    }
    size_t OpenList(uint32_t type) {
        const size_t at = Open(kFccList);
        U32(type);
        return at;
    }
    // Ends the chunk whose size field is at, with the pad byte RIFF asks for.
    void Close(size_t at) {
        const size_t n = b_.size() - at - 4;
        Patch32(at, static_cast<uint32_t>(n));
        if (n & 1) U8(0);
    }
    void Patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t size() const { return b_.size(); }
    const uint8_t* data() const { return b_.data(); }

private:
    std::vector<uint8_t> b_;
};

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// One index entry: where the chunk's data lies relative to its part's movi
// list, and its size with the delta-frame bit.
struct Entry {
    uint32_t offset;
    uint32_t size;
};

// One RIFF part of the file.
struct Part {
    uint64_t riffStart = 0;  // 'RIFF'
    uint64_t moviStart = 0;  // 'LIST' of the movi list
    uint64_t moviEnd = 0;    // after the last chunk of the movi list (its ix00 included)
    uint64_t riffEnd = 0;    // after the part (idx1 included)
    uint32_t frames = 0;
    uint64_t indexOffset = 0;  // its ix00, 0 when it has none
    uint32_t indexBytes = 0;
};

bool WriteAt(os::File* file, uint64_t offset, const void* data, size_t bytes) {
    const os::WritePiece piece{data, bytes};
    return os::WriteAt(file, offset, &piece, 1);
}

// The writer's own records behind the table's opaque handles.
struct AviFile;

struct AviStream {
    uint32_t refs = 1;
    AviFile* file = nullptr;      // held by a stream made in the file
    AviStream* source = nullptr;  // held by a compressing stream; writes go there
};

struct AviFile {
    uint32_t refs = 1;
    os::File* handle = nullptr;
    AviLimits limits;

    bool hasStream = false;
    AVISTREAMINFOA info{};
    std::vector<uint8_t> format;

    bool headerWritten = false;
    bool legacyIndex = false;   // idx1 is in the file
    uint64_t end = 0;           // where the next chunk goes; the file ends here
    std::vector<Part> parts;    // the last one is open once the header is written
    std::vector<Entry> entries; // index entries of the open part
    uint32_t nextFrame = 0;
    uint32_t maxChunk = 0;
};

uint32_t Saturate32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }
int16_t Short(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

uint32_t TotalFrames(const AviFile& f) { return f.nextFrame; }

// The header block from the first byte of the file to the movi list's
// type, with every count as the file stands. Its size depends only on the
// format and the super index capacity, so rewriting it at the finish fits
// the space written before the first frame.
Bytes BuildHeader(const AviFile& f, bool hasLegacyIndex) {
    const Part* first = f.parts.empty() ? nullptr : &f.parts.front();
    const uint8_t* bmi = f.format.size() >= kBitmapHeaderMin ? f.format.data() : nullptr;
    const uint32_t width = bmi ? Get32(bmi + 4) : static_cast<uint32_t>(f.info.rcFrame.right - f.info.rcFrame.left);
    const auto rawHeight = bmi ? static_cast<int32_t>(Get32(bmi + 8)) : f.info.rcFrame.bottom - f.info.rcFrame.top;
    const uint32_t height = static_cast<uint32_t>(rawHeight < 0 ? -int64_t{rawHeight} : rawHeight);
    const uint32_t scale = f.info.dwScale, rate = f.info.dwRate;
    const uint32_t suggested = std::max(f.info.dwSuggestedBufferSize, f.maxChunk);

    Bytes b;
    const size_t riff = b.Open(kFccRiff);
    b.U32(MakeFourCC('A', 'V', 'I', ' '));
    const size_t hdrl = b.OpenList(MakeFourCC('h', 'd', 'r', 'l'));

    const size_t avih = b.Open(MakeFourCC('a', 'v', 'i', 'h'));
    b.U32(rate ? Saturate32(uint64_t{1000000} * scale / rate) : 0);  // microseconds per frame
    b.U32(scale ? Saturate32(uint64_t{f.maxChunk} * rate / scale) : 0);  // bytes per second at most
    b.U32(0);  // padding granularity
    b.U32(kAvifTrustChunkType | (hasLegacyIndex ? kAvifHasIndex : 0));
    b.U32(first ? first->frames : 0);  // frames an AVI 1.0 reader sees
    b.U32(0);
    b.U32(f.hasStream ? 1 : 0);
    b.U32(suggested);
    b.U32(width);
    b.U32(height);
    b.Zeros(16);
    b.Close(avih);

    if (f.hasStream) {
        const size_t strl = b.OpenList(MakeFourCC('s', 't', 'r', 'l'));
        const size_t strh = b.Open(MakeFourCC('s', 't', 'r', 'h'));
        b.U32(f.info.fccType);
        b.U32(f.info.fccHandler ? f.info.fccHandler : kHandlerDib);
        b.U32(f.info.dwFlags);
        b.U16(f.info.wPriority);
        b.U16(f.info.wLanguage);
        b.U32(f.info.dwInitialFrames);
        b.U32(scale);
        b.U32(rate);
        b.U32(f.info.dwStart);
        b.U32(TotalFrames(f));
        b.U32(suggested);
        b.U32(f.info.dwQuality);
        b.U32(f.info.dwSampleSize);
        b.U16(static_cast<uint16_t>(Short(f.info.rcFrame.left)));
        b.U16(static_cast<uint16_t>(Short(f.info.rcFrame.top)));
        b.U16(static_cast<uint16_t>(Short(f.info.rcFrame.right)));
        b.U16(static_cast<uint16_t>(Short(f.info.rcFrame.bottom)));
        b.Close(strh);

        const size_t strf = b.Open(MakeFourCC('s', 't', 'r', 'f'));
        b.Raw(f.format.data(), f.format.size());
        b.Close(strf);

        // Super index with room for every part the file may have; unused
        // entries stay zero.
        const size_t indx = b.Open(MakeFourCC('i', 'n', 'd', 'x'));
        uint32_t inUse = 0;
        for (const Part& p : f.parts) inUse += p.indexOffset != 0;
        b.U16(4);
        b.U8(0);
        b.U8(kIndexOfIndexes);
        b.U32(inUse);
        b.U32(kFccFrame);
        b.Zeros(12);
        for (const Part& p : f.parts) {
            if (p.indexOffset == 0) continue;
            b.U64(p.indexOffset);
            b.U32(p.indexBytes);
            b.U32(p.frames);
        }
        b.Zeros(16 * (f.limits.superEntries - inUse));
        b.Close(indx);
        b.Close(strl);
    }

    const size_t odml = b.OpenList(MakeFourCC('o', 'd', 'm', 'l'));
    const size_t dmlh = b.Open(MakeFourCC('d', 'm', 'l', 'h'));
    b.U32(TotalFrames(f));
    b.Zeros(kExtHeaderBytes - 4);
    b.Close(dmlh);
    b.Close(odml);
    b.Close(hdrl);

    // The first movi list's head; its size and the RIFF size are set when
    // the file is finished.
    b.OpenList(MakeFourCC('m', 'o', 'v', 'i'));
    b.Patch32(riff, 0);
    return b;
}

// Cuts the file back to where the next chunk goes, dropping whatever a
// failed write left after it.
void CutBack(AviFile& f) { (void)!os::CutAt(f.handle, f.end); }

bool WriteHeader(AviFile& f) {
    Bytes h = BuildHeader(f, false);
    if (!WriteAt(f.handle, 0, h.data(), h.size())) {
        CutBack(f);
        return false;
    }
    Part first;
    first.riffStart = 0;
    first.moviStart = h.size() - 12;
    f.parts.push_back(first);  // capacity reserved at open: cannot throw
    f.end = h.size();
    f.headerWritten = true;
    return true;
}

// The ix00 chunk of the open part.
Bytes BuildStdIndex(const AviFile& f, const Part& p) {
    Bytes b;
    const size_t at = b.Open(kFccStdIndex);
    b.U16(2);
    b.U8(0);
    b.U8(kIndexOfChunks);
    b.U32(static_cast<uint32_t>(f.entries.size()));
    b.U32(kFccFrame);
    b.U64(p.moviStart);
    b.U32(0);
    for (const Entry& e : f.entries) {
        b.U32(e.offset);
        b.U32(e.size);
    }
    b.Close(at);
    return b;
}

// The idx1 chunk after the first movi list: chunk offsets count from the
// movi list's type.
Bytes BuildLegacyIndex(const AviFile& f) {
    Bytes b;
    const size_t at = b.Open(MakeFourCC('i', 'd', 'x', '1'));
    for (const Entry& e : f.entries) {
        const bool key = (e.size & kDeltaFrame) == 0;
        b.U32(kFccFrame);
        b.U32(key ? kIndexKeyFrame : 0);
        b.U32(e.offset - 16);
        b.U32(e.size & ~kDeltaFrame);
    }
    b.Close(at);
    return b;
}

// True when the open part, with frames more entries and bytes more chunk
// bytes, still fits its limits once its indexes are added.
bool PartFits(const AviFile& f, uint64_t frames, uint64_t bytes) {
    const Part& p = f.parts.back();
    const uint64_t n = f.entries.size() + frames;
    if (n > f.limits.partFrames) return false;
    uint64_t need = f.end + bytes - p.riffStart + 8 + kStdIndexHeadBytes + 8 * n;
    if (f.parts.size() == 1) need += 8 + 16 * n;
    return need <= f.limits.partBytes;
}

// Writes the open part's indexes at the end of the file: ix00 at the end of
// its movi list and, for the first part, idx1 after it. Returns true when
// all of them reached the file; otherwise the part keeps what did and the
// file is cut back after it.
bool EndPart(AviFile& f) {
    Part& p = f.parts.back();
    p.moviEnd = p.riffEnd = f.end;
    if (!f.entries.empty()) {
        Bytes ix = BuildStdIndex(f, p);
        if (!WriteAt(f.handle, f.end, ix.data(), ix.size())) {
            CutBack(f);
            return false;
        }
        p.indexOffset = f.end;
        p.indexBytes = static_cast<uint32_t>(ix.size());
        f.end += ix.size();
        p.moviEnd = p.riffEnd = f.end;
    }
    if (f.parts.size() == 1) {
        Bytes idx1 = BuildLegacyIndex(f);
        if (!WriteAt(f.handle, f.end, idx1.data(), idx1.size())) {
            CutBack(f);
            return false;
        }
        f.end += idx1.size();
        p.riffEnd = f.end;
        f.legacyIndex = true;
    }
    return true;
}

// Closes the open part and starts the next RIFF with its movi list. On
// failure the open part and the file are as they were.
AviResult StartNextPart(AviFile& f) {
    if (f.parts.size() >= f.limits.superEntries) return kAviErrBadSize;
    const Part before = f.parts.back();
    const uint64_t start = f.end;
    const bool legacyBefore = f.legacyIndex;
    Bytes h;
    h.Open(kFccRiff);
    h.U32(MakeFourCC('A', 'V', 'I', 'X'));
    h.OpenList(MakeFourCC('m', 'o', 'v', 'i'));
    if (!EndPart(f) || !WriteAt(f.handle, f.end, h.data(), h.size())) {
        f.parts.back() = before;
        f.end = start;
        f.legacyIndex = legacyBefore;
        CutBack(f);
        return kAviErrFileWrite;
    }
    Part next;
    next.riffStart = f.end;
    next.moviStart = f.end + 12;
    f.end += h.size();
    f.parts.push_back(next);  // capacity reserved at open: cannot throw
    f.entries.clear();
    return kAviOk;
}

// Makes room in the open part for frames more chunks of bytes in all,
// starting the next part when this one is full.
AviResult RoomFor(AviFile& f, uint64_t frames, uint64_t bytes) {
    if (!f.entries.empty() && !PartFits(f, frames, bytes)) return StartNextPart(f);
    return kAviOk;
}

void Record(AviFile& f, uint64_t chunkAt, uint32_t dataBytes, bool key) {
    Part& p = f.parts.back();
    f.entries.push_back({static_cast<uint32_t>(chunkAt + 8 - p.moviStart), dataBytes | (key ? 0 : kDeltaFrame)});
    ++p.frames;
    ++f.nextFrame;
    f.end = chunkAt + 8 + dataBytes + (dataBytes & 1);
    f.maxChunk = std::max(f.maxChunk, dataBytes);
}

bool ReserveEntries(AviFile& f, size_t more) {
    try {
        f.entries.reserve(f.entries.size() + more);
        return true;
    } catch (...) {
        return false;
    }
}

// Empty frames up to position target: chunks with no data, written in
// batches. Batches that reached the file stay when a later one fails.
AviResult WriteEmptyFrames(AviFile& f, uint32_t target) {
    constexpr uint32_t kBatch = 512;
    uint8_t batch[8 * kBatch];
    for (uint32_t i = 0; i < kBatch; ++i) {
        const uint32_t fcc = kFccFrame;
        std::memcpy(batch + 8 * i, &fcc, 4);
        std::memset(batch + 8 * i + 4, 0, 4);
    }
    while (f.nextFrame < target) {
        AviResult r = RoomFor(f, 1, 8);
        if (r != kAviOk) return r;
        uint32_t n = 1;
        while (n < kBatch && f.nextFrame + n < target && PartFits(f, n + 1, 8 * (n + 1))) ++n;
        if (!ReserveEntries(f, n)) return kAviErrMemory;
        if (!WriteAt(f.handle, f.end, batch, 8 * size_t{n})) {
            CutBack(f);
            return kAviErrFileWrite;
        }
        for (uint32_t i = 0; i < n; ++i) Record(f, f.end, 0, false);
    }
    return kAviOk;
}

AviResult WriteFrame(AviFile& f, const void* data, uint32_t bytes, bool key) {
    AviResult r = RoomFor(f, 1, 8 + uint64_t{bytes} + (bytes & 1));
    if (r != kAviOk) return r;
    if (!ReserveEntries(f, 1)) return kAviErrMemory;
    uint8_t head[8];
    const uint32_t fcc = kFccFrame;
    std::memcpy(head, &fcc, 4);
    std::memcpy(head + 4, &bytes, 4);
    const uint8_t pad = 0;
    const os::WritePiece pieces[3] = {{head, 8}, {data, bytes}, {&pad, bytes & 1u}};
    if (!os::WriteAt(f.handle, f.end, pieces, 3)) {
        CutBack(f);
        return kAviErrFileWrite;
    }
    Record(f, f.end, bytes, key);
    return kAviOk;
}

// Ends the last part, writes the header with the final counts and every
// part's sizes, and closes the file. When the indexes of the last part do
// not fit on the disk, the file ends after its last frame, and readers find
// those frames by scanning the movi list.
void Finish(AviFile& f) {
    if (!f.headerWritten) WriteHeader(f);
    if (f.headerWritten) {
        EndPart(f);
        Bytes h = BuildHeader(f, f.legacyIndex);
        WriteAt(f.handle, 0, h.data(), h.size());
        for (const Part& p : f.parts) {
            const uint32_t riffSize = static_cast<uint32_t>(p.riffEnd - p.riffStart - 8);
            const uint32_t moviSize = static_cast<uint32_t>(p.moviEnd - p.moviStart - 8);
            WriteAt(f.handle, p.riffStart + 4, &riffSize, 4);
            WriteAt(f.handle, p.moviStart + 4, &moviSize, 4);
        }
    }
    os::Close(f.handle);
    f.handle = nullptr;
}

void ReleaseFileRef(AviFile* f) {
    if (--f->refs != 0) return;
    try {
        Finish(*f);
    } catch (...) {
        // Out of memory building the indexes: the frames stay on disk.
        os::Close(f->handle);
    }
    delete f;
}

bool ValidFormat(const uint8_t* bmi, size_t bytes) {
    if (bytes < kBitmapHeaderMin || Get32(bmi) < kBitmapHeaderMin || Get32(bmi) > bytes) return false;
    const auto width = static_cast<int32_t>(Get32(bmi + 4));
    const auto height = static_cast<int32_t>(Get32(bmi + 8));
    const uint16_t planes = static_cast<uint16_t>(bmi[12] | bmi[13] << 8);
    const uint16_t bits = static_cast<uint16_t>(bmi[14] | bmi[15] << 8);
    const uint32_t compression = Get32(bmi + 16);
    const bool knownBits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return width > 0 && height != 0 && planes == 1 && compression == 0 && knownBits;
}

AviStream* Base(AviStream* s) {
    while (s->source != nullptr) s = s->source;
    return s;
}

void AVIFileInit() { g_users.fetch_add(1); }

void AVIFileExit() {
    int users = g_users.load();
    while (users > 0 && !g_users.compare_exchange_weak(users, users - 1)) {
    }
}

AviResult AVIFileOpenW(AviFile** file, const wchar_t* path, uint32_t mode, const void* handler) {
    if (file == nullptr) return kAviErrBadParam;
    *file = nullptr;
    if (g_users.load() <= 0) return kAviErrInternal;
    if (path == nullptr) return kAviErrBadParam;
    if ((mode & (kAviOpenCreate | kAviOpenWrite)) != (kAviOpenCreate | kAviOpenWrite) || handler != nullptr) {
        return kAviErrUnsupported;
    }
    auto* f = new (std::nothrow) AviFile;
    if (f == nullptr) return kAviErrMemory;
    f->limits = g_limits;
    try {
        f->parts.reserve(f->limits.superEntries);
    } catch (...) {
        delete f;
        return kAviErrMemory;
    }
    // The indexes and headers are written back into place: a file that
    // cannot seek (a device, FIFO or pipe) is refused.
    f->handle = os::CreateForWrite(path, false, true);
    if (f->handle == nullptr) {
        delete f;
        return kAviErrFileOpen;
    }
    *file = f;
    return kAviOk;
}

AviResult AVIFileCreateStreamA(AviFile* file, AviStream** stream, const AVISTREAMINFOA* info) {
    if (stream == nullptr) return kAviErrBadParam;
    *stream = nullptr;
    if (file == nullptr) return kAviErrBadHandle;
    if (info == nullptr || info->dwRate == 0 || info->dwScale == 0) return kAviErrBadParam;
    if (info->fccType != kStreamTypeVideo || file->hasStream || file->headerWritten) return kAviErrUnsupported;
    auto* s = new (std::nothrow) AviStream;
    if (s == nullptr) return kAviErrMemory;
    s->file = file;
    ++file->refs;
    file->hasStream = true;
    file->info = *info;
    *stream = s;
    return kAviOk;
}

AviResult AVIMakeCompressedStream(AviStream** compressed, AviStream* source, const AVICOMPRESSOPTIONS* options,
                                  const void* handler) {
    if (compressed == nullptr) return kAviErrBadParam;
    *compressed = nullptr;
    if (source == nullptr) return kAviErrBadHandle;
    if (handler != nullptr) return kAviErrUnsupported;
    // Only uncompressed frames are offered; without options the frames are
    // stored as they come.
    const uint32_t codec = options ? options->fccHandler : 0;
    if (codec != 0 && codec != kHandlerDib && codec != MakeFourCC('d', 'i', 'b', ' ')) return kAviErrNoCompressor;
    auto* s = new (std::nothrow) AviStream;
    if (s == nullptr) return kAviErrMemory;
    s->source = source;
    ++source->refs;
    *compressed = s;
    return kAviOk;
}

AviResult AVIStreamSetFormat(AviStream* stream, int32_t position, const void* format, int32_t formatBytes) {
    if (stream == nullptr) return kAviErrBadHandle;
    AviFile& f = *Base(stream)->file;
    if (format == nullptr || formatBytes < 0) return kAviErrBadParam;
    // The format is fixed once frames are written: the header holds one.
    if (position != 0 || f.headerWritten) return kAviErrUnsupported;
    const auto* bmi = static_cast<const uint8_t*>(format);
    if (!ValidFormat(bmi, static_cast<size_t>(formatBytes))) return kAviErrBadFormat;
    try {
        f.format.assign(bmi, bmi + formatBytes);
    } catch (...) {
        return kAviErrMemory;
    }
    return kAviOk;
}

AviResult AVIStreamWrite(AviStream* stream, int32_t start, int32_t samples, const void* buffer, int32_t bufferBytes,
                         uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten) {
    if (samplesWritten) *samplesWritten = 0;
    if (bytesWritten) *bytesWritten = 0;
    if (stream == nullptr) return kAviErrBadHandle;
    AviFile& f = *Base(stream)->file;
    if (f.handle == nullptr) return kAviErrBadHandle;
    if (f.format.empty()) return kAviErrBadFormat;
    if (samples != 1 || bufferBytes < 0 || (buffer == nullptr && bufferBytes > 0)) return kAviErrBadParam;
    if (start < 0 || static_cast<uint32_t>(start) < f.nextFrame) return kAviErrBadParam;
    try {
        if (!f.headerWritten && !WriteHeader(f)) return kAviErrFileWrite;
        AviResult r = WriteEmptyFrames(f, static_cast<uint32_t>(start));
        if (r != kAviOk) return r;
        r = WriteFrame(f, buffer, static_cast<uint32_t>(bufferBytes), (flags & kAviKeyFrame) != 0);
        if (r != kAviOk) return r;
    } catch (...) {
        return kAviErrMemory;
    }
    if (samplesWritten) *samplesWritten = 1;
    if (bytesWritten) *bytesWritten = bufferBytes;
    return kAviOk;
}

uint32_t AVIStreamRelease(AviStream* stream) {
    if (stream == nullptr) return 0;
    const uint32_t left = --stream->refs;
    if (left == 0) {
        if (stream->source != nullptr) {
            AVIStreamRelease(stream->source);
        } else {
            ReleaseFileRef(stream->file);
        }
        delete stream;
    }
    return left;
}

uint32_t AVIFileRelease(AviFile* file) {
    if (file == nullptr) return 0;
    const uint32_t left = file->refs - 1;
    ReleaseFileRef(file);
    return left;
}

AviFile* Own(os::AviFile* file) { return reinterpret_cast<AviFile*>(file); }
AviStream* Own(os::AviStream* stream) { return reinterpret_cast<AviStream*>(stream); }
os::AviFile* Handle(AviFile* file) { return reinterpret_cast<os::AviFile*>(file); }
os::AviStream* Handle(AviStream* stream) { return reinterpret_cast<os::AviStream*>(stream); }

// The calls of the table, on this writer's own records behind the opaque
// handles.
constexpr os::AviFileService kRiffAviFile = {
    AVIFileInit,
    AVIFileExit,
    [](os::AviFile** file, const wchar_t* path, uint32_t mode, const void* handler) {
        AviFile* own = nullptr;
        const AviResult r = AVIFileOpenW(file != nullptr ? &own : nullptr, path, mode, handler);
        if (file != nullptr) *file = Handle(own);
        return r;
    },
    [](os::AviFile* file, os::AviStream** stream, const AVISTREAMINFOA* info) {
        AviStream* own = nullptr;
        const AviResult r = AVIFileCreateStreamA(Own(file), stream != nullptr ? &own : nullptr, info);
        if (stream != nullptr) *stream = Handle(own);
        return r;
    },
    [](os::AviStream** compressed, os::AviStream* source, const AVICOMPRESSOPTIONS* options, const void* handler) {
        AviStream* own = nullptr;
        const AviResult r = AVIMakeCompressedStream(compressed != nullptr ? &own : nullptr, Own(source), options, handler);
        if (compressed != nullptr) *compressed = Handle(own);
        return r;
    },
    [](os::AviStream* stream, int32_t position, const void* format, int32_t formatBytes) {
        return AVIStreamSetFormat(Own(stream), position, format, formatBytes);
    },
    [](os::AviStream* stream, int32_t start, int32_t samples, const void* buffer, int32_t bufferBytes, uint32_t flags,
       int32_t* samplesWritten, int32_t* bytesWritten) {
        return AVIStreamWrite(Own(stream), start, samples, buffer, bufferBytes, flags, samplesWritten, bytesWritten);
    },
    [](os::AviStream* stream) { return AVIStreamRelease(Own(stream)); },
    [](os::AviFile* file) { return AVIFileRelease(Own(file)); },
};

}  // namespace

void SetAviLimitsForTests(const AviLimits& limits) { g_limits = limits; }

const os::AviFileService& RiffAviFile() { return kRiffAviFile; }

}  // namespace kiv::container
