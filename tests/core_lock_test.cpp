// The global lock as the exports use it: the 5000 ms time-out, exactly one
// release per export (narrow variants and failure paths included),
// re-entrancy for the holding thread, and a lock that was never created.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/global_lock.h"
#include "kiv.h"
#include "platform/platform.h"
#include "support/test_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// True when a thread other than the caller obtains the lock without waiting.
bool OtherThreadGetsLockAtOnce() {
    // Needs a thread of its own: the lock is re-entrant, so the calling thread would obtain it
    // even while holding it. launch::async forces a new thread, and the lock is released again
    // before get() returns, so a check leaves it as it was.
    return std::async(std::launch::async, [] {
               if (kiv::os::GlobalLockWait(0) != kiv::os::LockWait::Obtained) return false;
               kiv::os::GlobalLockRelease();
               return true;
           }).get();
}

// Rows are 8 samples wide: 8 bytes in d8, 8 * 3 = 24 in d24 and 8 * 2 = 16 in d16. The largest
// frame is 24 * 4 = 96 bytes, well inside the 256 of the buffer.
struct Frames {
    KIV_ImageDesc d8{8, 4, 8, 8, KIV_COLOR_MONO};
    KIV_ImageDesc d24{8, 4, 24, 24, KIV_COLOR_RGB};
    KIV_ImageDesc d16{8, 4, 16, 12, KIV_COLOR_MONO};
    // A width of 0, which the exports refuse as an invalid image.
    KIV_ImageDesc bad{0, 4, 8, 8, KIV_COLOR_MONO};
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0x5A);
    const uint16_t* words() const { return reinterpret_cast<const uint16_t*>(bytes.data()); }
};

// One call of each still export with the given path, descriptor choice and
// result; returns the export's return value.
using StillCall = std::function<int(const std::string& path, uint32_t* result)>;

// The lambdas keep a reference to f, so the Frames object must outlive the returned vector and
// every call made through it.
std::vector<std::pair<const char*, StillCall>> StillCalls(const Frames& f) {
    return {
        {"KIV_RAWFileSaveW", [&f](const std::string& p, uint32_t* r) { return KIV_RAWFileSaveW(kiv::test::Wide(p).c_str(), &f.d8, f.bytes.data(), r); }},
        {"KIV_RAWFileSaveA", [&f](const std::string& p, uint32_t* r) { return KIV_RAWFileSaveA(p.c_str(), &f.d8, f.bytes.data(), r); }},
        {"KIV_RAW16FileSaveW", [&f](const std::string& p, uint32_t* r) { return KIV_RAW16FileSaveW(kiv::test::Wide(p).c_str(), &f.d16, f.words(), 0, r); }},
        {"KIV_RAW16FileSaveA", [&f](const std::string& p, uint32_t* r) { return KIV_RAW16FileSaveA(p.c_str(), &f.d16, f.words(), 1, r); }},
        {"KIV_BMPFileSaveW", [&f](const std::string& p, uint32_t* r) { return KIV_BMPFileSaveW(kiv::test::Wide(p).c_str(), &f.d24, f.bytes.data(), r); }},
    };
}

TEST(GlobalLock, ExportOfAnotherThreadGivesUpAfter5000ms) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    Frames f;
    std::promise<void> held, done;
    // The two promises fix the order: held tells the test that the lock is taken before any export
    // starts, and done keeps it taken until the last export has given up.
    std::thread holder([&] {
        uint32_t result = 0;
        ASSERT_TRUE(kiv::core::AcquireGlobalLock(&result));
        held.set_value();
        done.get_future().wait();
        kiv::core::ReleaseGlobalLock();
    });
    held.get_future().wait();

    // Every still export waits at the same time, so the whole test takes one
    // time-out.
    const auto calls = StillCalls(f);
    std::vector<std::future<std::pair<int, uint32_t>>> waits;
    const auto start = Clock::now();
    for (const auto& entry : calls) {
        const auto& call = entry.second;  // clang 14 cannot capture a structured binding
        const std::string path = dir.File(std::string(entry.first) + ".out");
        // call is captured by reference, which holds because calls outlives the futures; path is
        // local to the loop body and is therefore copied.
        waits.push_back(std::async(std::launch::async, [&call, path] {
            uint32_t result = 0;
            const int ok = call(path, &result);
            return std::make_pair(ok, result);
        }));
    }
    for (size_t i = 0; i < waits.size(); ++i) {
        const auto [ok, result] = waits[i].get();
        EXPECT_EQ(ok, 0) << calls[i].first;
        EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_BUSY)) << calls[i].first;
    }
    // Read before the holder is let go. One after another the five calls would need about 25
    // seconds, together they need about 5.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done.set_value();
    holder.join();
    // The lower bound leaves 0.1 s for timer differences; the upper one is wide, so that a busy
    // machine does not fail the test.
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 60.0);
    // An export that times out must not have created its file.
    for (const auto& [name, call] : calls) EXPECT_FALSE(kiv::test::FileExists(dir.File(std::string(name) + ".out"))) << name;
    EXPECT_TRUE(OtherThreadGetsLockAtOnce());
}

TEST(GlobalLock, EveryExitOfAnExportReleasesTheLock) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    Frames f;
    // A file name of 300 characters, more than the 256 wide characters a narrow path is converted
    // into. The return value is not checked, only that the lock is free afterwards.
    const std::string longPath = dir.path() + "/" + std::string(300, 'n');
    for (const auto& [name, call] : StillCalls(f)) {
        uint32_t result = 0;
        // All rows write the same file, so from the second row on this also covers saving over an
        // existing one.
        EXPECT_EQ(call(dir.File("ok.out"), &result), 1) << name;
        EXPECT_TRUE(OtherThreadGetsLockAtOnce()) << name << " after success";
        EXPECT_EQ(call(dir.File("no/such/dir.out"), &result), 0) << name;
        EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_FILE_ERROR)) << name;
        EXPECT_TRUE(OtherThreadGetsLockAtOnce()) << name << " after a file error";
        call(longPath, &result);
        EXPECT_TRUE(OtherThreadGetsLockAtOnce()) << name << " after a long path";
    }
    uint32_t result = 0;
    // The refused descriptor goes through a narrow variant, whose path conversion is one more step
    // on the way out.
    EXPECT_EQ(KIV_RAW16FileSaveA(dir.File("x").c_str(), &f.bad, f.words(), 0, &result), 0);
    EXPECT_TRUE(OtherThreadGetsLockAtOnce());
}

TEST(GlobalLock, HoldingThreadCanCallExports) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    Frames f;
    uint32_t result = 0;
    // Taken twice, so the checks below can tell an export that releases once too often from one
    // that is balanced.
    ASSERT_TRUE(kiv::core::AcquireGlobalLock(&result));
    ASSERT_TRUE(kiv::core::AcquireGlobalLock(&result));  // recursive
    for (const auto& [name, call] : StillCalls(f)) {
        EXPECT_EQ(call(dir.File(std::string(name) + ".out"), &result), 1) << name;
        EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_SUCCEEDED)) << name;
    }
    // Each export released only what it took: this thread still holds both.
    EXPECT_FALSE(OtherThreadGetsLockAtOnce());
    // One of the two holds is given back, and the lock must still be closed to other threads until
    // the second release.
    kiv::core::ReleaseGlobalLock();
    EXPECT_FALSE(OtherThreadGetsLockAtOnce());
    kiv::core::ReleaseGlobalLock();
    EXPECT_TRUE(OtherThreadGetsLockAtOnce());
}

TEST(GlobalLock, MissingLockComesAfterTheArgumentChecks) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    Frames f;
    const std::wstring path = kiv::test::Wide(dir.File("never.out"));
    // From here on a call that gets as far as the lock reports NOT_INITIALIZED. Any other code
    // below therefore proves that the argument check ran first.
    kiv::os::GlobalLockDestroy();
    uint32_t result = 0;
    EXPECT_EQ(KIV_RAWFileSaveW(path.c_str(), &f.d8, nullptr, &result), 0);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_INVALID_ARGUMENT));
    EXPECT_EQ(KIV_RAWFileSaveW(path.c_str(), &f.bad, f.bytes.data(), &result), 0);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_INVALID_IMAGE));
    // The fourth argument is valid as 0 and 1 in StillCalls; 2 is refused.
    EXPECT_EQ(KIV_RAW16FileSaveW(path.c_str(), &f.d16, f.words(), 2, &result), 0);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_INVALID_ARGUMENT));
    EXPECT_EQ(KIV_BMPFileSaveW(path.c_str(), &f.bad, f.bytes.data(), &result), 0);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_INVALID_IMAGE));
    for (const auto& [name, call] : StillCalls(f)) {
        result = 0;
        EXPECT_EQ(call(dir.File("never.out"), &result), 0) << name;
        EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_NOT_INITIALIZED)) << name;
    }
    EXPECT_FALSE(kiv::test::FileExists(dir.File("never.out")));
    // The lock is shared by the whole process, so it has to be created again for the tests that
    // run after this one.
    ASSERT_TRUE(kiv::os::GlobalLockCreate());
    EXPECT_EQ(StillCalls(f)[0].second(dir.File("after.out"), &result), 1);
}

}  // namespace
