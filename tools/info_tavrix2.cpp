// `kiv info` for Tavrix2 recordings: the header record read through the
// library, as text or (--json) as the whole record.
#include <algorithm>
#include <cstdio>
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

ordered_json DescJson(const KIV_ImageDesc& d) {
    return {{"width", d.width}, {"height", d.height}, {"lineBytes", d.lineBytes}, {"bitDepth", d.bitDepth},
            {"colorOrder", d.colorOrder}};
}

ordered_json RecordJson(const std::string& path, const KIV_Tavrix2Info& info) {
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
    for (uint32_t i = 0; i < h.defectCount && i < 1024; ++i)
        defects.push_back({{"x", h.defects[i] >> 16}, {"y", h.defects[i] & 0xFFFF}});
    header["defects"] = defects;
    header["defectCount"] = h.defectCount;
    header["defectFlag"] = h.defectFlag;
    const uint32_t files = std::min<uint32_t>(h.fileCount, 256);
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
    return out;
}

void PrintHead(const char* label, uint16_t format, uint16_t colour, uint32_t r, uint32_t g, uint32_t b) {
    const char* depth = format == 1 ? "8-bit" : format == 3 ? "16-bit" : "format 0";
    std::printf("  %-9s %s %s, gains R %u G %u B %u\n", label, depth, colour != 0 ? "colour" : "monochrome", r, g, b);
}

void PrintRecord(const std::string& path, const KIV_Tavrix2Info& info) {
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
        for (uint32_t i = 0; i < h.fileCount && i < 256; ++i)
            std::printf("            %s\n", SeriesName(path, h.files[i]).c_str());
    }
    std::printf("  markers   %u, relative to %u:", h.markerCount, h.markerBase);
    for (uint32_t i = 0; i < h.markerCount && i < 100; ++i) std::printf(" %d", h.markers[i]);
    std::printf("\n  defects   %u listed\n", h.defectCount);
}

}  // namespace

bool ShowTavrix2Info(const std::string& path, bool json) {
    const std::wstring wide = ToWide(path);
    auto header = std::make_unique<KIV_Tavrix2Header>();
    KIV_Tavrix2Info info{};
    info.header = header.get();
    uint32_t result = 0;
    if (!KIV_Tavrix2FileGetHeaderW(wide.c_str(), &info, &result)) {
        // 3 with a readable file: not a Tavrix2 header; leave it to other readers.
        if (result == KIV_RESULT_INVALID_ARGUMENT && wide.size() < 256) return false;
        FailInput(path, "cannot be read", result);
    }
    if (json) {
        std::printf("%s\n", RecordJson(path, info).dump(2).c_str());
    } else {
        PrintRecord(path, info);
    }
    return true;
}

}  // namespace kiv::tool
