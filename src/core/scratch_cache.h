// The process-wide scratch buffer cache: grow-only working buffers that
// live from their first use until the library is unloaded. The cache knows
// nothing of what its entries hold or who uses them. An entry is a
// ScratchEntry object that its users define; the entries that many exports
// share are the cache's own, named by the kind of buffer they are. Every
// use runs under the global lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::core {

void ReleaseScratchCache();

class ScratchEntry {
public:
    constexpr ScratchEntry() = default;
    ScratchEntry(const ScratchEntry&) = delete;
    ScratchEntry& operator=(const ScratchEntry&) = delete;

    // The buffer, grown to at least need bytes: kept when its recorded size
    // (compared signed) is large enough, otherwise released and committed
    // anew at exactly need bytes. Its contents are whatever the last user
    // left. Null when the buffer cannot be committed; the entry is then
    // empty and the caller reports KIV_RESULT_OUT_OF_MEMORY.
    uint8_t* Grow(size_t need);

    uint8_t* data() const { return data_; }
    size_t size() const { return static_cast<size_t>(size_); }

    // Releases the buffer; the entry is empty again.
    void Release();

private:
    friend void ReleaseScratchCache();
    uint8_t* data_ = nullptr;
    int32_t size_ = 0;               // recorded size, compared signed
    ScratchEntry* next_ = nullptr;   // the cache's list of entries that held a buffer
    bool listed_ = false;
};

// The entries that several exports share.
enum class CacheEntry {
    General,     // bytes
    Exchange,    // a colour-exchanged copy, or a work plane
    Buffer16,    // u16 samples
    Exchange16,  // a colour-exchanged copy of u16 samples
    Luma,        // a luma plane
    kCount
};

// The shared entry's buffer grown to at least need bytes (ScratchEntry::Grow).
uint8_t* GrowCacheEntry(CacheEntry entry, size_t need);

// Releases every entry that has held a buffer, shared or not (library
// unload).
void ReleaseScratchCache();

}  // namespace kiv::core
