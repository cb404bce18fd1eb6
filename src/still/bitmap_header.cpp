/*
 * Keeps one cached header block whose fields are stored low byte first, so writers can pass its
 * bytes on unchanged. Building fixes the constant fields and the grey table; the setter then
 * overwrites the per-image fields, which stay until its next call. The setter writes straight
 * through the block's pointer, so the block must exist first.
 */
#include "still/bitmap_header.h"

#include <cstring>

#include "core/scratch_cache.h"

namespace kiv::still {
namespace {

// Released with the scratch cache at unload.
core::ScratchEntry g_block;

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void BuildBitmapHeaderBlock() {
    if (g_block.data() != nullptr) return;
    uint8_t* b = g_block.Grow(kBitmapHeaderBlockBytes);
    if (b == nullptr) return;  // writers that need it report out of memory
    // Fields that nothing here sets, such as biCompression at offset 16, rely on this zero
    // (BI_RGB).
    std::memset(b, 0, kBitmapHeaderBlockBytes);
    Put32(b + 0, 40);     // biSize
    Put16(b + 12, 1);     // biPlanes
    Put32(b + 24, 2048);  // biXPelsPerMeter
    Put32(b + 28, 2048);  // biYPelsPerMeter
    for (int i = 0; i < 256; ++i) {
        uint8_t* q = b + kBitmapInfoHeaderBytes + 4 * i;
        q[0] = q[1] = q[2] = static_cast<uint8_t>(i);
        q[3] = 0;
    }
}

uint8_t* BitmapHeaderBlock() { return g_block.data(); }

void SetBitmapHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage, uint32_t clrUsed) {
    uint8_t* b = g_block.data();
    Put32(b + 4, static_cast<uint32_t>(width));
    Put32(b + 8, static_cast<uint32_t>(height));
    Put16(b + 14, bitCount);
    Put32(b + 20, sizeImage);
    Put32(b + 32, clrUsed);
}

}  // namespace kiv::still
