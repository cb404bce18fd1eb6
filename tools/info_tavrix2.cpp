// `kiv info` for Tavrix2 recordings: the header record read through the
// library, as text or (--json) as the whole record, with a note where the
// record's lists are full and the files hold more.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "info.h"
#include "kiv.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

using nlohmann::ordered_json;

// Every scalar field of the header block in record order, for the JSON form.
#define KIV_TAVRIX2_BLOCK_FIELDS(X)                                                                                   \
    X(magic) X(word1540) X(word1544) X(word1548) X(word1552) X(word1568) X(markerOrigin) X(word1576) X(word1580)     \
    X(word1584) X(format1) X(colour1) X(word1600) X(word1604) X(word1608) X(word1612) X(word1616) X(word1620)        \
    X(word1644) X(word1648) X(word1652) X(word1656) X(word1660) X(word1664) X(word1668) X(word1672) X(word1676)      \
    X(startMode) X(word1684) X(gainR1) X(gainG1) X(gainB1) X(word1700) X(word1704) X(word1708) X(word1712)           \
    X(word1716) X(word1720) X(word1724) X(word1728) X(word1732) X(word1736) X(lastFileIndex) X(bitmapOffset)         \
    X(word1748) X(word1752) X(gainR2) X(gainG2) X(gainB2) X(word1768) X(word1772) X(colour2) X(format2)               \
    X(rotationStep) X(word1784) X(word1788) X(headConfig)

// The path of series file number n: the directory and extension of path.
std::string SeriesName(const std::string& path, uint32_t n) {
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    const std::string ext = dot != std::string::npos && dot >= nameStart ? path.substr(dot) : "";
    char number[16];
    std::snprintf(number, sizeof number, "fil%04u", n);
    return path.substr(0, nameStart) + number + ext;
}

// The header record holds at most this many series files and defect pixels;
// the library leaves out the rest without a word.
constexpr uint32_t kListedFiles = sizeof(KIV_Tavrix2Header::files) / sizeof(uint32_t);
constexpr uint32_t kListedDefects = sizeof(KIV_Tavrix2Header::defects) / sizeof(uint32_t);

// What the files hold beyond those lists, found where a list is full.
struct Beyond {
    uint32_t seriesFiles = 0;    // files of the series, counted on from the first listed
    uint64_t markedDefects = 0;  // pixels the heads' bitmaps mark
    bool FilesCut() const { return seriesFiles > kListedFiles; }
    bool DefectsCut() const { return markedDefects > kListedDefects; }
};

// Pixels marked in a head's 512 x 512 bitmap as the library reads it: each
// group of four bytes as a little-endian word, bit 31 first; row 0 and
// column 0 mark nothing.
uint64_t MarkedPixels(const std::vector<uint8_t>& bitmap) {
    constexpr uint32_t kSide = 512;
    uint64_t marked = 0;
    for (size_t g = 0; g + 4 <= bitmap.size(); g += 4) {
        const uint32_t w = uint32_t{bitmap[g]} | uint32_t{bitmap[g + 1]} << 8 | uint32_t{bitmap[g + 2]} << 16 | uint32_t{bitmap[g + 3]} << 24;
        for (uint32_t p = 0; p < 32; ++p) {
            if ((w & (0x80000000u >> p)) == 0) continue;
            const uint64_t k = g / 4 * 32 + p;
            marked += k % kSide != 0 && k / kSide != 0;
        }
    }
    return marked;
}

Beyond LookBeyond(const std::string& path, const KIV_Tavrix2Header& h) {
    Beyond b;
    b.seriesFiles = h.fileCount;
    if (h.fileCount == kListedFiles) {
        // The library collects consecutive numbers from the first file on.
        const uint32_t first = *std::min_element(h.files, h.files + h.fileCount);
        std::error_code ec;
        while (b.seriesFiles < 10000 && std::filesystem::exists(FsPath(SeriesName(path, first + b.seriesFiles)), ec)) ++b.seriesFiles;
    }
    b.markedDefects = h.defectCount;
    if (h.defectCount == kListedDefects && h.format1 != 0) {
        // The bitmaps are those of the file the header came from.
        constexpr size_t kBitmapBytes = 32768;
        std::ifstream f(FsPath(h.fileCount != 0 ? SeriesName(path, h.files[0]) : path), std::ios::binary);
        f.seekg(static_cast<std::streamoff>(static_cast<int32_t>(h.bitmapOffset)));
        b.markedDefects = 0;
        for (uint32_t head = 1; head <= 2; ++head) {
            if ((h.headConfig & head) == 0) continue;
            std::vector<uint8_t> bitmap(kBitmapBytes, 0);
            f.read(reinterpret_cast<char*>(bitmap.data()), static_cast<std::streamsize>(bitmap.size()));
            b.markedDefects += MarkedPixels(bitmap);
        }
    }
    return b;
}

// One line for each list the library cut.
std::vector<std::string> CutNotes(const Beyond& b) {
    std::vector<std::string> notes;
    if (b.FilesCut()) {
        notes.push_back("the series has " + std::to_string(b.seriesFiles) + " files; the library lists only " +
                        std::to_string(kListedFiles) + " of them");
    }
    if (b.DefectsCut()) {
        notes.push_back("the bitmaps mark " + std::to_string(b.markedDefects) + " defect pixels; the library lists and repairs only the first " +
                        std::to_string(kListedDefects));
    }
    return notes;
}

ordered_json DescJson(const KIV_ImageDesc& d) {
    return {{"width", d.width}, {"height", d.height}, {"lineBytes", d.lineBytes}, {"bitDepth", d.bitDepth},
            {"colorOrder", d.colorOrder}};
}

ordered_json RecordJson(const std::string& path, const KIV_Tavrix2Info& info, const Beyond& beyond) {
    const KIV_Tavrix2Header& h = *info.header;
    ordered_json header;
    header["reserved"] = {h.reserved[0], h.reserved[1], h.reserved[2]};
    header["desc"] = DescJson(h.desc);
    header["sampleBits"] = h.sampleBits;
    header["one"] = {h.one[0], h.one[1]};
#define KIV_FIELD_JSON(name) header[#name] = h.name;
    KIV_TAVRIX2_BLOCK_FIELDS(KIV_FIELD_JSON)
#undef KIV_FIELD_JSON
    header["markers"] = std::vector<int32_t>(h.markers, h.markers + std::min<uint32_t>(h.markerCount, 100));
    header["markerCount"] = h.markerCount;
    header["markerBase"] = h.markerBase;
    ordered_json defects = ordered_json::array();
    for (uint32_t i = 0; i < h.defectCount && i < kListedDefects; ++i)
        defects.push_back({{"x", h.defects[i] >> 16}, {"y", h.defects[i] & 0xFFFF}});
    header["defects"] = defects;
    header["defectCount"] = h.defectCount;
    header["defectFlag"] = h.defectFlag;
    const uint32_t files = std::min<uint32_t>(h.fileCount, kListedFiles);
    header["files"] = std::vector<uint32_t>(h.files, h.files + files);
    header["fileCount"] = h.fileCount;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < files; ++i) names.push_back(SeriesName(path, h.files[i]));

    ordered_json out;
    out["format"] = "Tavrix2";
    out["path"] = path;
    out["fileNames"] = names;
    out["info"] = {{"desc", DescJson(info.desc)}, {"twoHeads", info.twoHeads}, {"word1544", info.word1544}};
    out["header"] = header;
    out["seriesFiles"] = beyond.seriesFiles;
    out["defectsMarked"] = beyond.markedDefects;
    out["notes"] = CutNotes(beyond);
    return out;
}

void PrintHead(const char* label, uint16_t format, uint16_t colour, uint32_t r, uint32_t g, uint32_t b) {
    const char* depth = format == 1 ? "8-bit" : format == 3 ? "16-bit" : "format 0";
    std::printf("  %-9s %s %s, gains R %u G %u B %u\n", label, depth, colour != 0 ? "colour" : "monochrome", r, g, b);
}

void PrintRecord(const std::string& path, const KIV_Tavrix2Info& info, const Beyond& beyond) {
    const KIV_Tavrix2Header& h = *info.header;
    static const char* const kHeads[4] = {"none", "head 1", "head 2", "two heads side by side"};
    std::printf("Tavrix2 recording %s\n", path.c_str());
    std::printf("  frame     %u x %u, %u bits per pixel, %u bytes per line, %u-bit samples\n", h.desc.width,
                h.desc.height, h.desc.bitDepth, h.desc.lineBytes, h.sampleBits);
    std::printf("  heads     %s (headConfig %u)\n", h.headConfig < 4 ? kHeads[h.headConfig] : "unknown", h.headConfig);
    PrintHead(h.headConfig == 2 ? "head 2" : "head 1", h.format1, h.colour1, h.gainR1, h.gainG1, h.gainB1);
    if (h.headConfig == 3) PrintHead("head 2", h.format2, h.colour2, h.gainR2, h.gainG2, h.gainB2);
    if (h.fileCount == 0) {
        std::printf("  files     this file alone\n");
    } else {
        std::printf("  files     %u in recording order, oldest first:\n", h.fileCount);
        for (uint32_t i = 0; i < h.fileCount && i < kListedFiles; ++i)
            std::printf("            %s\n", SeriesName(path, h.files[i]).c_str());
    }
    std::printf("  markers   %u, relative to %u:", h.markerCount, h.markerBase);
    for (uint32_t i = 0; i < h.markerCount && i < 100; ++i) std::printf(" %d", h.markers[i]);
    std::printf("\n  defects   %u listed\n", h.defectCount);
    for (const std::string& note : CutNotes(beyond)) std::printf("  note      %s\n", note.c_str());
}

// Reads the header of the Tavrix2 recording at path into header and info.
// False when the file is readable but holds no Tavrix2 header (the library
// says 3), which leaves the file to other readers; any other failure ends
// the command.
bool ReadTavrix2Header(const std::string& path, KIV_Tavrix2Header* header, KIV_Tavrix2Info* info) {
    const std::wstring wide = LibraryPath(path);
    *info = KIV_Tavrix2Info{};
    info->header = header;
    uint32_t result = 0;
    if (!KIV_Tavrix2FileGetHeaderW(wide.c_str(), info, &result)) {
        if (result == KIV_RESULT_INVALID_ARGUMENT) return false;
        FailInput(path, "cannot be read", result);
    }
    return true;
}

}  // namespace

bool Tavrix2Json(const std::string& path, nlohmann::ordered_json* out) {
    auto header = std::make_unique<KIV_Tavrix2Header>();
    KIV_Tavrix2Info info{};
    if (!ReadTavrix2Header(path, header.get(), &info)) return false;
    *out = RecordJson(path, info, LookBeyond(path, *header));
    return true;
}

bool ShowTavrix2Info(const std::string& path, bool json) {
    auto header = std::make_unique<KIV_Tavrix2Header>();
    KIV_Tavrix2Info info{};
    if (!ReadTavrix2Header(path, header.get(), &info)) return false;
    const Beyond beyond = LookBeyond(path, *header);
    if (json) {
        std::printf("%s\n", RecordJson(path, info, beyond).dump(2).c_str());
    } else {
        PrintRecord(path, info, beyond);
    }
    return true;
}

}  // namespace kiv::tool
