// The multi-page TIFF writer's page arithmetic, for the writer and its
// tests.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace kiv::container {

// The page byte estimate: the image data of a page uncompressed (imageBytes),
// 8 bytes per strip of stripBytes, 144 for the page's directory, and 8 more
// on the first page of the file (the file header).
uint32_t PageByteEstimate(uint64_t imageBytes, uint64_t stripBytes, bool firstPage);

// Bytes of a page's image data as the estimate counts them: whole samples
// for 8 and 16 bits, width x samples x height x 24 / 16 (12 bits) or
// x 20 / 16 (10 bits).
uint64_t PageImageBytes(uint32_t width, uint32_t height, uint16_t samplesPerPixel, uint16_t bitsPerSample);

// Ends the page chain of the classic TIFF file open as f (read and write
// access) after keepPages pages, or earlier at the first directory that
// does not lie whole inside the file. False when the file cannot be read or
// rewritten.
bool TrimPageChain(os::File* f, uint32_t keepPages);

}  // namespace kiv::container
