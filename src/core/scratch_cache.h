// The process-wide scratch buffer cache: grow-only working buffers shared by
// the exports under the global lock, and the bitmap header block of the BMP
// and AVI writers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::core {

enum class CacheEntry {
    General,     // BMP lines, AVI frame, TIFF strip, RAW reader frame, 8-bit mode-2 work
    Exchange,    // colour exchange of 8-bit frames, load enhancement work plane
    Buffer16,    // RAW16 justify line, 10/12-bit mode-2 work
    Exchange16,  // colour exchange of RAW16 frames
    Luma,        // luma plane of the edge enhancement
    kCount
};

// Returns the entry's buffer, grown to at least need bytes. Returns null when
// the buffer cannot be committed; the entry is then empty and the caller
// reports KIV_RESULT_OUT_OF_MEMORY. Caller holds the global lock.
uint8_t* GrowCacheEntry(CacheEntry entry, size_t need);

// The head and colour buffers of the Tavrix2 conversion grow together to the
// same size. False (both entries empty) when they cannot be committed.
bool GrowHeadColourBuffers(size_t need, uint8_t** head, uint8_t** colour);

// Releases every entry and the bitmap header block (library unload).
void ReleaseScratchCache();

// ---------------------------------------------------------------- bitmap header block

constexpr size_t kBitmapInfoHeaderBytes = 40;
constexpr size_t kBitmapHeaderBlockBytes = kBitmapInfoHeaderBytes + 256 * 4;  // 1064

// Builds the block once (KIV_Init): BITMAPINFOHEADER with biSize 40,
// biPlanes 1, 2048 pixels per metre, and the 256-entry grey colour table.
void BuildBitmapHeaderBlock();

// The block, or null before KIV_Init. Writers fill it under the lock.
uint8_t* BitmapHeaderBlock();

// Sets the per-image fields of the block.
void SetBitmapHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage, uint32_t clrUsed);

}  // namespace kiv::core
