// First KIV_Init calls at once: exactly one succeeds, and every caller that
// is told "already initialised" can use the library at once (its next call
// is not refused as "not initialised").
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/lifecycle.h"
#include "kiv.h"
#include "support/test_files.h"

namespace {

TEST(Init, ThirtyTwoFirstCallsAtOnce) {
    kiv::test::EnsureInit();
    constexpr int kThreads = 32, kRounds = 60;
    constexpr uint32_t kW = 64, kH = 32;
    const KIV_ImageDesc desc{kW, kH, kW, 8, 0};
    const std::vector<uint8_t> mosaic(size_t{kW} * kH, 100);
    for (int round = 0; round < kRounds; ++round) {
        kiv::core::ForgetInitialisedForTests();
        std::atomic<int> ready{0}, succeeded{0}, told6{0}, refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                std::vector<uint8_t> rgb(mosaic.size() * 3), work(mosaic.size());
                KIV_BayerParam p{};
                p.sensorType = 2;
                p.sharpness = 1;
                p.gainR = p.gainG = p.gainB = 1024;
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                uint32_t r = 0;
                if (KIV_Init(&r) == 1) ++succeeded;
                else if (r == KIV_RESULT_ALREADY_INITIALIZED) ++told6;
                // A lock-free conversion right after, as a caller would.
                uint32_t c = 0;
                if (KIV_Fil_BayerConvert(&desc, const_cast<uint8_t*>(mosaic.data()), rgb.data(), work.data(), &p, &c) != 1)
                    ++refused;
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(succeeded.load(), 1) << "round " << round;
        ASSERT_EQ(told6.load(), kThreads - 1) << "round " << round;
        ASSERT_EQ(refused.load(), 0) << "round " << round;
    }
    uint32_t r = 0;
    EXPECT_EQ(KIV_Init(&r), 0);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_ALREADY_INITIALIZED});
}

}  // namespace
