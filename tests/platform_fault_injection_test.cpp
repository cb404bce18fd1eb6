// The failure switch of the platform layer fails exactly the operation it
// is armed for, and stays failing when sticky.
#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/platform.h"

namespace {

struct Disarm {
    ~Disarm() { kiv::os::fault::FailNth(0); }
};

TEST(FaultInjection, FailsTheNthOperationOnly) {
    Disarm disarm;
    kiv::os::fault::FailNth(2);
    void* a = kiv::os::CommitPages(4096);
    void* b = kiv::os::CommitPages(4096);
    void* c = kiv::os::CommitPages(4096);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_TRUE(kiv::os::fault::Fired());
    EXPECT_EQ(kiv::os::fault::Counted(), 3u);
    kiv::os::ReleasePages(a, 4096);
    kiv::os::ReleasePages(c, 4096);
}

TEST(FaultInjection, StickyKeepsFailing) {
    Disarm disarm;
    kiv::os::fault::FailNth(1, true);
    EXPECT_EQ(kiv::os::CommitPages(4096), nullptr);
    EXPECT_EQ(kiv::os::CommitPages(4096), nullptr);
    kiv::os::fault::FailNth(0);
    void* p = kiv::os::CommitPages(4096);
    EXPECT_NE(p, nullptr);
    EXPECT_FALSE(kiv::os::fault::Fired());
    kiv::os::ReleasePages(p, 4096);
}

}  // namespace
