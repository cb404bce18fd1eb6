// The global lock on Win32: an unnamed mutex. A mutex is recursive for its
// owner thread, and a wait that finds it abandoned (its owner thread ended
// while holding it) obtains it.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace kiv::os {
namespace {

std::atomic<HANDLE> g_mutex{nullptr};

}  // namespace

bool GlobalLockCreate() {
    if (g_mutex.load() != nullptr) return true;
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (mutex == nullptr) return false;
    HANDLE expected = nullptr;
    if (!g_mutex.compare_exchange_strong(expected, mutex)) CloseHandle(mutex);
    return true;
}

void GlobalLockDestroy() {
    const HANDLE mutex = g_mutex.exchange(nullptr);
    if (mutex != nullptr) CloseHandle(mutex);
}

bool GlobalLockExists() { return g_mutex.load() != nullptr; }

LockWait GlobalLockWait(uint32_t timeoutMs) {
    const HANDLE mutex = g_mutex.load();
    if (mutex == nullptr) return LockWait::Missing;
    switch (WaitForSingleObject(mutex, timeoutMs)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:
            return LockWait::Obtained;
        default:
            // WAIT_TIMEOUT, or WAIT_FAILED: the thread does not hold the
            // mutex, so it must not go on as if it did.
            return LockWait::TimedOut;
    }
}

void GlobalLockRelease() {
    const HANDLE mutex = g_mutex.load();
    if (mutex != nullptr) ReleaseMutex(mutex);
}

}  // namespace kiv::os
