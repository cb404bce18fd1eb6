#include "core/scratch_cache.h"

#include <cstring>

#include "platform/platform.h"

namespace kiv::core {
namespace {

struct Entry {
    uint8_t* data = nullptr;
    int32_t size = 0;  // recorded size, compared signed
};

Entry g_entries[static_cast<size_t>(CacheEntry::kCount)];
Entry g_headBuffer;
Entry g_colourBuffer;  // always the same size as g_headBuffer
uint8_t* g_bitmapBlock = nullptr;

void Release(Entry& e) {
    if (e.data != nullptr) os::ReleasePages(e.data, static_cast<size_t>(e.size));
    e.data = nullptr;
    e.size = 0;
}

bool Commit(Entry& e, size_t need) {
    if (need > static_cast<size_t>(INT32_MAX)) return false;
    e.data = static_cast<uint8_t*>(os::CommitPages(need));
    if (e.data == nullptr) return false;
    e.size = static_cast<int32_t>(need);
    return true;
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint8_t* GrowCacheEntry(CacheEntry entry, size_t need) {
    Entry& e = g_entries[static_cast<size_t>(entry)];
    if (e.data != nullptr && static_cast<int64_t>(e.size) >= static_cast<int64_t>(need)) return e.data;
    Release(e);
    if (!Commit(e, need)) return nullptr;
    return e.data;
}

bool GrowHeadColourBuffers(size_t need, uint8_t** head, uint8_t** colour) {
    if (g_headBuffer.data == nullptr || g_colourBuffer.data == nullptr ||
        static_cast<int64_t>(g_headBuffer.size) < static_cast<int64_t>(need)) {
        Release(g_headBuffer);
        Release(g_colourBuffer);
        if (!Commit(g_headBuffer, need) || !Commit(g_colourBuffer, need)) {
            Release(g_headBuffer);
            Release(g_colourBuffer);
            return false;
        }
    }
    *head = g_headBuffer.data;
    *colour = g_colourBuffer.data;
    return true;
}

void ReleaseScratchCache() {
    Release(g_entries[static_cast<size_t>(CacheEntry::Luma)]);
    Release(g_entries[static_cast<size_t>(CacheEntry::General)]);
    Release(g_entries[static_cast<size_t>(CacheEntry::Exchange)]);
    Release(g_entries[static_cast<size_t>(CacheEntry::Buffer16)]);
    Release(g_entries[static_cast<size_t>(CacheEntry::Exchange16)]);
    if (g_bitmapBlock != nullptr) {
        os::ReleasePages(g_bitmapBlock, kBitmapHeaderBlockBytes);
        g_bitmapBlock = nullptr;
    }
    Release(g_headBuffer);
    Release(g_colourBuffer);
}

void BuildBitmapHeaderBlock() {
    if (g_bitmapBlock != nullptr) return;
    auto* b = static_cast<uint8_t*>(os::CommitPages(kBitmapHeaderBlockBytes));
    if (b == nullptr) return;  // writers that need it report out of memory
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
    g_bitmapBlock = b;
}

uint8_t* BitmapHeaderBlock() { return g_bitmapBlock; }

void SetBitmapHeader(int32_t width, int32_t height, uint16_t bitCount, uint32_t sizeImage, uint32_t clrUsed) {
    uint8_t* b = g_bitmapBlock;
    Put32(b + 4, static_cast<uint32_t>(width));
    Put32(b + 8, static_cast<uint32_t>(height));
    Put16(b + 14, bitCount);
    Put32(b + 20, sizeImage);
    Put32(b + 32, clrUsed);
}

}  // namespace kiv::core
