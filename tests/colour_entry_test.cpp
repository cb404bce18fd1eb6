// KIV_Fil_BayerConvert: checks in order, the lock, sensor tables by depth,
// calls with a work area that run without the lock, and the work area's
// size as KIV_GetBayerWorkSize reports it.
#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/global_lock.h"
#include "kiv.h"
#include "support/test_files.h"

namespace {

// Drives the Bayer conversion entry and its work-size query from outside and checks result codes,
// buffers and locking. Param builds settings with unity gains, and Call runs one conversion on
// throwaway buffers and returns its code, so the table tests state just the inputs and the code
// they want. The threaded tests pass a work area, which takes a call out from under the global
// lock. GuardedArea ties the two entries together: the size one reports is handed to the other
// with an inaccessible page right behind it. Tests that convert call EnsureInit first.
KIV_BayerParam Param(uint32_t mode, uint32_t sensor) {
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensor;
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = 1024;
    return p;
}

// Both buffers hold 16-bit samples, which is enough for 8, 10 and 12 bits, and the one extra
// element keeps them non-empty when a size is 0. A null work area is a legal argument and the
// default.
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
    // Width and height must be even and not zero. Mode 0 takes 2x2, while the other modes need
    // more: 2x4 fails in mode 1 for its width and 4x2 in mode 2 for its height. 5x4 is large
    // enough and fails for being odd.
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
    // Which sensor types are accepted depends on the depth, so types are tried at several: 10
    // converts at 8 and 12 bits but gives 19, the unsupported-sensor code, at 10 bits, while 2
    // converts at 8 and 10 bits and not at 12.
    for (Case c : {Case{8, 4, 19}, Case{10, 4, 19}, Case{12, 4, 19}, Case{8, 10, 1}, Case{10, 10, 19},
                   Case{12, 10, 1}, Case{8, 2, 1}, Case{10, 2, 1}, Case{12, 2, 19}, Case{10, 35, 1}, Case{12, 35, 19},
                   Case{8, 0x100000, 1}, Case{12, 0x100000, 19}, Case{12, 0x10000, 1}, Case{8, 0x100001, 1}}) {
        EXPECT_EQ(Call(4, 4, c.bits, Param(0, c.sensor)), c.want) << c.bits << " bits, type " << c.sensor;
    }
}

TEST(ColourEntry, WorkAreaCallDoesNotWaitForTheLock) {
    kiv::test::EnsureInit();
    std::atomic<bool> held{false}, done{false};
    // The holder keeps the lock until done is set, and done is set only after the conversion has
    // returned. A conversion that waited for the lock would therefore hang this test rather than
    // fail an expectation.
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
    // Both images have 307200 samples, so one plane would fit either, but their row lengths differ
    // and mixed rows would show in the output.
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
    // Each thread reads its own job and writes its own element of atOnce, so the test itself adds
    // no data race. The joins must come before the comparison.
    std::thread a([&] { convert(jobs[0], atOnce[0]); });
    std::thread b([&] { convert(jobs[1], atOnce[1]); });
    a.join();
    b.join();
    EXPECT_EQ(atOnce[0], inTurn[0]);
    EXPECT_EQ(atOnce[1], inTurn[1]);
}

TEST(ColourEntry, WorkAreaSizes) {
    struct Case {
        uint32_t w, h;
        uint16_t bits;
        uint32_t mode;
        uint32_t want;   // result code
        uint64_t bytes;  // when the code is 1
    };
    // Mode 2 needs one sample per pixel, in one byte at 8 bits and two above: 640 * 480 = 307200
    // bytes, and 6 * 4 * 2 = 48 at 12 bits. Modes 0 and 1 succeed with 0 bytes. Refused sizes,
    // depths and modes give 7, as they do in the conversion.
    const Case cases[] = {
        {640, 480, 8, 2, 1, 307200}, {640, 480, 10, 2, 1, 614400}, {640, 480, 12, 2, 1, 614400},
        {4, 4, 8, 2, 1, 16},         {6, 4, 12, 2, 1, 48},         {640, 480, 8, 0, 1, 0},
        {640, 480, 12, 1, 1, 0},     {2, 2, 10, 0, 1, 0},          {2, 2, 8, 2, 7, 0},
        {5, 4, 8, 2, 7, 0},          {4, 4, 16, 2, 7, 0},          {4, 4, 8, 3, 7, 0},
        {0, 4, 12, 0, 7, 0},         {65536, 32768, 12, 2, 7, 0},  // the colour image passes 2^31 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", " << c.bits << " bits, mode " << c.mode);
        const KIV_ImageDesc desc{c.w, c.h, c.w, c.bits, 0};
        const KIV_BayerParam p = Param(c.mode, 2);
        // A marker value: a refused query must leave the output as it was.
        uint64_t bytes = 12345;
        uint32_t r = 0;
        EXPECT_EQ(KIV_GetBayerWorkSize(&desc, &p, &bytes, &r), c.want == 1 ? 1 : 0);
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(bytes, c.want == 1 ? c.bytes : 12345u);
    }
    const KIV_ImageDesc desc{4, 4, 4, 8, 0};
    const KIV_BayerParam p = Param(2, 2);
    uint64_t bytes = 0;
    uint32_t r = 0;
    EXPECT_EQ(KIV_GetBayerWorkSize(nullptr, &p, &bytes, &r), 0);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_GetBayerWorkSize(&desc, nullptr, &bytes, &r), 0);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_GetBayerWorkSize(&desc, &p, nullptr, &r), 0);
    EXPECT_EQ(r, 3u);
}

// A block of bytes that ends where a page no access is allowed to begins:
// a conversion that goes one byte past the block faults. With 0 bytes the
// block is the start of that page.
class GuardedArea {
public:
    explicit GuardedArea(size_t bytes) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
        // Rounds up to whole pages and adds the guard page. With 4096-byte pages, 612 bytes give
        // 4096 + 4096 = 8192, and data_ lands 8192 - 4096 - 612 = 3484 bytes after base_. With 0
        // bytes only the guard page is mapped and data_ equals base_.
        total_ = (bytes + page_ - 1) / page_ * page_ + page_;
#if defined(_WIN32)
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, total_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        // VirtualProtect fails when it gets no place to store the old protection, so old is passed
        // although nothing reads it.
        if (base_ != nullptr) VirtualProtect(base_ + total_ - page_, page_, PAGE_NOACCESS, &old);
#else
        void* m = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null, so it is turned into the null
        // that the test looks for through data().
        base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
        if (base_ != nullptr) mprotect(base_ + total_ - page_, page_, PROT_NONE);
#endif
        data_ = base_ == nullptr ? nullptr : base_ + total_ - page_ - bytes;
    }
    ~GuardedArea() {
#if defined(_WIN32)
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, total_);
#endif
    }
    GuardedArea(const GuardedArea&) = delete;
    GuardedArea& operator=(const GuardedArea&) = delete;
    uint8_t* data() const { return data_; }

private:
    size_t page_ = 0, total_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Every size KIV_GetBayerWorkSize reports is exactly what the conversion
// uses: an area of that size that ends against a guard page is enough (no
// fault), and its last byte is written. Modes 0 and 1 report 0 and never
// touch the pointer they are given.
TEST(ColourEntry, ReportedWorkAreaIsExactlyEnough) {
    kiv::test::EnsureInit();
    struct Depth {
        uint16_t bits;
        uint32_t sensors[3];  // one per filter phase the depth accepts in mode 2
    };
    const Depth depths[] = {{8, {2, 3, 7}}, {10, {2, 3, 43}}, {12, {10, 17, 9}}};
    const uint32_t sizes[][2] = {{4, 4}, {6, 10}, {34, 18}, {130, 66}, {258, 130}};
    std::mt19937 rng(9);
    for (const Depth& d : depths) {
        for (const auto& size : sizes) {
            const uint32_t w = size[0], h = size[1];
            const KIV_ImageDesc desc{w, h, w * (d.bits == 8 ? 1 : 2), d.bits, 0};
            std::vector<uint16_t> mosaic(size_t{w} * h);
            for (auto& s : mosaic) s = static_cast<uint16_t>(rng() & ((1u << d.bits) - 1));
            const std::vector<uint8_t> src8(mosaic.begin(), mosaic.end());
            for (uint32_t mode : {0u, 1u, 2u}) {
                for (uint32_t sensor : d.sensors) {
                    for (uint32_t sharpness : {1u, 0u}) {
                        SCOPED_TRACE(testing::Message() << w << "x" << h << ", " << d.bits << " bits, mode " << mode
                                                        << ", sensor " << sensor << ", sharpness " << sharpness);
                        KIV_BayerParam p = Param(mode, sensor);
                        p.sharpness = sharpness;
                        uint64_t bytes = 0;
                        uint32_t r = 0;
                        ASSERT_EQ(KIV_GetBayerWorkSize(&desc, &p, &bytes, &r), 1);
                        bool written = false;
                        // A written byte may happen to equal the fill. The same output byte cannot
                        // equal both 0x00 and 0xFF, so over the two rounds a real write shows at
                        // least once.
                        for (uint8_t fill : {0x00, 0xFF}) {
                            GuardedArea area(static_cast<size_t>(bytes));
                            ASSERT_NE(area.data(), nullptr);
                            // With 0 bytes this touches nothing, which matters because the block
                            // then starts in the guard page.
                            std::memset(area.data(), fill, static_cast<size_t>(bytes));
                            std::vector<uint16_t> src16 = mosaic, dst(size_t{w} * h * 3);
                            std::vector<uint8_t> src = src8;
                            void* in = d.bits == 8 ? static_cast<void*>(src.data()) : src16.data();
                            const uint32_t ok = KIV_Fil_BayerConvert(&desc, in, dst.data(), area.data(), &p, &r);
                            // In mode 2 a skip here is still caught: written stays false, and the
                            // check after the loop fails because bytes is not 0.
                            if (r == KIV_RESULT_UNSUPPORTED_SENSOR) continue;  // the mode 0 and 1 tables differ
                            ASSERT_EQ(ok, 1u) << r;
                            if (bytes != 0 && area.data()[bytes - 1] != fill) written = true;
                        }
                        if (bytes != 0) {
                            EXPECT_TRUE(written) << bytes << " bytes reported, the last one never written";
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
