// The global lock on POSIX: a recursive, robust mutex. Robustness gives the
// abandoned-owner rule: a lock whose owner thread ended while holding it is
// handed to the next waiter, who counts it as obtained.
//
// fork(): the child has only the thread that forked, so a lock that another
// thread held at the fork would stay held in the child for good (its owner
// never ends there, and the robust rule never fires). The lock is taken
// before every fork, so that a call in flight finishes first and the child
// finds every process-wide record whole, and is given back after it: by
// an unlock in the parent, by a fresh lock in the child, where the thread
// that took it has another identity.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace kiv::os {
namespace {

pthread_mutex_t g_mutex;
std::atomic<bool> g_exists{false};
bool g_heldForFork = false;  // written by the forking thread only

bool InitMutex() {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const bool ok = pthread_mutex_init(&g_mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Before the fork: waits for the lock as long as the call that holds it
// runs (a lock abandoned by its owner counts as obtained).
void BeforeFork() {
    g_heldForFork = false;
    if (!g_exists.load()) return;
    const int rc = pthread_mutex_lock(&g_mutex);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&g_mutex);
    g_heldForFork = rc == 0 || rc == EOWNERDEAD;
}

void AfterForkInParent() {
    if (g_heldForFork) pthread_mutex_unlock(&g_mutex);
    g_heldForFork = false;
}

// The child's copy is held by a thread identity that the child does not
// have: a new, free lock takes its place.
void AfterForkInChild() {
    if (g_heldForFork) g_exists.store(InitMutex());
    g_heldForFork = false;
}

}  // namespace

bool GlobalLockCreate() {
    if (g_exists.load()) return true;
    const bool ok = InitMutex();
    g_exists.store(ok);
    // Once per load of the library: the C library removes the handlers of
    // a shared object when it is unloaded.
    static const bool forkHandled = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
    static_cast<void>(forkHandled);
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
    // pthread_mutex_timedlock measures against the realtime clock; it is
    // used rather than a monotonic-clock wait because the thread sanitizer
    // understands it, and a 5 s wait tolerates the rare clock step.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        const int rc = pthread_mutex_timedlock(&g_mutex, &deadline);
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
