#include "core/buffer_pool.h"

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace kiv::core {
namespace {

// Each kept buffer's pages begin with a header that records their size;
// the buffer proper starts one cache line in.
constexpr size_t kHeader = 64;
constexpr size_t kKept = 16;

std::atomic<void*> g_kept[kKept] = {};

size_t PagesBytes(void* pages) { return *static_cast<const size_t*>(pages); }

void Release(void* pages) {
    if (pages != nullptr) os::ReleasePages(pages, PagesBytes(pages));
}

}  // namespace

PooledBuffer::PooledBuffer(size_t bytes) {
    if (bytes > SIZE_MAX - kHeader) return;
    const size_t need = bytes + kHeader;
    for (std::atomic<void*>& slot : g_kept) {
        void* pages = slot.exchange(nullptr, std::memory_order_acquire);
        if (pages == nullptr) continue;
        if (PagesBytes(pages) >= need) {
            pages_ = pages;
            break;
        }
        Release(pages);  // too small for this call: grown below
        break;
    }
    if (pages_ == nullptr) {
        pages_ = os::CommitPages(need);
        if (pages_ == nullptr) return;
        *static_cast<size_t*>(pages_) = need;
    }
    data_ = static_cast<uint8_t*>(pages_) + kHeader;
}

PooledBuffer::~PooledBuffer() {
    if (pages_ == nullptr) return;
    for (std::atomic<void*>& slot : g_kept) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, pages_, std::memory_order_release)) return;
    }
    Release(pages_);
}

void ReleaseBufferPool() {
    for (std::atomic<void*>& slot : g_kept) Release(slot.exchange(nullptr));
}

}  // namespace kiv::core
