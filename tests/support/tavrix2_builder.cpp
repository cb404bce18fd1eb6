/*
 * Builds a recording as a byte buffer that grows on demand, with setters that patch fixed offsets
 * and return the object so that calls chain. Defect pixels are kept apart from the buffer and
 * become bitmaps only when Bytes() assembles its copy, because their place depends on words that
 * may still change. StartValue() instead reads the geometry, word 1548 and head 1's format as it
 * is called, so those must be set before it. Write() saves what Bytes() returns, and WriteSeries()
 * repeats that with a new word 1540 per file.
 */
#include "support/tavrix2_builder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kiv::test {
namespace {

// One bit for each pixel of a 512 x 512 map: 512 * 512 / 8 = 32768.
constexpr uint64_t kBitmapBytes = 32768;

}  // namespace

Tavrix2File::Tavrix2File() : bytes_(4096, 0) {
    U32(1536, 0x4C4C4554);
    U32(1544, 1);
    U32(1548, 1);
    Geometry(64, 32);
    Heads(1, 1, 0);
    BitmapOffset(4096);
    for (uint64_t i = 0; i < 100; ++i) U32(2048 + 4 * i, 0xFFFFFFFF);
}

Tavrix2File& Tavrix2File::U32(uint64_t offset, uint32_t value) {
    if (bytes_.size() < offset + 4) bytes_.resize(offset + 4, 0);
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return *this;
}

Tavrix2File& Tavrix2File::U16(uint64_t offset, uint16_t value) {
    if (bytes_.size() < offset + 2) bytes_.resize(offset + 2, 0);
    bytes_[offset] = static_cast<uint8_t>(value);
    bytes_[offset + 1] = static_cast<uint8_t>(value >> 8);
    return *this;
}

// Does not grow the buffer as the setters do, so offset + 4 must lie within it; the offsets used
// here fall inside the constructor's 4096 bytes.
uint32_t Tavrix2File::Get32(uint64_t offset) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{bytes_[offset + i]} << (8 * i);
    return v;
}

Tavrix2File& Tavrix2File::Geometry(uint16_t width, uint16_t height) { return U16(1566, width).U16(1564, height); }

Tavrix2File& Tavrix2File::Heads(uint32_t headConfig, uint16_t format1, uint16_t colour1, uint16_t format2,
                                uint16_t colour2) {
    return U32(1792, headConfig).U16(1588, format1).U16(1590, colour1).U16(1776, format2).U16(1778, colour2);
}

Tavrix2File& Tavrix2File::Gains(int head, uint32_t r, uint32_t g, uint32_t b) {
    const uint64_t at = head == 1 ? 1688 : 1756;
    return U32(at, r).U32(at + 4, g).U32(at + 8, b);
}

Tavrix2File& Tavrix2File::BitmapOffset(int32_t offset) { return U32(1744, static_cast<uint32_t>(offset)); }

Tavrix2File& Tavrix2File::Defects(int head, const MapPixels& pixels) {
    // head is 1 or 2 and serves as the index less one; a second call for the same head replaces
    // its list.
    defects_[head - 1] = pixels;
    hasDefects_[head - 1] = true;
    return *this;
}

Tavrix2File& Tavrix2File::Markers(const std::vector<uint32_t>& entries) {
    // Entries past the hundredth are dropped, so the bytes after the table keep their values.
    for (size_t i = 0; i < entries.size() && i < 100; ++i) U32(2048 + 4 * i, entries[i]);
    return *this;
}

Tavrix2File& Tavrix2File::StartValue(uint32_t value) {
    U32(1680, 2);
    const uint32_t width = bytes_[1566] | bytes_[1567] << 8;
    const uint32_t height = bytes_[1564] | bytes_[1565] << 8;
    const uint16_t format1 = static_cast<uint16_t>(bytes_[1588] | bytes_[1589] << 8);
    // The place depends on head 1's format. With the constructor's values, format 1 and 64 x 32,
    // it is 2048 + 98312 = 100360; format 0 uses word 1548 in place of the pixel count.
    const uint64_t at = format1 == 0 ? uint64_t{Get32(1548)} + 98184 : uint64_t{width} * height + 98312;
    if (bytes_.size() < at + 4) bytes_.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return *this;
}

std::vector<uint8_t> Tavrix2File::Bitmap(const MapPixels& pixels) {
    // Bit k of the map is bit 7 - k % 8 of byte k / 8 once each group of four
    // bytes is read backwards, so byte i of the map is stored at
    // 4 * (i / 4) + 3 - i % 4.
    std::vector<uint8_t> bitmap(kBitmapBytes, 0);
    for (const auto& [x, y] : pixels) {
        // x and y must both be below 512 to stay inside the bitmap. Pixel (10, 0) gives k = 10 and
        // i = 1, so bit 0x20 of stored byte 2 is set.
        const uint32_t k = y * 512 + x;
        const uint32_t i = k / 8;
        bitmap[4 * (i / 4) + 3 - i % 4] |= static_cast<uint8_t>(0x80 >> (k % 8));
    }
    return bitmap;
}

std::vector<uint8_t> Tavrix2File::Bytes(uint64_t minSize) const {
    std::vector<uint8_t> out = bytes_;
    const auto offset = static_cast<int32_t>(Get32(1744));
    const uint32_t headConfig = Get32(1792);
    for (int head = 0; head < 2; ++head) {
        if (!hasDefects_[head]) continue;
        // A bitmap offset a test or harness set to a place no file could
        // reach (negative, or far beyond the header) leaves the bitmap out:
        // the reader then finds none there.
        if (offset < 0 || offset > (64 << 20)) continue;
        // Head 2 moves up by one bitmap only when bit 0 of headConfig is set: with offset 4096,
        // headConfig 3 puts it at 36864 and headConfig 2 at 4096.
        const uint64_t at = static_cast<uint64_t>(offset) + (head == 1 && (headConfig & 1) ? kBitmapBytes : 0);
        const std::vector<uint8_t> bitmap = Bitmap(defects_[head]);
        if (out.size() < at + kBitmapBytes) out.resize(at + kBitmapBytes, 0);
        std::copy(bitmap.begin(), bitmap.end(), out.begin() + static_cast<ptrdiff_t>(at));
    }
    if (out.size() < minSize) out.resize(minSize, 0);
    return out;
}

void Tavrix2File::Write(const std::string& path, uint64_t truncateAt) const {
    std::vector<uint8_t> data = Bytes();
    if (data.size() > truncateAt) data.resize(truncateAt);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) std::abort();
}

std::string Tavrix2Name(const std::string& dir, uint32_t number, const std::string& ext) {
    char digits[16];
    // Four digits is a minimum width: 7 gives fil0007, while 12345 keeps all five digits.
    std::snprintf(digits, sizeof digits, "%04u", number);
    return dir + "/fil" + digits + ext;
}

void WriteSeries(const std::string& dir, const std::vector<uint32_t>& numbers, Tavrix2File file,
                 const std::string& ext) {
    for (uint32_t n : numbers) {
        // file was passed by value, so the caller's builder keeps its own word 1540.
        file.U32(1540, n);
        file.Write(Tavrix2Name(dir, n, ext));
    }
}

}  // namespace kiv::test
