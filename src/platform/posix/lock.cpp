// The global lock on POSIX: a recursive, robust mutex. Robustness gives the
// abandoned-owner rule: a lock whose owner thread ended while holding it is
// handed to the next waiter, who counts it as obtained.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace kiv::os {
namespace {

pthread_mutex_t g_mutex;
std::atomic<bool> g_exists{false};

// ThreadSanitizer (clang 14) does not intercept pthread_mutex_clocklock,
// so it would not see the lock taken and would report every release and
// every access the lock guards. Its builds wait with
// pthread_mutex_timedlock on the realtime clock instead.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIV_LOCK_REALTIME 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KIV_LOCK_REALTIME 1
#endif

#ifdef KIV_LOCK_REALTIME
constexpr clockid_t kLockClock = CLOCK_REALTIME;
int TimedLock(const timespec& deadline) { return pthread_mutex_timedlock(&g_mutex, &deadline); }
#else
constexpr clockid_t kLockClock = CLOCK_MONOTONIC;
int TimedLock(const timespec& deadline) { return pthread_mutex_clocklock(&g_mutex, CLOCK_MONOTONIC, &deadline); }
#endif

}  // namespace

bool GlobalLockCreate() {
    if (g_exists.load()) return true;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const bool ok = pthread_mutex_init(&g_mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    g_exists.store(ok);
    return ok;
}

void GlobalLockDestroy() {
    if (!g_exists.exchange(false)) return;
    pthread_mutex_destroy(&g_mutex);
}

bool GlobalLockExists() { return g_exists.load(); }

LockWait GlobalLockWait(uint32_t timeoutMs) {
    if (!g_exists.load()) return LockWait::Missing;
    timespec deadline;
    clock_gettime(kLockClock, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        const int rc = TimedLock(deadline);
        if (rc == 0) return LockWait::Obtained;
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&g_mutex);
            return LockWait::Obtained;
        }
        if (rc == ETIMEDOUT) return LockWait::TimedOut;
        if (rc != EINTR) return LockWait::TimedOut;
    }
}

void GlobalLockRelease() { pthread_mutex_unlock(&g_mutex); }

}  // namespace kiv::os
