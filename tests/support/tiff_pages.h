// Reading a multi-page TIFF back through libtiff's own API: every page's
// tags and its strips, decoded and put together. Shared by the TIFF writer's
// tests and its fuzz harness.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::test {

// One page as libtiff reads it back.
struct TiffPage {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, orientation = 0, planar = 0;
    tmsize_t scanline = 0;    // bytes of one stored row
    tmsize_t stripBytes = 0;  // TIFFStripSize: bytes of a whole strip, decoded
    std::vector<uint8_t> data;
};

// Every page of the file at path (the narrow form, which libtiff takes).
// *clean (when given) tells whether libtiff met no error on the way: an
// unreadable file, directory or strip.
std::vector<TiffPage> ReadTiffPages(const std::string& path, bool* clean = nullptr);

}  // namespace kiv::test
