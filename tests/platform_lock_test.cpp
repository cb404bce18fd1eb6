// The global lock of the platform layer: a lock whose owner thread ended
// while holding it is handed to the next waiter as obtained, and works as
// before once released (a robust mutex on POSIX, WAIT_ABANDONED on Windows).
#include <gtest/gtest.h>

#include <thread>

#include "support/sanitizers.h"
#include "platform/platform.h"

namespace {

using kiv::os::LockWait;


TEST(PlatformLock, AbandonedLockCountsAsObtained) {
#if defined(KIV_TEST_TSAN)
    GTEST_SKIP() << "a thread that ends holding a mutex is what the thread sanitizer reports";
#else
    ASSERT_TRUE(kiv::os::GlobalLockExists());  // made at load
    LockWait byOwner = LockWait::Missing;
    std::thread([&] { byOwner = kiv::os::GlobalLockWait(1000); }).join();  // ends holding it
    ASSERT_EQ(byOwner, LockWait::Obtained);
    EXPECT_EQ(kiv::os::GlobalLockWait(1000), LockWait::Obtained);
    kiv::os::GlobalLockRelease();
    LockWait byNext = LockWait::Missing;
    std::thread([&] {
        byNext = kiv::os::GlobalLockWait(1000);
        if (byNext == LockWait::Obtained) kiv::os::GlobalLockRelease();
    }).join();
    EXPECT_EQ(byNext, LockWait::Obtained);
#endif
}

}  // namespace
