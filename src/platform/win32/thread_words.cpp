// Per-thread words on Win32: one thread-local storage index per word, made
// once.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace kiv::os {
namespace {

constexpr auto kWords = static_cast<size_t>(ThreadWord::kCount);

DWORD g_index[kWords];
std::atomic<bool> g_made{false};
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK MakeIndexes(PINIT_ONCE, PVOID, PVOID*) {
    size_t made = 0;
    while (made < kWords && (g_index[made] = TlsAlloc()) != TLS_OUT_OF_INDEXES) ++made;
    if (made == kWords) {
        g_made.store(true, std::memory_order_release);
        return TRUE;
    }
    while (made > 0) TlsFree(g_index[--made]);
    return TRUE;
}

bool Ready() {
    if (g_made.load(std::memory_order_acquire)) return true;
    InitOnceExecuteOnce(&g_once, MakeIndexes, nullptr, nullptr);
    return g_made.load(std::memory_order_acquire);
}

}  // namespace

uintptr_t GetThreadWord(ThreadWord word) {
    if (!Ready()) return 0;
    // TlsGetValue leaves the last error at 0 on success: the caller's last
    // error is kept for the system error record's own readers.
    const DWORD kept = GetLastError();
    const auto value = reinterpret_cast<uintptr_t>(TlsGetValue(g_index[static_cast<size_t>(word)]));
    SetLastError(kept);
    return value;
}

void SetThreadWord(ThreadWord word, uintptr_t value) {
    if (!Ready()) return;
    TlsSetValue(g_index[static_cast<size_t>(word)], reinterpret_cast<void*>(value));
}

void ReleaseThreadWords() {
    if (!g_made.exchange(false)) return;
    for (DWORD index : g_index) TlsFree(index);
}

}  // namespace kiv::os
