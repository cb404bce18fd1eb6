#include "recording/tavrix2_header.h"

#include <algorithm>
#include <bit>
#include <cwchar>
#include <iterator>
#include <cstring>
#include <memory>
#include <new>

#include "core/export.h"
#include "platform/platform.h"

namespace kiv::recording {
namespace {

// ---------------------------------------------------------------- file access

// One data file of a recording, opened for reading and closed when it goes
// out of scope. A read that the system fails is told apart from one that
// is short because the file ends: the first makes the header unreadable,
// the second reads zeros.
class DataFile {
public:
    explicit DataFile(const wchar_t* path) : file_(os::OpenForRead(path)) {
        if (file_ == nullptr) absent_ = os::NoFileAt(path);
    }
    ~DataFile() { os::Close(file_); }
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    bool open() const { return file_ != nullptr; }
    // Not open because no file is there (as opposed to a file that exists
    // but cannot be opened).
    bool absent() const { return absent_; }

    // Reads bytes at offset into out; bytes that the file does not hold
    // (past its end, or at a negative offset) are zero. False when the
    // system fails the size query, the seek or the read of bytes that the
    // file holds.
    bool ReadAt(int64_t offset, void* out, size_t bytes) {
        std::memset(out, 0, bytes);
        if (offset < 0) return true;
        if (!sized_) {
            if (!os::Size(file_, &size_)) return false;
            sized_ = true;
        }
        if (static_cast<uint64_t>(offset) >= size_) return true;
        const size_t held = static_cast<size_t>(std::min<uint64_t>(bytes, size_ - static_cast<uint64_t>(offset)));
        return os::Seek(file_, static_cast<uint64_t>(offset)) && os::Read(file_, out, held) == held;
    }

    bool ReadU32(int64_t offset, uint32_t* value) {
        uint8_t b[4];
        const bool ok = ReadAt(offset, b, sizeof b);
        *value = LoadLE32(b);
        return ok;
    }

    static uint32_t LoadLE32(const uint8_t* b) {
        return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    }

private:
    os::File* file_;
    bool absent_ = false;
    bool sized_ = false;
    uint64_t size_ = 0;
};

// Whether a series file is there: it opens, no file is there, or one is
// there that cannot be opened.
enum class Probe { Opens, Absent, Fails };

Probe ProbeFile(const wchar_t* path) {
    os::File* f = os::OpenForRead(path);
    if (f != nullptr) {
        os::Close(f);
        return Probe::Opens;
    }
    return os::NoFileAt(path) ? Probe::Absent : Probe::Fails;
}

// ---------------------------------------------------------------- header block

// One field (or a run of equal fields) of the header block: where it lies in
// the block, how wide it is there, where it goes in the record, and whether
// the block is refused when it is 0.
struct BlockField {
    uint16_t at;           // file offset
    uint8_t fileBytes;     // 2 or 4
    uint8_t count;         // consecutive fields of this width
    size_t member;         // offset in KIV_Tavrix2Header
    uint8_t memberBytes;   // 2 or 4
    bool nonZero;
};

#define KIV_FIELD(at, fileBytes, count, member, nonZero) \
    BlockField{at, fileBytes, count, offsetof(KIV_Tavrix2Header, member), sizeof(KIV_Tavrix2Header::member), nonZero}
#define KIV_DESC_FIELD(at, member, nonZero) \
    BlockField{at, 2, 1, offsetof(KIV_Tavrix2Header, desc) + offsetof(KIV_ImageDesc, member), 4, nonZero}

// In file order; the gaps (1556, 1592, 1624) are skipped.
constexpr BlockField kBlockFields[] = {
    KIV_FIELD(1536, 4, 1, magic, false),  // checked against kHeaderMagic
    KIV_FIELD(1540, 4, 1, word1540, false),
    KIV_FIELD(1544, 4, 1, word1544, true),
    KIV_FIELD(1548, 4, 1, word1548, true),
    KIV_FIELD(1552, 4, 1, word1552, false),
    KIV_DESC_FIELD(1564, height, true),
    KIV_DESC_FIELD(1566, width, true),
    KIV_FIELD(1568, 4, 1, word1568, false),
    KIV_FIELD(1572, 4, 1, markerOrigin, false),
    KIV_FIELD(1576, 4, 3, word1576, false),   // 1576, 1580, 1584
    KIV_FIELD(1588, 2, 1, format1, false),
    KIV_FIELD(1590, 2, 1, colour1, false),
    KIV_FIELD(1600, 4, 6, word1600, false),   // 1600 to 1620
    KIV_FIELD(1644, 4, 33, word1644, false),  // 1644 to 1772
    KIV_FIELD(1776, 2, 1, format2, false),
    KIV_FIELD(1778, 2, 1, colour2, false),
    KIV_FIELD(1780, 4, 1, rotationStep, false),
    KIV_FIELD(1784, 4, 2, word1784, false),   // 1784, 1788
    KIV_FIELD(1792, 4, 1, headConfig, false),
};

#undef KIV_FIELD
#undef KIV_DESC_FIELD

// Copies the block's fields into the record in file order, checking each
// right after it is copied. False at the first failed check; the record
// then holds the fields copied so far.
bool CopyHeaderBlock(const uint8_t* block, KIV_Tavrix2Header* header) {
    auto* record = reinterpret_cast<uint8_t*>(header);
    for (const BlockField& f : kBlockFields) {
        for (unsigned i = 0; i < f.count; ++i) {
            const uint8_t* p = block + (f.at - kHeaderBlockOffset) + size_t{i} * f.fileBytes;
            const uint32_t value = f.fileBytes == 2 ? uint32_t{p[0]} | uint32_t{p[1]} << 8 : DataFile::LoadLE32(p);
            uint8_t* dst = record + f.member + size_t{i} * f.memberBytes;
            if (f.memberBytes == 2) {
                const auto v16 = static_cast<uint16_t>(value);
                std::memcpy(dst, &v16, 2);
            } else {
                std::memcpy(dst, &value, 4);
            }
            if (f.nonZero && value == 0) return false;
            if (f.at == 1536 && value != kHeaderMagic) return false;
        }
    }
    return true;
}

// Descriptor and the constant words that follow from the block.
void DeriveDescriptor(KIV_Tavrix2Header* h) {
    h->desc.bitDepth = h->format1 == 1 ? 8 : h->format1 == 3 ? 16 : 0;
    h->desc.lineBytes = static_cast<uint32_t>(uint64_t{h->desc.bitDepth} * h->desc.width / 8);
    h->desc.colorOrder = 0;
    h->sampleBits = (h->desc.bitDepth == 16 || h->desc.bitDepth == 48) ? 16 : 8;
    h->one[0] = 1;
    h->one[1] = 1;
}

// A head-2-only recording keeps its single head in the head-1 fields.
void MoveHead2ToHead1(KIV_Tavrix2Header* h) {
    h->gainR1 = h->gainR2;
    h->gainG1 = h->gainG2;
    h->gainB1 = h->gainB2;
    h->word1700 = h->word1768;
    h->colour1 = h->colour2;
    h->format1 = h->format2;
    h->word1708 = h->word1736;
    h->word1584 = h->word1732;
    h->word1724 = h->word1728;
}

// ---------------------------------------------------------------- series

// Finds the series around the number in path's name, fills files and
// fileCount in recording order and sets *r to the rotation: the number of
// files moved from the front to the back (0 when none). A missing number
// ends the series; false when a file of it is there but cannot be opened
// or read, since the series found would then not be the recording's.
bool CollectSeries(const wchar_t* path, KIV_Tavrix2Header* h, int32_t* r) {
    PathParts parts;
    SplitPath(path, &parts);
    const int64_t n = SeriesNumber(parts.name);
    wchar_t name[3 * kMaxPathChars + 32];

    int64_t first = n;
    for (int64_t k = n - 1; k >= 0; --k) {
        if (!SeriesFileName(parts, k, name, std::size(name))) break;
        const Probe probe = ProbeFile(name);
        if (probe == Probe::Fails) return false;
        if (probe == Probe::Absent) break;
        first = k;
    }

    uint32_t lastIndex = 0xFFFFFFFF;
    for (int64_t k = first; k < first + static_cast<int64_t>(kMaxSeriesFiles); ++k) {
        if (!SeriesFileName(parts, k, name, std::size(name))) break;
        DataFile file(name);
        if (!file.open()) {
            if (file.absent()) break;
            return false;
        }
        h->files[h->fileCount++] = static_cast<uint32_t>(k);
        if (lastIndex == 0xFFFFFFFF && !file.ReadU32(kLastFileIndexOffset, &lastIndex)) return false;
    }

    const auto count = static_cast<int32_t>(h->fileCount);
    *r = static_cast<int32_t>(lastIndex + 1);
    if (*r >= count) *r = 0;
    if (*r > 0) {
        uint32_t rotated[kMaxSeriesFiles];
        for (int32_t i = 0; i < count; ++i) rotated[i] = h->files[(i + *r) % count];
        std::memcpy(h->files, rotated, sizeof(uint32_t) * count);
    }
    return true;
}

// ---------------------------------------------------------------- defects, start value, markers

// The defect list from the heads' bitmaps. False on a failed read.
bool ReadDefects(DataFile& file, KIV_Tavrix2Header* h) {
    if (h->format1 == 0) return true;
    std::unique_ptr<uint8_t[]> bitmap(new (std::nothrow) uint8_t[kBitmapBytes]);
    if (!bitmap) return true;
    // A negative offset points at no bitmap; ReadAt then reads nothing and
    // the zero bitmap marks no pixel.
    int64_t at = h->bitmapOffset;
    if (h->headConfig & 1) {
        if (!file.ReadAt(at, bitmap.get(), kBitmapBytes)) return false;
        AppendBitmapDefects(bitmap.get(), 0, h);
        at += static_cast<int64_t>(kBitmapBytes);
    }
    if (h->headConfig & 2) {
        if (!file.ReadAt(at, bitmap.get(), kBitmapBytes)) return false;
        AppendBitmapDefects(bitmap.get(), h->headConfig == 3 ? h->desc.width / 2 : 0, h);
    }
    h->defectFlag = h->defectCount != 0 ? 1 : 0;
    return true;
}

// The start value is stored big-endian; like the markers' values it is a
// 28-bit counter, so its top four bits are cleared. False on a failed read.
bool ReadStartValue(DataFile& file, const KIV_Tavrix2Header* h, uint32_t* value) {
    *value = 0;
    if (h->startMode != 2) return true;
    const int64_t at = h->format1 == 0 ? int64_t{static_cast<int32_t>(h->word1548)} + 98184
                                       : int64_t{h->desc.height} * h->desc.width + 98312;
    uint8_t b[4];
    if (!file.ReadAt(at, b, sizeof b)) return false;
    *value = (uint32_t{b[0]} & 0x0F) << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return true;
}

// False on a failed read.
bool ReadMarkers(DataFile& file, int32_t r, uint32_t startValue, KIV_Tavrix2Header* h) {
    uint8_t table[kMarkerEntries * 4];
    if (!file.ReadAt(kMarkerTableOffset, table, sizeof table)) return false;
    const uint32_t shift = h->rotationStep * static_cast<uint32_t>(r) - h->markerOrigin - startValue;
    bool haveBase = false;
    for (size_t i = 0; i < kMarkerEntries; ++i) {
        const uint32_t e = DataFile::LoadLE32(table + 4 * i);
        if (e == 0xFFFFFFFF) continue;
        const uint32_t v = shift + (e & 0x0FFFFFFF);
        if ((e >> 28) == 0) {
            h->markers[h->markerCount++] = static_cast<int32_t>(v);
        } else if (!haveBase) {
            h->markerBase = v;
            haveBase = true;
        }
    }
    for (uint32_t i = 0; i < h->markerCount; ++i)
        h->markers[i] = static_cast<int32_t>(static_cast<uint32_t>(h->markers[i]) - h->markerBase);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- helpers

void SplitPath(const wchar_t* path, PathParts* parts) {
    *parts = PathParts{};
    const size_t len = std::wcslen(path);
    size_t nameStart = 0;
    for (size_t i = 0; i < len; ++i)
        if (path[i] == L'/') nameStart = i + 1;
    size_t extStart = len;
    for (size_t i = len; i > nameStart; --i) {
        if (path[i - 1] == L'.') {
            extStart = i - 1;
            break;
        }
    }
    auto copy = [](wchar_t* out, const wchar_t* from, size_t n) {
        n = std::min(n, kMaxPathChars - 1);
        std::wmemcpy(out, from, n);
        out[n] = L'\0';
    };
    copy(parts->dir, path, nameStart);
    copy(parts->name, path + nameStart, extStart - nameStart);
    copy(parts->ext, path + extStart, len - extStart);
}

int64_t SeriesNumber(const wchar_t* name) {
    const wchar_t* p = std::wcschr(name, L'l');
    p = p != nullptr ? p + 1 : name;
    int64_t n = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) n = std::min<int64_t>(n * 10 + (*p - L'0'), INT32_MAX);
    return n;
}

bool SeriesFileName(const PathParts& parts, int64_t number, wchar_t* out, size_t capacity) {
    // drive, directory, "fil", the number as "%04d", extension.
    wchar_t digits[24];
    size_t nd = 0;
    for (uint64_t v = static_cast<uint64_t>(number < 0 ? 0 : number); v != 0 || nd < 4; v /= 10)
        digits[nd++] = static_cast<wchar_t>(L'0' + v % 10);
    size_t n = 0;
    auto put = [&](const wchar_t* s, size_t len) {
        if (n + len >= capacity) return false;
        std::wmemcpy(out + n, s, len);
        n += len;
        return true;
    };
    wchar_t number4[24];
    for (size_t i = 0; i < nd; ++i) number4[i] = digits[nd - 1 - i];
    const bool ok = put(parts.drive, std::wcslen(parts.drive)) && put(parts.dir, std::wcslen(parts.dir)) &&
                    put(L"fil", 3) && put(number4, nd) && put(parts.ext, std::wcslen(parts.ext));
    out[ok ? n : 0] = L'\0';
    return ok;
}

void AppendBitmapDefects(const uint8_t* bitmap, uint32_t xOffset, KIV_Tavrix2Header* header) {
    // Each group of four bytes b0 b1 b2 b3 is read in the order b3 b2 b1 b0,
    // most significant bit first: that is the little-endian word of the
    // group from bit 31 down to bit 0. Every bit of every byte counts.
    constexpr uint32_t kGroups = kBitmapBytes / 4;
    for (uint32_t g = 0; g < kGroups && header->defectCount < kMaxDefects; ++g) {
        uint32_t w = DataFile::LoadLE32(bitmap + 4 * g);
        while (w != 0) {
            const int p = std::countl_zero(w);
            w &= ~(0x80000000u >> p);
            const uint32_t k = g * 32 + static_cast<uint32_t>(p);
            const uint32_t x = k % kBitmapSide;
            const uint32_t y = k / kBitmapSide;
            if (x == 0 || y == 0) continue;
            header->defects[header->defectCount++] = (x + xOffset) << 16 | y;
            if (header->defectCount == kMaxDefects) return;
        }
    }
}

// ---------------------------------------------------------------- the reader

int ReadTavrix2Header(const wchar_t* path, KIV_Tavrix2Info* info, uint32_t* result) {
    if (path == nullptr || std::wcslen(path) >= kMaxPathChars || info == nullptr || info->header == nullptr) {
        return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    KIV_Tavrix2Header* h = info->header;
    std::memset(h, 0, sizeof *h);

    // A given file that is missing counts as seriesFlag 0; one that is
    // there but cannot be opened or read makes the header unreadable.
    uint32_t seriesFlag = 0;
    {
        DataFile given(path);
        if (given.open() ? !given.ReadU32(kSeriesFlagOffset, &seriesFlag) : !given.absent())
            return core::Fail(result, KIV_RESULT_READ_ERROR);
    }

    wchar_t headerPath[3 * kMaxPathChars + 32];
    int32_t r = 0;
    std::wcscpy(headerPath, path);
    if (seriesFlag == 0) {
        if (!CollectSeries(path, h, &r)) return core::Fail(result, KIV_RESULT_READ_ERROR);
        // Without a collected file the given path itself is the header file.
        if (h->fileCount > 0) {
            PathParts parts;
            SplitPath(path, &parts);
            SeriesFileName(parts, h->files[0], headerPath, std::size(headerPath));
        }
    }

    DataFile file(headerPath);
    if (!file.open()) return core::Fail(result, KIV_RESULT_READ_ERROR);
    uint8_t block[kHeaderBlockBytes];
    if (!file.ReadAt(kHeaderBlockOffset, block, sizeof block)) return core::Fail(result, KIV_RESULT_READ_ERROR);
    if (!CopyHeaderBlock(block, h)) return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    DeriveDescriptor(h);

    // info is filled only once every read has succeeded.
    KIV_Tavrix2Info filled = *info;
    filled.twoHeads = h->headConfig == 3 ? 1 : 0;
    if (h->headConfig == 2) MoveHead2ToHead1(h);
    filled.desc = h->desc;
    std::memset(filled.reserved, 0, sizeof filled.reserved);

    uint32_t startValue = 0;
    if (!ReadDefects(file, h) || !ReadStartValue(file, h, &startValue) || !ReadMarkers(file, r, startValue, h))
        return core::Fail(result, KIV_RESULT_READ_ERROR);

    if (seriesFlag == 1) {
        if (!file.ReadU32(kWord1544AltOffset, &h->word1544)) return core::Fail(result, KIV_RESULT_READ_ERROR);
        h->word1608 = 0;
        h->word1612 = 0;
        h->word1644 = 0;
        h->word1716 = 0;
    }
    filled.word1544 = h->word1544;
    *info = filled;
    *result = KIV_RESULT_SUCCEEDED;
    return 1;
}

}  // namespace kiv::recording

// ---------------------------------------------------------------- exports

extern "C" {

KIV_API int KIV_CALL KIV_Tavrix2FileGetHeaderW(const wchar_t* path, KIV_Tavrix2Info* info, uint32_t* result) {
    kiv::core::BeginExport();
    return kiv::recording::ReadTavrix2Header(path, info, result);
}

KIV_API int KIV_CALL KIV_Tavrix2FileGetHeaderA(const char* path, KIV_Tavrix2Info* info, uint32_t* result) {
    namespace core = kiv::core;
    core::BeginExport();
    if (path == nullptr || std::strlen(path) >= kiv::recording::kMaxPathChars) {
        return core::Fail(result, KIV_RESULT_INVALID_ARGUMENT);
    }
    return core::ForwardWide(path, result, [&](const wchar_t* wide) {
        return KIV_Tavrix2FileGetHeaderW(wide, info, result);
    });
}

}  // extern "C"
