/*
 * Turns the three outcomes of a bounded wait into a result code and a bool; only a true return
 * obliges the caller to release.
 */
#include "core/global_lock.h"

#include "kiv.h"
#include "platform/platform.h"

namespace kiv::core {

namespace {
constexpr uint32_t kLockTimeoutMs = 5000;
}

bool AcquireGlobalLock(uint32_t* result) {
    switch (os::GlobalLockWait(kLockTimeoutMs)) {
        case os::LockWait::Obtained:
            *result = KIV_RESULT_SUCCEEDED;
            return true;
        case os::LockWait::TimedOut:
            *result = KIV_RESULT_BUSY;
            return false;
        // Leaves the switch instead of returning, so the not-initialised result below also covers
        // any unlisted value.
        case os::LockWait::Missing:
            break;
    }
    *result = KIV_RESULT_NOT_INITIALIZED;
    return false;
}

void ReleaseGlobalLock() { os::GlobalLockRelease(); }

}  // namespace kiv::core
