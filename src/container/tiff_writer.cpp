// The multi-page TIFF writer: one process-wide writer that stores equal
// frames as the pages of one TIFF file, through libtiff. This file decides
// each page's tags and the bytes of each strip; libtiff writes the file
// header, the directories and the strip offsets.
#include "container/tiff_writer.h"

#include <cstring>
#include <new>

#include "common/colour_exchange.h"
#include "common/justify_shift.h"
#include "common/parallel.h"
#include "core/export.h"
#include "core/image_desc.h"
#include "core/scratch_cache.h"
#include "kiv.h"
#include "platform/platform.h"
#include "platform/tiff_file.h"
#include "stream/packing.h"

namespace kiv::container {
namespace {

constexpr uint32_t kStateOpen = 1;
constexpr uint32_t kStateClosed = 2;

enum class Family { Bytes8, Words16 };

struct TiffWriter {
    os::TiffFile io;  // the open file, which libtiff works on through tiff
    TIFF* tiff = nullptr;
    uint32_t state = kStateClosed;
    KIV_ImageDesc desc{};
    uint32_t photometric = PHOTOMETRIC_MINISBLACK;
    uint32_t compression = COMPRESSION_NONE;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 8;
    uint32_t justify = 0;
    uint32_t pageCount = 0;
    Family family = Family::Bytes8;
};

TiffWriter* g_tiff = nullptr;

// ---------------------------------------------------------------- rows

// One stored row of an 8-bit page: the caller's bytes, colour as R, G, B.
struct Rows8 {
    const TiffWriter& w;
    bool parallel() const { return true; }
    void operator()(const uint8_t* src, uint8_t* dst, size_t storedBytes) const {
        // A colour row is exactly its width's pixels, exchanged on the way.
        if (w.samplesPerPixel == 3 && w.desc.colorOrder == KIV_COLOR_BGR) {
            common::ExchangeLine<uint8_t>(src, dst, w.desc.width);
        } else {
            std::memcpy(dst, src, storedBytes);
        }
    }
};

// One stored row of a 16-bit page: u16 samples, colour as R, G, B, moved
// up to bit 15 unless the writer keeps them justified as they are.
struct Rows16 {
    const TiffWriter& w;
    bool parallel() const { return true; }
    void operator()(const uint8_t* src, uint8_t* dst, size_t storedBytes) const {
        const bool colour = w.samplesPerPixel == 3;
        const unsigned bits = colour ? w.desc.bitDepth / 3u : w.desc.bitDepth;
        const unsigned shift = w.justify == 0 ? common::JustifyShift(bits) : 0u;
        const size_t samples = storedBytes / 2;
        if (colour && w.desc.colorOrder == KIV_COLOR_BGR) {
            common::ExchangeLine<uint16_t>(src, dst, w.desc.width);
            if (shift != 0) common::JustifyLine16(dst, dst, samples, shift);
        } else if (shift != 0) {
            // Copy and shift in one pass; the caller's rows may start on odd
            // bytes, which the kernel takes.
            common::JustifyLine16(src, dst, samples, shift);
        } else {
            std::memcpy(dst, src, storedBytes);
        }
    }
};

// One stored row of a packed page: the caller's samples packed at 10 or 12
// bits by the MRAW packing kernels; colour rows with B, G, R samples are
// exchanged in a copy first.
template <unsigned Bits>
struct RowsPacked {
    const TiffWriter& w;
    uint16_t* exchange;  // one caller line, for colour with B, G, R samples
    bool parallel() const { return exchange == nullptr; }  // one exchange line for all rows
    void operator()(const uint8_t* src, uint8_t* dst, size_t storedBytes) const {
        const size_t samples = size_t{w.desc.width} * w.samplesPerPixel;
        const uint16_t* in = reinterpret_cast<const uint16_t*>(src);
        if (exchange != nullptr) {
            auto* line = reinterpret_cast<uint8_t*>(exchange);
            if (w.samplesPerPixel == 3 && w.desc.colorOrder == KIV_COLOR_BGR) {
                common::ExchangeLine<uint16_t>(src, line, w.desc.width);
            } else {
                std::memcpy(line, src, w.desc.lineBytes);
            }
            in = exchange;
        }
        // The packed row is exactly the stored row; the strip was zeroed, so
        // the fill bits of a row ending inside a byte are zero.
        (void)storedBytes;
        if constexpr (Bits == 10) {
            stream::PackRow10(in, dst, samples);
        } else {
            stream::PackRow12(in, dst, samples);
        }
    }
};

// ---------------------------------------------------------------- pages

// Sets the nine tags of a page, in the order the format's readers expect to
// find them described.
void SetPageTags(const TiffWriter& w) {
    TIFF* t = w.tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w.desc.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, w.desc.height);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, w.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, w.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, w.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, w.photometric);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0xFFFFFFFFu));
}

// The common frame of the page writers: strip after strip, rows built into
// the strip buffer by buildRow, then the page byte estimate. False when a
// strip cannot be written or the strip buffer cannot be had (*result says
// which).
template <class BuildRow>
bool WritePage(const TiffWriter& w, const uint8_t* frame, bool zeroStrip, const BuildRow& buildRow,
               uint32_t* pageBytes, uint32_t* result) {
    TIFF* t = w.tiff;
    const tmsize_t stripBytes = TIFFStripSize(t);
    const tmsize_t lineBytes = TIFFScanlineSize(t);
    uint32_t rowsPerStrip = 0;
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (stripBytes <= 0 || lineBytes <= 0 || rowsPerStrip == 0) return core::Fail(result, KIV_RESULT_FILE_ERROR);
    uint8_t* strip = core::GrowCacheEntry(core::CacheEntry::General, static_cast<size_t>(stripBytes));
    if (strip == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    const uint32_t height = w.desc.height;
    const size_t pitch = w.desc.lineBytes;
    const auto stored = static_cast<size_t>(lineBytes);
    for (uint32_t row = 0; row < height; row += rowsPerStrip) {
        const uint32_t n = rowsPerStrip < height - row ? rowsPerStrip : height - row;
        if (zeroStrip) std::memset(strip, 0, static_cast<size_t>(stripBytes));
        // Strips are small (libtiff aims at about 8 KiB): most run on the
        // calling thread, as the parallel rows decide.
        const auto rows = [&](int64_t first, int64_t last) {
            for (int64_t k = first; k < last; ++k)
                buildRow(frame + (row + static_cast<size_t>(k)) * pitch, strip + static_cast<size_t>(k) * stored, stored);
        };
        if (buildRow.parallel()) common::ParallelRows(0, n, 2 * stored, rows);
        else rows(0, n);
        if (TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, row, 0), strip, static_cast<tmsize_t>(n * stored)) == -1) {
            return core::Fail(result, KIV_RESULT_FILE_ERROR);
        }
    }
    if (pageBytes != nullptr) {
        const uint64_t image = PageImageBytes(w.desc.width, height, w.samplesPerPixel, w.bitsPerSample);
        *pageBytes = PageByteEstimate(image, static_cast<uint64_t>(stripBytes), false);
    }
    return true;
}

bool WritePage8(const TiffWriter& w, const uint8_t* frame, uint32_t* pageBytes, uint32_t* result) {
    return WritePage(w, frame, false, Rows8{w}, pageBytes, result);
}

bool WritePage16(const TiffWriter& w, const uint8_t* frame, uint32_t* pageBytes, uint32_t* result) {
    return WritePage(w, frame, false, Rows16{w}, pageBytes, result);
}

template <unsigned Bits>
bool WritePagePacked(const TiffWriter& w, const uint8_t* frame, uint32_t* pageBytes, uint32_t* result) {
    // Rows go through the exchange line when their samples are to be
    // exchanged, or when the caller's rows do not start on whole u16 words.
    uint16_t* exchange = nullptr;
    const bool misaligned = ((reinterpret_cast<uintptr_t>(frame) | w.desc.lineBytes) & 1) != 0;
    if ((w.samplesPerPixel == 3 && w.desc.colorOrder == KIV_COLOR_BGR) || misaligned) {
        exchange = reinterpret_cast<uint16_t*>(core::GrowCacheEntry(core::CacheEntry::Exchange, w.desc.lineBytes));
        if (exchange == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    }
    return WritePage(w, frame, true, RowsPacked<Bits>{w, exchange}, pageBytes, result);
}

bool WritePagePacked10(const TiffWriter& w, const uint8_t* frame, uint32_t* pageBytes, uint32_t* result) {
    return WritePagePacked<10>(w, frame, pageBytes, result);
}

bool WritePagePacked12(const TiffWriter& w, const uint8_t* frame, uint32_t* pageBytes, uint32_t* result) {
    return WritePagePacked<12>(w, frame, pageBytes, result);
}

// ---------------------------------------------------------------- open and close

// Ends the file and discards the writer. Every page that a save reported
// is whole in the file already: its save wrote its directory. After a
// failure (failedPage: the page being written, its strips or its
// directory), or when libtiff cannot finish the file, the page chain is cut
// after the pages finished before: libtiff links a directory into the
// chain before writing it, so the last link may point at a directory that
// never reached the disk or at a page whose strips are missing. False when
// the file did not end whole.
bool CloseWriter(bool failedPage = false) {
    if (g_tiff == nullptr) return true;
    TiffWriter& w = *g_tiff;
    bool ok = true;
    if (w.state != kStateClosed) {
        if (w.tiff != nullptr) {
            ok = TIFFFlush(w.tiff) == 1 && !w.io.failed;
            TIFFClose(w.tiff);
            w.tiff = nullptr;
            const uint32_t finished = failedPage && w.pageCount > 0 ? w.pageCount - 1 : w.pageCount;
            if (failedPage || !ok) TrimPageChain(w.io.file, finished);
        }
        w.state = kStateClosed;
    }
    // The file is closed last, still held while the chain is cut.
    if (w.io.file != nullptr && !os::Close(w.io.file)) ok = false;
    w.io.file = nullptr;
    delete g_tiff;
    g_tiff = nullptr;
    return ok && !failedPage;
}

struct OpenRequest {
    const KIV_ImageDesc* desc;
    Family family;
    uint16_t bitsPerSample;
    uint32_t compression;
    uint32_t justify;
};

// Steps shared by both opens after their argument checks: the lock, the
// single-writer rule, the file, the writer state.
int OpenWriter(const wchar_t* path, const OpenRequest& rq, uint32_t* result) {
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (g_tiff != nullptr) return core::Fail(result, KIV_RESULT_ALREADY_OPEN);
    g_tiff = new (std::nothrow) TiffWriter;
    if (g_tiff == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    // The file is created as the other writers create theirs: taken for this
    // writer alone before it is truncated, so a file that another user holds
    // is left as it is. libtiff goes back to earlier directories, so a file
    // that cannot seek back (a device, FIFO or pipe) is refused.
    g_tiff->io.file = os::CreateForWrite(path, true, true);
    g_tiff->tiff = g_tiff->io.file != nullptr ? os::TiffOpen(&g_tiff->io, "w") : nullptr;
    if (g_tiff->tiff == nullptr || g_tiff->io.failed) {
        CloseWriter();
        return core::Fail(result, KIV_RESULT_FILE_ERROR);
    }
    TiffWriter& w = *g_tiff;
    w.state = kStateOpen;
    w.desc = *rq.desc;
    w.family = rq.family;
    w.bitsPerSample = rq.bitsPerSample;
    w.compression = rq.compression;
    w.justify = rq.justify;
    const bool mono = rq.family == Family::Bytes8 ? rq.desc->bitDepth < 9 : rq.desc->bitDepth < 17;
    w.photometric = mono ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    w.samplesPerPixel = mono ? 1 : 3;
    return core::Succeed(result);
}

using PageWriter = bool (*)(const TiffWriter&, const uint8_t*, uint32_t*, uint32_t*);

// One page: set the tags, write the strips, write the page's directory, so
// that a page whose save succeeded is whole in the file whatever happens to
// the saves after it. A page that cannot be finished closes the writer.
int SavePage(const uint8_t* frame, Family family, uint32_t* pageBytes, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (frame == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    // A save of the other family would store the frame by the wrong row
    // rule, so it is refused and the writer stays as it is.
    if (g_tiff == nullptr || g_tiff->state != kStateOpen || g_tiff->family != family) {
        return core::Fail(result, KIV_RESULT_INVALID_IMAGE);
    }
    TiffWriter& w = *g_tiff;
    const bool firstPage = w.pageCount == 0;
    ++w.pageCount;
    SetPageTags(w);

    PageWriter write = WritePage8;
    if (family == Family::Words16) {
        write = w.bitsPerSample == 16 ? WritePage16 : w.bitsPerSample == 12 ? WritePagePacked12 : WritePagePacked10;
    }
    bool finished = write(w, frame, pageBytes, result);
    // libtiff does not check every file operation; a failed one fails the
    // page even where libtiff went on.
    if (finished && (TIFFWriteDirectory(w.tiff) != 1 || w.io.failed)) {
        *result = KIV_RESULT_FILE_ERROR;
        finished = false;
    }
    if (!finished) {
        const uint32_t code = w.io.failed ? uint32_t{KIV_RESULT_FILE_ERROR} : *result;
        CloseWriter(true);
        return core::Fail(result, code);
    }
    if (pageBytes != nullptr && firstPage) *pageBytes += 8;
    return core::Succeed(result);
}

}  // namespace

bool TrimPageChain(os::File* f, uint32_t keepPages) {
    if (f == nullptr) return false;
    uint64_t size = 0;
    uint8_t head[8];
    bool ok = os::Size(f, &size) && os::Seek(f, 0) && os::Read(f, head, 8) == 8;
    const bool little = head[0] == 'I' && head[1] == 'I';
    ok = ok && (little || (head[0] == 'M' && head[1] == 'M'));
    auto get = [&](const uint8_t* p, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[little ? i : bytes - 1 - i]) << (8 * i);
        return v;
    };
    ok = ok && get(head + 2, 2) == 42;
    uint64_t linkAt = 4;
    uint64_t next = ok ? get(head + 4, 4) : 0;
    for (uint32_t pages = 0; ok && next != 0; ++pages) {
        uint8_t count[2];
        if (pages == keepPages || next + 2 > size || !os::Seek(f, next) || os::Read(f, count, 2) != 2) break;
        const uint64_t link = next + 2 + 12 * uint64_t{get(count, 2)};
        uint8_t word[4];
        if (link + 4 > size || !os::Seek(f, link) || os::Read(f, word, 4) != 4) break;
        linkAt = link;
        next = get(word, 4);
    }
    if (ok && next != 0) {
        const uint8_t zero[4] = {0, 0, 0, 0};
        ok = os::Seek(f, linkAt) && os::Write(f, zero, 4) == 4;
    }
    return ok;
}

uint64_t PageImageBytes(uint32_t width, uint32_t height, uint16_t samplesPerPixel, uint16_t bitsPerSample) {
    const uint64_t samples = uint64_t{width} * samplesPerPixel * height;
    switch (bitsPerSample) {
        case 12: return samples * 24 / 16;
        case 10: return samples * 20 / 16;
        default: return (bitsPerSample / 8u) * samples;
    }
}

uint32_t PageByteEstimate(uint64_t imageBytes, uint64_t stripBytes, bool firstPage) {
    const uint64_t strips = stripBytes == 0 ? 0 : (imageBytes + stripBytes - 1) / stripBytes;
    const uint64_t estimate = imageBytes + 8 * strips + 144 + (firstPage ? 8 : 0);
    return estimate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(estimate);
}

}  // namespace kiv::container

using namespace kiv;

extern "C" KIV_API int KIV_CALL KIV_MTIFFFileSaveOpenW(const wchar_t* path, const KIV_ImageDesc* desc,
                                                       uint32_t compress, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc8(desc, result)) return 0;
    if (compress > 1) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    const uint32_t compression = compress == 1 ? COMPRESSION_PACKBITS : COMPRESSION_NONE;
    return container::OpenWriter(path, {desc, container::Family::Bytes8, 8, compression, 0}, result);
}

extern "C" KIV_API int KIV_CALL KIV_MTIFFFileSaveOpenA(const char* path, const KIV_ImageDesc* desc, uint32_t compress,
                                                       uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc8(desc, result)) return 0;
    if (compress > 1) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MTIFFFileSaveOpenW(wide, desc, compress, result);
    });
}

namespace {

// The checks of the 16-bit opens, before the lock (and before the narrow
// open converts its path).
bool Check16(const void* path, const KIV_ImageDesc* desc, uint32_t packing, uint32_t justify, uint32_t compress,
             uint32_t* result) {
    if (!core::EnterExport(result)) return false;
    if (path == nullptr) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc16(desc, justify, result)) return false;
    if (compress > 1 || packing > 2) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    return true;
}

}  // namespace

extern "C" KIV_API int KIV_CALL KIV_MTIFF16FileSaveOpenW(const wchar_t* path, const KIV_ImageDesc* desc,
                                                         uint32_t packing, uint32_t justify, uint32_t compress,
                                                         uint32_t* result) {
    if (!Check16(path, desc, packing, justify, compress, result)) return 0;
    // 16-bit pages are always stored uncompressed; packed pages take the
    // samples as they are, so justify applies to 16 bits only.
    static const uint16_t kBits[3] = {10, 12, 16};
    const uint32_t keep = packing == 2 ? justify : 1;
    return container::OpenWriter(path, {desc, container::Family::Words16, kBits[packing], COMPRESSION_NONE, keep},
                                 result);
}

extern "C" KIV_API int KIV_CALL KIV_MTIFF16FileSaveOpenA(const char* path, const KIV_ImageDesc* desc,
                                                         uint32_t packing, uint32_t justify, uint32_t compress,
                                                         uint32_t* result) {
    if (!Check16(path, desc, packing, justify, compress, result)) return 0;
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_MTIFF16FileSaveOpenW(wide, desc, packing, justify, compress, result);
    });
}

extern "C" KIV_API int KIV_CALL KIV_MTIFFFileSave(const uint8_t* frame, uint32_t* pageBytes, uint32_t* result) {
    return container::SavePage(frame, container::Family::Bytes8, pageBytes, result);
}

extern "C" KIV_API int KIV_CALL KIV_MTIFF16FileSave(const uint16_t* frame, uint32_t* pageBytes, uint32_t* result) {
    return container::SavePage(reinterpret_cast<const uint8_t*>(frame), container::Family::Words16, pageBytes, result);
}

extern "C" KIV_API int KIV_CALL KIV_MTIFFFileSaveClose(uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    core::LockGuard lock(result);
    if (!lock.held()) return 0;
    if (!container::CloseWriter()) return core::Fail(result, KIV_RESULT_FILE_ERROR);
    return core::Succeed(result);
}
