// BMP files: the 14-byte file header, the shared bitmap header block (with
// its grey colour table for 8-bit frames), then the pixel lines bottom-up,
// each padded to a multiple of 4 bytes. Colour pixels are stored B, G, R.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/export.h"
#include "core/image_desc.h"
#include "core/scratch_cache.h"
#include "kiv.h"
#include "still/bitmap_header.h"
#include "still/dib_lines.h"
#include "still/output_file.h"

namespace kiv::still {
namespace {

using core::CacheEntry;
using core::Fail;
using core::Succeed;

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kColourTableBytes = 256 * 4;

// Sizes of one file, in 64 bits; the writer refuses a frame whose image
// reaches 2^31 bytes before it uses any of them.
struct BmpLayout {
    size_t padded;        // P: bytes of one file line, a multiple of 4
    size_t copy;          // C: bytes taken from the caller's line
    uint64_t imageBytes;  // P x height
    size_t infoBytes;     // header block bytes written: 40, or 1064 with the colour table
};

BmpLayout Layout(const KIV_ImageDesc& d) {
    BmpLayout l;
    const uint64_t pixelBytes = uint64_t{d.bitDepth} / 8 * d.width;  // below 2^31: validated
    l.padded = static_cast<size_t>((pixelBytes + 3) & ~uint64_t{3});
    l.copy = std::min<size_t>(d.lineBytes, l.padded);
    l.imageBytes = uint64_t{l.padded} * d.height;
    l.infoBytes = kBitmapInfoHeaderBytes + (d.bitDepth == 8 ? kColourTableBytes : 0);
    return l;
}

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

void BuildFileHeader(const BmpLayout& l, uint8_t (&h)[kFileHeaderBytes]) {
    const size_t offBits = kFileHeaderBytes + l.infoBytes;
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<uint32_t>(offBits + l.imageBytes));  // bfSize
    Put16(h + 6, 0);                                              // bfReserved1
    Put16(h + 8, 0);                                              // bfReserved2
    Put32(h + 10, static_cast<uint32_t>(offBits));                // bfOffBits
}

int SaveBmp(const wchar_t* path, const KIV_ImageDesc* desc, const uint8_t* frame, uint32_t* result) {
    if (!core::EnterExport(result)) return 0;
    if (path == nullptr || frame == nullptr) return Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    if (!core::ValidateDesc8(desc, result)) return 0;
    const KIV_ImageDesc& d = *desc;
    // Padding can take the file's pixel data past the pitch the descriptor
    // was validated with; it must stay below 2^31 bytes as well.
    const BmpLayout l = Layout(d);
    if (!core::FitsFrame(l.imageBytes)) return Fail(result, KIV_RESULT_INVALID_IMAGE);
    core::LockGuard lock(result);
    if (!lock.held()) return 0;

    uint8_t fileHeader[kFileHeaderBytes];
    BuildFileHeader(l, fileHeader);

    // The block is built by KIV_Init; build it here if that could not commit it.
    if (BitmapHeaderBlock() == nullptr) BuildBitmapHeaderBlock();
    uint8_t* info = BitmapHeaderBlock();
    if (info == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    SetBitmapHeader(static_cast<int32_t>(d.width), static_cast<int32_t>(d.height), d.bitDepth, 0, 0);

    uint8_t* lines = core::GrowCacheEntry(CacheEntry::General, static_cast<size_t>(l.imageBytes));
    if (lines == nullptr) return Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    FillDibLines(frame, d, l.padded, l.copy, d.bitDepth == 24 && d.colorOrder == KIV_COLOR_RGB, lines);

    OutputFile file(path);
    if (!file.opened()) return Fail(result, KIV_RESULT_FILE_ERROR);
    bool written = file.Write(fileHeader, kFileHeaderBytes);
    written = written && file.Write(info, l.infoBytes);
    written = written && file.Write(lines, static_cast<size_t>(l.imageBytes));
    if (!written) return Fail(result, KIV_RESULT_FILE_ERROR);
    if (!file.Close()) return Fail(result, KIV_RESULT_FILE_ERROR);
    return Succeed(result);
}

}  // namespace
}  // namespace kiv::still

extern "C" KIV_API int KIV_CALL KIV_BMPFileSaveW(const wchar_t* path, const KIV_ImageDesc* desc, const uint8_t* frame,
                                                 uint32_t* result) {
    return kiv::still::SaveBmp(path, desc, frame, result);
}
