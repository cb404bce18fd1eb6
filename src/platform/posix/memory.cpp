// Page memory on POSIX: anonymous private mappings, page-aligned and zero
// on first touch, like committed virtual memory.
#include "platform/platform.h"
#include "platform/fault_injection.h"

#include <atomic>
#include <cerrno>
#include <sys/mman.h>

namespace kiv::os {
namespace {
std::atomic<uint64_t> g_commits{0};
}  // namespace

void* CommitPages(size_t bytes) {
    if (fault::Hit(SystemOp::Memory)) return nullptr;
    if (bytes == 0) bytes = 1;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        RecordSystemError(SystemOp::Memory, errno);
        return nullptr;
    }
    g_commits.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void ReleasePages(void* pages, size_t bytes) {
    if (pages == nullptr) return;
    ::munmap(pages, bytes == 0 ? 1 : bytes);
}

uint64_t CommitCount() { return g_commits.load(std::memory_order_relaxed); }

}  // namespace kiv::os
