// KIV_Fil_BayerConvert: checks in order, the lock, sensor tables by depth,
// and calls with a work area that run without the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/global_lock.h"
#include "kiv.h"
#include "support/test_files.h"

namespace {

KIV_BayerParam Param(uint32_t mode, uint32_t sensor) {
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensor;
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = 1024;
    return p;
}

uint32_t Call(uint32_t w, uint32_t h, uint16_t bits, KIV_BayerParam p, void* work = nullptr) {
    std::vector<uint16_t> src(size_t{w} * h + 1, 100), dst(size_t{w} * h * 3 + 1, 7);
    KIV_ImageDesc desc{w, h, w, bits, 0};
    uint32_t r = 0;
    const uint32_t ok = KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), work, &p, &r);
    EXPECT_EQ(ok, r == KIV_RESULT_SUCCEEDED ? 1u : 0u);
    if (r != KIV_RESULT_SUCCEEDED) {
        for (uint16_t s : dst) EXPECT_EQ(s, 7);  // a refused call writes nothing
    }
    return r;
}

TEST(ColourEntry, RefusesBeforeInit) {
    std::vector<uint8_t> buf(64);
    KIV_ImageDesc desc{2, 2, 2, 8, 0};
    KIV_BayerParam p = Param(0, 2);
    uint32_t r = 0;
    EXPECT_EQ(KIV_Fil_BayerConvert(&desc, buf.data(), buf.data(), nullptr, &p, &r), 0u);
    EXPECT_EQ(r, uint32_t{KIV_RESULT_NOT_INITIALIZED});
}

TEST(ColourEntry, ArgumentDepthModeAndSizeChecks) {
    kiv::test::EnsureInit();
    std::vector<uint8_t> buf(64);
    KIV_ImageDesc desc{2, 2, 2, 8, 0};
    KIV_BayerParam p = Param(0, 2);
    uint32_t r = 0;
    EXPECT_EQ(KIV_Fil_BayerConvert(&desc, nullptr, buf.data(), nullptr, &p, &r), 0u);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_Fil_BayerConvert(&desc, buf.data(), nullptr, nullptr, &p, &r), 0u);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_Fil_BayerConvert(nullptr, buf.data(), buf.data(), nullptr, &p, &r), 0u);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_Fil_BayerConvert(&desc, buf.data(), buf.data(), nullptr, nullptr, &r), 0u);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(Call(4, 4, 16, Param(0, 2)), 7u);
    EXPECT_EQ(Call(4, 4, 8, Param(3, 2)), 7u);
    struct Size {
        uint32_t w, h, mode;
        uint32_t want;
    };
    for (Size s : {Size{3, 2, 0, 7}, Size{2, 3, 0, 7}, Size{0, 2, 0, 7}, Size{2, 2, 0, 1}, Size{2, 4, 1, 7},
                   Size{4, 2, 2, 7}, Size{5, 4, 1, 7}}) {
        EXPECT_EQ(Call(s.w, s.h, 8, Param(s.mode, 2)), s.want) << s.w << "x" << s.h << " mode " << s.mode;
    }
}

TEST(ColourEntry, Mode0SensorTablesByDepth) {
    kiv::test::EnsureInit();
    struct Case {
        uint16_t bits;
        uint32_t sensor, want;
    };
    for (Case c : {Case{8, 4, 19}, Case{10, 4, 19}, Case{12, 4, 19}, Case{8, 10, 1}, Case{10, 10, 19},
                   Case{12, 10, 1}, Case{8, 2, 1}, Case{10, 2, 1}, Case{12, 2, 19}, Case{10, 35, 1}, Case{12, 35, 19},
                   Case{8, 0x100000, 1}, Case{12, 0x100000, 19}, Case{12, 0x10000, 1}, Case{8, 0x100001, 1}}) {
        EXPECT_EQ(Call(4, 4, c.bits, Param(0, c.sensor)), c.want) << c.bits << " bits, type " << c.sensor;
    }
}

TEST(ColourEntry, WorkAreaCallDoesNotWaitForTheLock) {
    kiv::test::EnsureInit();
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        uint32_t r;
        ASSERT_TRUE(kiv::core::AcquireGlobalLock(&r));
        held = true;
        while (!done) std::this_thread::yield();
        kiv::core::ReleaseGlobalLock();
    });
    while (!held) std::this_thread::yield();
    std::vector<uint8_t> work(64);
    KIV_BayerParam p = Param(0, 2);
    p.sharpness = 3;
    EXPECT_EQ(Call(4, 4, 8, p, work.data()), 1u);
    done = true;
    holder.join();
}

TEST(ColourEntry, TwoWorkAreaCallsAtOnceEqualTwoInTurn) {
    kiv::test::EnsureInit();
    // Different sizes and strong sharpening: a shared luma plane would mix
    // the two images.
    auto make = [](uint32_t w, uint32_t h, uint32_t seed) {
        std::vector<uint8_t> v(size_t{w} * h);
        for (auto& s : v) {
            seed = seed * 1103515245u + 12345u;
            s = uint8_t(seed >> 8);
        }
        return v;
    };
    struct Job {
        uint32_t w, h;
        std::vector<uint8_t> src, dst;
    };
    Job jobs[2] = {{640, 480, make(640, 480, 1), {}}, {320, 960, make(320, 960, 2), {}}};
    auto convert = [](Job& j, std::vector<uint8_t>& out) {
        KIV_ImageDesc desc{j.w, j.h, j.w, 8, 0};
        KIV_BayerParam p = Param(0, 3);
        p.sharpness = 0;
        out.assign(size_t{j.w} * j.h * 3, 0);
        uint8_t work[16];
        uint32_t r = 0;
        for (int i = 0; i < 20; ++i) KIV_Fil_BayerConvert(&desc, j.src.data(), out.data(), work, &p, &r);
        EXPECT_EQ(r, 1u);
    };
    std::vector<uint8_t> inTurn[2], atOnce[2];
    convert(jobs[0], inTurn[0]);
    convert(jobs[1], inTurn[1]);
    std::thread a([&] { convert(jobs[0], atOnce[0]); });
    std::thread b([&] { convert(jobs[1], atOnce[1]); });
    a.join();
    b.join();
    EXPECT_EQ(atOnce[0], inTurn[0]);
    EXPECT_EQ(atOnce[1], inTurn[1]);
}

}  // namespace
