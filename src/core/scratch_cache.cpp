#include "core/scratch_cache.h"

#include "platform/platform.h"

namespace kiv::core {
namespace {

ScratchEntry g_shared[static_cast<size_t>(CacheEntry::kCount)];

// Every entry that has held a buffer, most recent first. Entries join at
// their first growth, under the global lock, and stay until unload.
ScratchEntry* g_listed = nullptr;

}  // namespace

uint8_t* ScratchEntry::Grow(size_t need) {
    if (data_ != nullptr && static_cast<int64_t>(size_) >= static_cast<int64_t>(need)) return data_;
    Release();
    if (!listed_) {
        next_ = g_listed;
        g_listed = this;
        listed_ = true;
    }
    if (need > static_cast<size_t>(INT32_MAX)) return nullptr;
    data_ = static_cast<uint8_t*>(os::CommitPages(need));
    if (data_ == nullptr) return nullptr;
    size_ = static_cast<int32_t>(need);
    return data_;
}

void ScratchEntry::Release() {
    if (data_ != nullptr) os::ReleasePages(data_, static_cast<size_t>(size_));
    data_ = nullptr;
    size_ = 0;
}

uint8_t* GrowCacheEntry(CacheEntry entry, size_t need) { return g_shared[static_cast<size_t>(entry)].Grow(need); }

void ReleaseScratchCache() {
    for (ScratchEntry* e = g_listed; e != nullptr; e = e->next_) e->Release();
}

}  // namespace kiv::core
