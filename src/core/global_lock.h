// The lock step of the exports and a guard that releases it exactly once.
#pragma once

#include <cstdint>

namespace kiv::core {

// Waits at most 5000 ms for the global lock. On success sets result 1 and
// returns true (the calling thread holds the lock); otherwise sets 2 (no
// lock exists) or 9 (timed out) and returns false.
bool AcquireGlobalLock(uint32_t* result);
void ReleaseGlobalLock();

// Holds the global lock for one export: acquired in the constructor,
// released in the destructor if it was obtained.
class LockGuard {
public:
    explicit LockGuard(uint32_t* result) : held_(AcquireGlobalLock(result)) {}
    ~LockGuard() {
        if (held_) ReleaseGlobalLock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

}  // namespace kiv::core
