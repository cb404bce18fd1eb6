// How many threads really run a loop: the cap an application sets through
// the interface, the arena of an application that calls from inside its
// own, the control group's CPU quota outside any such arena; and that the
// library keeps nothing that stops the application ending the pool.
//
// The loops here sleep in their pieces rather than spin, so that every
// thread allowed to join has time to, on a busy machine too, and the count
// of distinct threads is exact.
#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "common/parallel.h"
#include "kiv.h"
#include "platform/platform.h"
#include "support/forced_pieces.h"

namespace kiv::common {
namespace {

using test::ForcedPieces;

// The cores the process may run on.
size_t AllowedCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The quota the test is run under (cpu_quota_namespace.sh), 0 for none.
uint32_t ExpectedQuota() {
    const char* q = std::getenv("KIV_TEST_CPU_QUOTA");
    return q != nullptr ? static_cast<uint32_t>(std::strtoul(q, nullptr, 10)) : 0;
}

struct Ran {
    size_t threads = 0;  // distinct threads that ran pieces
    size_t maxSlot = 0;
    bool clash = false;  // two pieces of one slot at once
};

// A slot loop of 120 sleeping pieces, started on the calling thread.
Ran SleepingLoop() {
    const ForcedPieces forced(1);
    const size_t slots = ParallelSlots();
    std::vector<std::atomic<int>> busy(slots + 64);
    std::mutex m;
    std::set<std::thread::id> ids;
    Ran ran;
    ParallelSlotRows(0, 120, 64, 1, [&](int64_t, int64_t, size_t slot) {
        if (busy[std::min(slot, busy.size() - 1)].fetch_add(1) != 0) ran.clash = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        busy[std::min(slot, busy.size() - 1)].fetch_sub(1);
        const std::lock_guard<std::mutex> hold(m);
        ids.insert(std::this_thread::get_id());
        ran.maxSlot = std::max(ran.maxSlot, slot);
    });
    ran.threads = ids.size();
    EXPECT_LT(ran.maxSlot, slots);
    return ran;
}

struct Threads {
    uint32_t cap, now;
};

Threads GetThreads() {
    Threads t{99, 99};
    uint32_t r = 0;
    EXPECT_EQ(KIV_GetMaxThreads(&t.cap, &t.now, &r), 1);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_SUCCEEDED});
    return t;
}

void SetCap(uint32_t cap) {
    uint32_t r = 0;
    EXPECT_EQ(KIV_SetMaxThreads(cap, &r), 1);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_SUCCEEDED});
}

struct CapReset {
    ~CapReset() { SetCap(0); }
};

// The threads a loop takes outside any arena of the application's.
size_t Outside() {
    const uint32_t quota = ExpectedQuota();
    const size_t cores = AllowedCores();
    return quota != 0 && quota < cores ? quota : cores;
}

TEST(ParallelThreads, TheCapBoundsEveryLoop) {
    const CapReset reset;
    const size_t outside = Outside();
    for (uint32_t cap : {1u, 2u, 3u, 0u, 100000u}) {
        SCOPED_TRACE("cap " + std::to_string(cap));
        SetCap(cap);
        const size_t want = cap == 0 ? outside : std::min<size_t>(cap, outside);
        const Threads t = GetThreads();
        EXPECT_EQ(t.cap, cap);
        EXPECT_EQ(t.now, want);
        const Ran ran = SleepingLoop();
        EXPECT_FALSE(ran.clash);
        EXPECT_EQ(ran.threads, std::min<size_t>(want, 120));
    }
}

// A call from inside the application's arena runs in that arena, with its
// threads, the quota aside (ctest runs this again under a quota of 2); the
// cap still bounds it.
TEST(ParallelThreads, ALoopInsideTheApplicationsArenaStaysInIt) {
    const CapReset reset;
    struct Case {
        int arena;
        uint32_t cap;
        size_t threads;
    };
    const Case cases[] = {{1, 0, 1}, {4, 0, 4}, {4, 2, 2}, {3, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("arena " + std::to_string(c.arena) + ", cap " + std::to_string(c.cap));
        // An arena of the pool's default size cannot be told from the pool's
        // own, and counts as outside.
        if (static_cast<size_t>(c.arena) >= AllowedCores()) continue;
        SetCap(c.cap);
        oneapi::tbb::task_arena arena(c.arena);
        arena.execute([&] {
            EXPECT_EQ(GetThreads().now, c.threads);
            const Ran ran = SleepingLoop();
            EXPECT_FALSE(ran.clash);
            EXPECT_EQ(ran.threads, c.threads);
        });
    }
}

// A slot loop takes no more slots than its caller read before it, even when
// the cap is raised in between.
TEST(ParallelThreads, ASlotLoopKeepsTheSlotsItsCallerRead) {
    const CapReset reset;
    SetCap(2);
    const size_t slots = ParallelSlots();
    ASSERT_EQ(slots, std::min<size_t>(2, Outside()));
    SetCap(0);
    const ForcedPieces forced(1);
    std::atomic<size_t> maxSlot{0};
    ParallelSlotRows(0, 200, 64, 1, [&](int64_t, int64_t, size_t slot) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        size_t seen = maxSlot.load();
        while (slot > seen && !maxSlot.compare_exchange_weak(seen, slot)) {
        }
    });
    EXPECT_LT(maxSlot.load(), slots);
}

TEST(ParallelThreads, NullPointersAreRefused) {
    uint32_t cap = 0, now = 0, r = 0;
    EXPECT_EQ(KIV_GetMaxThreads(nullptr, &now, &r), 0);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
    r = 0;
    EXPECT_EQ(KIV_GetMaxThreads(&cap, nullptr, &r), 0);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_INVALID_ARGUMENT});
}

#if defined(__linux__)
// Under the quota that cpu_quota_namespace.sh shows the library, the quota
// is read as it was written and bounds loops started outside any arena.
TEST(ParallelThreads, TheQuotaBoundsLoopsOutsideAnArena) {
    const uint32_t quota = ExpectedQuota();
    if (quota == 0) GTEST_SKIP() << "run by cpu_quota_namespace.sh";
    EXPECT_EQ(os::CpuQuotaCores(), quota);
    EXPECT_EQ(GetThreads().now, std::min<size_t>(quota, AllowedCores()));
    EXPECT_EQ(SleepingLoop().threads, std::min<size_t>(quota, AllowedCores()));
}
#endif

// After the library's loops (in lanes under a cap, and in the whole pool),
// the application's blocking termination of the pool succeeds: the library
// holds no arena of its own.
TEST(ParallelThreads, TheApplicationCanEndThePool) {
    const CapReset reset;
    oneapi::tbb::task_scheduler_handle handle{oneapi::tbb::attach{}};
    SetCap(2);
    SleepingLoop();
    SetCap(0);
    SleepingLoop();
    EXPECT_TRUE(oneapi::tbb::finalize(handle, std::nothrow));
    // The pool starts again for the next loop.
    EXPECT_EQ(SleepingLoop().threads, std::min<size_t>(Outside(), 120));
}

}  // namespace
}  // namespace kiv::common
