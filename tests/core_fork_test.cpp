// fork() while another thread is inside a locked call: the fork waits for
// that call to finish, and the child's own locked calls (a save, and a
// conversion whose loop is shared among the pool's threads) succeed at once
// rather than waiting out the lock's time-out.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/sanitizers.h"
#include "core/global_lock.h"
#include "kiv.h"
#include "support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using kiv::test::Wide;

constexpr KIV_ImageDesc kGrey{1024, 1024, 1024, 8, 0};


// Ends the child. Under the thread sanitizer it leaves through the exit
// system call itself: the sanitizer's checks at exit would report the
// parent's threads, which the child inherited as records but never ran,
// as threads it leaked.
[[noreturn]] void EndChild(int status) {
#if defined(KIV_TEST_TSAN)
    syscall(SYS_exit_group, status);
#endif
    _exit(status);
}

// In the child: a locked save and a shared conversion, each within a second
// (the lock's time-out is five). Exit status 0 on success, else which failed.
[[noreturn]] void ChildCalls(const std::string& path) {
#if defined(KIV_TEST_TSAN)
    // The thread sanitizer ends a child of a process with threads that
    // starts threads of its own: the conversion stays on this one.
    uint32_t cap = 0;
    KIV_SetMaxThreads(1, &cap);
#endif
    const std::vector<uint8_t> frame(size_t{1024} * 1024, 9);
    std::vector<uint8_t> rgb(frame.size() * 3);
    KIV_BayerParam p{};
    p.sensorType = 2;
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = 1024;
    const auto start = Clock::now();
    uint32_t r = 0;
    if (!KIV_RAWFileSaveW(Wide(path).c_str(), &kGrey, frame.data(), &r)) EndChild(10 + static_cast<int>(r));
    if (!KIV_Fil_BayerConvert(&kGrey, const_cast<uint8_t*>(frame.data()), rgb.data(), nullptr, &p, &r)) {
        EndChild(40 + static_cast<int>(r));
    }
    EndChild(Clock::now() - start < std::chrono::seconds(1) ? 0 : 3);
}

// Forks and runs ChildCalls in the child; returns the child's exit status.
int ForkAndCall(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) ChildCalls(path);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Fork, TheChildsLockedCallsSucceedAtOnce) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;

    // A thread holds the lock, as a long save does, when the fork comes: the
    // fork waits until it lets go.
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        uint32_t r = 0;
        ASSERT_TRUE(kiv::core::AcquireGlobalLock(&r));
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kiv::core::ReleaseGlobalLock();
    });
    while (!holding) std::this_thread::yield();
    EXPECT_EQ(ForkAndCall(dir.File("held.raw")), 0);
    holder.join();

    // A thread saving in a loop while five children are forked.
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::thread saver([&] {
        const std::vector<uint8_t> frame(size_t{1024} * 1024, 5);
        const std::wstring path = Wide(dir.File("loop.raw"));
        while (!stop) {
            uint32_t r = 0;
            EXPECT_EQ(KIV_RAWFileSaveW(path.c_str(), &kGrey, frame.data(), &r), 1) << r;
            ++saves;
        }
    });
    while (saves < 3) std::this_thread::yield();
    for (int child = 0; child < 5; ++child) {
        EXPECT_EQ(ForkAndCall(dir.File("child" + std::to_string(child) + ".raw")), 0) << "child " << child;
    }
    stop = true;
    saver.join();
    // The parent's lock works as before.
    uint32_t r = 0;
    ASSERT_TRUE(kiv::core::AcquireGlobalLock(&r));
    kiv::core::ReleaseGlobalLock();
}

}  // namespace

#endif
