// Page memory on Win32: committed virtual memory, zero-filled by the system.
#include "platform/platform.h"
#include "platform/fault_injection.h"
#include "platform/win32/system_error_map.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace kiv::os {
namespace {
// Total of successful commits since load. ReleasePages does not lower it, so it is not the number
// of blocks in use.
std::atomic<uint64_t> g_commits{0};
}  // namespace

void* CommitPages(size_t bytes) {
    if (fault::Hit(SystemOp::Memory)) return nullptr;
    // VirtualAlloc fails on a size of zero; asking for one byte gives a whole page, so null still
    // means failure.
    if (bytes == 0) bytes = 1;
    void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (p == nullptr) {
        RecordWindowsError(SystemOp::Memory);
        return nullptr;
    }
    g_commits.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void ReleasePages(void* pages, size_t /*bytes*/) {
    if (pages == nullptr) return;
    // MEM_RELEASE demands size 0 and the exact address CommitPages returned.
    VirtualFree(pages, 0, MEM_RELEASE);
}

uint64_t CommitCount() { return g_commits.load(std::memory_order_relaxed); }

}  // namespace kiv::os
