// The bitmap header block: one process-wide BITMAPINFOHEADER followed by a
// 256-entry grey colour table, built once by KIV_Init. The BMP writer
// writes it into every file; the AVI writer hands it to the stream format.
// Writers fill its per-image fields under the global lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::still {

constexpr size_t kBitmapInfoHeaderBytes = 40;
constexpr size_t kBitmapHeaderBlockBytes = kBitmapInfoHeaderBytes + 256 * 4;  // 1064

// Builds the block once: biSize 40, biPlanes 1, 2048 pixels per metre, and
// the grey colour table. Does nothing when the block exists; leaves it
// missing when its memory cannot be committed.
void BuildBitmapHeaderBlock();

// The block, or null before it is built.
uint8_t* BitmapHeaderBlock();

// Sets the per-image fields of the block.
void SetBitmapHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage, uint32_t clrUsed);

}  // namespace kiv::still
