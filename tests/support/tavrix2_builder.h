// Writes synthetic Tavrix2 recordings for the tests: data files with a
// header block of chosen fields, defect bitmaps from pixel lists, marker
// tables and start values, and series of numbered files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiv::test {

// Pixels of a head's 512 x 512 defect map, as (x, y).
using MapPixels = std::vector<std::pair<uint32_t, uint32_t>>;

class Tavrix2File {
public:
    // A valid one-head 8-bit monochrome file: magic, word1544 1, word1548 1,
    // width 64, height 32, headConfig 1, bitmaps at 4096 (none set), an
    // empty marker table (all entries 0xFFFFFFFF), seriesFlag 0.
    Tavrix2File();

    // Any word of the file, little-endian.
    Tavrix2File& U32(uint64_t offset, uint32_t value);
    Tavrix2File& U16(uint64_t offset, uint16_t value);

    Tavrix2File& Geometry(uint16_t width, uint16_t height);
    // headConfig and both heads' format and colour words.
    Tavrix2File& Heads(uint32_t headConfig, uint16_t format1, uint16_t colour1, uint16_t format2 = 0,
                       uint16_t colour2 = 0);
    Tavrix2File& Gains(int head, uint32_t r, uint32_t g, uint32_t b);
    Tavrix2File& LastFileIndex(uint32_t index) { return U32(1740, index); }
    Tavrix2File& BitmapOffset(int32_t offset);
    Tavrix2File& SeriesFlag(uint32_t flag) { return U32(1804, flag); }

    // The bitmap of head (1 or 2), placed where the reader looks for it:
    // head 1 at bitmapOffset, head 2 after it when head 1 is present. Placed
    // when Bytes() is called, so the head configuration may be set later.
    Tavrix2File& Defects(int head, const MapPixels& pixels);

    // Marker table entries from the first; the rest stay 0xFFFFFFFF.
    Tavrix2File& Markers(const std::vector<uint32_t>& entries);
    // Sets startMode 2 and stores value big-endian where the reader finds it.
    Tavrix2File& StartValue(uint32_t value);

    // The file: at least as long as everything placed in it (and minSize).
    std::vector<uint8_t> Bytes(uint64_t minSize = 0) const;
    // Writes Bytes(); the file is cut to truncateAt bytes when given.
    void Write(const std::string& path, uint64_t truncateAt = UINT64_MAX) const;

    // The bitmap bytes for pixels, as stored in the file.
    static std::vector<uint8_t> Bitmap(const MapPixels& pixels);

private:
    uint32_t Get32(uint64_t offset) const;
    std::vector<uint8_t> bytes_;
    MapPixels defects_[2];
    bool hasDefects_[2] = {false, false};
};

// dir/fil + the number in four digits + ext.
std::string Tavrix2Name(const std::string& dir, uint32_t number, const std::string& ext = ".dat");

// Writes file as fil<number><ext> for every number, with word1540 set to the
// number so that a test can tell which file a header came from.
void WriteSeries(const std::string& dir, const std::vector<uint32_t>& numbers, Tavrix2File file,
                 const std::string& ext = ".dat");

}  // namespace kiv::test
