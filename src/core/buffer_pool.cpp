#include "core/buffer_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace kiv::core {
namespace {

// Each kept buffer begins with a header that records its size; the buffer
// proper starts one cache line in. The buffers come from the C heap, as the
// small records do: they are a call's working memory, not frame buffers.
constexpr size_t kHeader = 64;
constexpr size_t kKept = 16;

std::atomic<void*> g_kept[kKept] = {};

size_t AllocatedBytes(void* block) { return *static_cast<const size_t*>(block); }

void Release(void* block) { std::free(block); }

}  // namespace

PooledBuffer::PooledBuffer(size_t bytes) {
    if (bytes > SIZE_MAX - kHeader) return;
    const size_t need = bytes + kHeader;
    for (std::atomic<void*>& slot : g_kept) {
        void* block = slot.exchange(nullptr, std::memory_order_acquire);
        if (block == nullptr) continue;
        if (AllocatedBytes(block) >= need) {
            block_ = block;
            break;
        }
        Release(block);  // too small for this call: grown below
        break;
    }
    if (block_ == nullptr) {
        block_ = std::malloc(need);
        if (block_ == nullptr) return;
        *static_cast<size_t*>(block_) = need;
    }
    data_ = static_cast<uint8_t*>(block_) + kHeader;
}

PooledBuffer::~PooledBuffer() {
    if (block_ == nullptr) return;
    for (std::atomic<void*>& slot : g_kept) {
        void* empty = nullptr;
        if (slot.compare_exchange_strong(empty, block_, std::memory_order_release)) return;
    }
    Release(block_);
}

void ReleaseBufferPool() {
    for (std::atomic<void*>& slot : g_kept) Release(slot.exchange(nullptr));
}

}  // namespace kiv::core
