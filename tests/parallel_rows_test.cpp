// The parallel rows: every row of a loop is run exactly once, in ranges of
// the promised sizes; small loops stay on the calling thread; ranges that
// run at once never share a slot; the pool follows the process's affinity
// mask. And the exports whose loops run through it give the same bytes
// however those loops are split.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "common/parallel.h"
#include "kiv.h"
#include "platform/platform.h"
#include "support/feature_tiers.h"
#include "support/forced_pieces.h"
#include "support/test_files.h"

namespace kiv::common {
namespace {

using test::ForcedPieces;

// One call of the loop body: the rows first up to but not including last, and the thread that ran
// it.
struct Range {
    int64_t first, last;
    std::thread::id thread;
};

// Bodies may run at once, so each adds its range under the mutex. They finish in no fixed order,
// and the sort by first row lets callers compare neighbours. The sort reads without the lock,
// which relies on ParallelSlotRows returning only after its last body has ended.
std::vector<Range> RunRanges(int64_t begin, int64_t end, size_t rowBytes, int64_t minRows) {
    std::mutex m;
    std::vector<Range> ranges;
    ParallelSlotRows(begin, end, rowBytes, minRows, [&](int64_t first, int64_t last, size_t) {
        const std::lock_guard<std::mutex> hold(m);
        ranges.push_back({first, last, std::this_thread::get_id()});
    });
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    return ranges;
}

// Once sorted, the ranges must tile the loop: the first starts at begin, each later one starts
// where the one before it stopped, and the last stops at end. A skipped row or a row run twice
// breaks one of these equalities.
TEST(ParallelRows, EveryRowOnceInRangesOfAtLeastTheLeastRows) {
    struct Case {
        int64_t begin, end;
        size_t rowBytes;
        // With forced at 0 the expected least size is minRows; above 0, forced takes its place.
        int64_t minRows, forced;
    };
    const Case cases[] = {
        {0, 0, 100, 1, 0},           {5, 3, 100, 1, 0},      // empty
        {0, 1, 1 << 20, 1, 0},       {0, 100000, 1024, 1, 0},  // one row; a large loop
        {7, 70007, 3 * 1920, 1, 0},  {0, 1080, 24 * 1920, 32, 0},
        {0, 1000, 8, 1, 1},          {-50, 51, 8, 1, 3},     // forced, from a negative start
        {0, 100000, 4096, 1000, 0},  {0, 31, 8 << 20, 32, 0},  // the least rows, over and beyond the index
        {0, 157, 8, 32, 1},          // a forced split goes below them
        {0, 2000003, 1, 1, 0},       // byte-indexed copy
    };
    for (const Case& c : cases) {
        const ForcedPieces forced(c.forced);
        const std::vector<Range> ranges = RunRanges(c.begin, c.end, c.rowBytes, c.minRows);
        const std::string where = std::to_string(c.begin) + ".." + std::to_string(c.end) + " forced " +
                                  std::to_string(c.forced);
        // A loop whose end lies before its begin, such as 5..3, counts as empty too: the body must
        // not be called at all, not even with an empty range.
        if (c.end <= c.begin) {
            EXPECT_TRUE(ranges.empty()) << where;
            continue;
        }
        ASSERT_FALSE(ranges.empty()) << where;
        EXPECT_EQ(ranges.front().first, c.begin) << where;
        EXPECT_EQ(ranges.back().last, c.end) << where;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_LT(ranges[i].first, ranges[i].last) << where;
            if (i > 0) {
                EXPECT_EQ(ranges[i].first, ranges[i - 1].last) << where << " range " << i;
            }
            const int64_t least = c.forced > 0 ? c.forced : c.minRows;
            // A loop that stays whole may be shorter than the least. The case of 31 rows with
            // minRows 32 passes only as one range, since two ranges could not both hold 32 rows.
            if (ranges.size() > 1) {
                EXPECT_GE(ranges[i].last - ranges[i].first, least) << where;
            }
        }
        // Where two forced pieces fit, the loop has to be split, whatever the number of cores. For
        // -50..51 forced to 3 there are 101 rows, at least 2 * 3, so one single range fails here.
        if (c.forced > 0 && c.end - c.begin >= 2 * c.forced) {
            EXPECT_GT(ranges.size(), 1u) << where;
        }
    }
}

TEST(ParallelRows, SmallLoopsRunWholeOnTheCallingThread) {
    // Just below the serial threshold, and a loop of one row however large.
    const int64_t rows = static_cast<int64_t>(kSerialBytes / 1000) - 1;
    // The first loop totals at most kSerialBytes - 1000 bytes: the division rounds down and one
    // more row of 1000 bytes is taken off. The second is a single row of 1 GiB, which has nothing
    // to split by rows.
    for (auto [n, bytes] : {std::pair<int64_t, size_t>{rows, 1000}, {1, size_t{1} << 30}}) {
        const std::vector<Range> ranges = RunRanges(0, n, bytes, 1);
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].first, 0);
        EXPECT_EQ(ranges[0].last, n);
        EXPECT_EQ(ranges[0].thread, std::this_thread::get_id());
    }
}

TEST(ParallelRows, RangesRunningAtOnceNeverShareASlot) {
    const size_t slots = ParallelSlots();
    ASSERT_GE(slots, 1u);
    // One counter for each slot, raised while a body holds that slot. If fetch_add returns
    // anything but 0, another body is inside with the same slot, and per-slot scratch memory would
    // be shared between them.
    std::vector<std::atomic<int>> busy(slots);
    std::atomic<int> clashes{0}, outside{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    const ForcedPieces forced(1);
    ParallelSlotRows(0, 4000, 64, 1, [&](int64_t first, int64_t last, size_t slot) {
        // This test has to come before busy[slot] is touched, or a slot number out of range would
        // write past the vector.
        if (slot >= slots) {
            outside.fetch_add(1);
            return;
        }
        if (busy[slot].fetch_add(1) != 0) clashes.fetch_add(1);
        // Long enough for other threads to start ranges meanwhile.
        volatile uint64_t spin = 0;
        for (int64_t i = first; i < last; ++i)
            for (int k = 0; k < 20000; ++k) spin = spin + static_cast<uint64_t>(k);
        busy[slot].fetch_sub(1);
        const std::lock_guard<std::mutex> hold(m);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(outside.load(), 0);
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_LE(threads.size(), slots);
}

// Several threads of the application run loops at once: each loop still
// covers its own rows once (the slots of one are not the other's).
TEST(ParallelRows, LoopsOfSeveralCallersAtOnce) {
    const ForcedPieces forced(2);
    constexpr int kCallers = 6;
    constexpr int64_t kRows = 3000;
    // Atomics can be neither copied nor moved, so each inner vector is built at its full size and
    // then moved in as a whole. Resizing one later would not compile.
    std::vector<std::vector<std::atomic<int>>> hits(kCallers);
    for (auto& h : hits) h = std::vector<std::atomic<int>>(kRows);
    std::vector<std::thread> callers;
    // c is captured by value because the loop goes on changing it while the threads run; m the
    // other captures outlive the threads, which are joined below.
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 5; ++round)
                ParallelRows(0, kRows, 64, [&](int64_t first, int64_t last) {
                    for (int64_t y = first; y < last; ++y) hits[c][y].fetch_add(1);
                });
        });
    for (auto& t : callers) t.join();
    // Five rounds add one hit each to a row, so 5 is the only right count: a lost row ends lower,
    // a repeated one higher.
    for (int c = 0; c < kCallers; ++c)
        for (int64_t y = 0; y < kRows; ++y) ASSERT_EQ(hits[c][y].load(), 5) << "caller " << c << " row " << y;
}

#if defined(__linux__)
// The pool takes the cores the process may run on, as few as its control
// group's quota allows: ctest runs this test once more under taskset with
// two cores.
TEST(ParallelRows, ThreadsFollowTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    size_t allowed = static_cast<size_t>(CPU_COUNT(&set));
    const uint32_t quota = os::CpuQuotaCores();
    // A quota of 0 is taken as no limit. With 8 cores in the mask and a quota of 2, allowed
    // becomes 2; with a quota of 16 it stays 8.
    if (quota != 0 && quota < allowed) allowed = quota;
    EXPECT_EQ(ParallelSlots(), allowed);
    std::mutex m;
    std::set<std::thread::id> threads;
    const ForcedPieces forced(1);
    ParallelRows(0, 20000, 64, [&](int64_t, int64_t) {
        volatile int spin = 0;
        for (int k = 0; k < 2000; ++k) spin = spin + k;
        const std::lock_guard<std::mutex> hold(m);
        threads.insert(std::this_thread::get_id());
    });
    // Only an upper bound holds here: a thread of the pool may get no range before the others have
    // finished the loop.
    EXPECT_LE(threads.size(), allowed);
}
#endif

// ---------------------------------------------------------------- the exports, split any way

using Bytes = std::vector<uint8_t>;

// The same seed gives the same values on each run, which the comparison of split and unsplit runs
// depends on. max must stay below the largest uint32_t, since max + 1 would wrap to 0 and the
// remainder would divide by zero, and it must fit in T.
template <class T>
std::vector<T> Noise(size_t n, uint32_t max, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<T> v(n);
    for (auto& s : v) s = static_cast<T>(rng() % (max + 1));
    return v;
}

template <class T>
void Append(Bytes& out, const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(v.data());
    out.insert(out.end(), p, p + v.size() * sizeof(T));
}

// The writer must have closed the file before this reads it. A missing or empty file fails here,
// so it can't pass unnoticed as no bytes on both sides.
void AppendFile(Bytes& out, const std::string& path) {
    const Bytes b = kiv::test::ReadFileBytes(path);
    EXPECT_FALSE(b.empty()) << path;
    out.insert(out.end(), b.begin(), b.end());
}

// Converts one noise mosaic and returns the output bytes. Everything that goes in follows from the
// arguments alone, so two calls with equal arguments may differ only through the way the loops
// were split.
Bytes Bayer(uint16_t bits, uint32_t mode, uint32_t sensor, uint32_t w, uint32_t h) {
    const size_t sample = bits == 8 ? 1 : 2;
    const uint32_t max = (1u << bits) - 1;
    Bytes src(size_t{w} * h * sample), dst(src.size() * 3), work(src.size());
    const auto noise = Noise<uint16_t>(size_t{w} * h, max, 5 + mode + bits);
    for (size_t i = 0; i < noise.size(); ++i) {
        if (sample == 1) src[i] = static_cast<uint8_t>(noise[i]);
        else std::memcpy(&src[2 * i], &noise[i], 2);
    }
    std::vector<uint8_t> lut8(256);
    // Only the table that matches the sample size is filled and passed on. The 16-bit one is a
    // permutation, as 7 is odd: at 12 bits entry 1000 holds 7000 & 4095 = 2904.
    std::vector<uint16_t> lut16(size_t{max} + 1);
    for (uint32_t i = 0; i <= max; ++i) {
        if (bits == 8) lut8[i] = static_cast<uint8_t>(max - i);
        else lut16[i] = static_cast<uint16_t>((i * 7) & max);
    }
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensor;
    p.sharpness = 3;
    // Gains near 1024 go with mode 0 and with 12 bits, gains near 16 with modes 1 and 2 at 8 bits.
    // The ratios to green are close in both: 1300/1024 is 1.27 and 20/16 is 1.25.
    p.gainR = mode == 0 || bits != 8 ? 1300 : 20;
    p.gainG = mode == 0 || bits != 8 ? 1024 : 16;
    p.gainB = mode == 0 || bits != 8 ? 1500 : 23;
    // Each group of three adds up to 1024, for example 1400 - 200 - 176.
    const int32_t m[9] = {1400, -200, -176, -150, 1350, -176, -60, -300, 1384};
    std::memcpy(p.colorMatrix, m, sizeof m);
    p.lutR = p.lutG = p.lutB = bits == 8 ? static_cast<void*>(lut8.data()) : static_cast<void*>(lut16.data());
    p.blackLevelCut = bits == 12 && mode == 2 ? 3 : 0;
    KIV_ImageDesc desc{w, h, w, bits, 0};
    uint32_t r = 0;
    EXPECT_EQ(KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), work.data(), &p, &r), 1) << r;
    // Mode 2 leaves its smoothed copy in the work area, each band writing
    // its own rows.
    if (mode == 2) dst.insert(dst.end(), work.begin(), work.end());
    return dst;
}

// Stream writers and readers on a frame large enough that the packed loader
// gives every slot a band of its own.
Bytes Streams(const std::string& dir) {
    using kiv::test::Wide;
    Bytes out;
    // Each line has 10 bytes beyond its 6180 bytes of pixels, so the stride differs from the
    // width. The noise fills 6190 / 2 = 3095 samples a line, the extra ones included, and stays
    // within 12 bits.
    KIV_ImageDesc rgb48{1030, 517, 1030 * 6 + 10, 48, 1};
    const auto colour = Noise<uint16_t>(rgb48.lineBytes / 2 * size_t{rgb48.height}, 4095, 3);
    const std::string packed = dir + "/p.mraw", plain = dir + "/g.mraw";
    uint32_t r = 0;
    KIV_MRAWHandle h{};
    EXPECT_EQ(KIV_MRAW16FileSaveOpenWithW(&h, Wide(packed).c_str(), &rgb48, 2, 0, 2, &r), 1) << r;
    for (int f = 0; f < 2; ++f) EXPECT_EQ(KIV_MRAW16FileSaveWith(&h, colour.data(), &r), 1) << r;
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1) << r;
    AppendFile(out, packed);
    std::vector<uint16_t> back(colour.size());
    EXPECT_EQ(KIV_MRAWFileLoadOpenW(Wide(packed).c_str(), &rgb48, &h, 2, &r), 1) << r;
    // Index 1 is the second frame, so the loader also has to find the right offset past the first.
    EXPECT_EQ(KIV_MRAWFileLoad(&h, back.data(), 1, &r), 1) << r;
    EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1) << r;
    Append(out, back);

    // 8-bit grey through the load enhancement, and colour through BMP,
    // TIFF and AVI with the byte exchange.
    KIV_ImageDesc grey{700, 450, 700, 8, 0};
    const auto g = Noise<uint8_t>(size_t{700} * 450, 255, 4);
    EXPECT_EQ(KIV_MRAWFileSaveOpenWithW(&h, Wide(plain).c_str(), &grey, 0, &r), 1) << r;
    EXPECT_EQ(KIV_MRAWFileSaveWith(&h, g.data(), &r), 1) << r;
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1) << r;
    const KIV_LoadParam enhance{23, 0, 8, 1, 0};
    std::vector<uint8_t> enhanced(g.size());
    EXPECT_EQ(KIV_RAWFileLoad2W(Wide(plain).c_str(), &grey, 0, enhanced.data(), &enhance, &r), 1) << r;
    Append(out, enhanced);

    KIV_ImageDesc rgb{640, 480, 640 * 3, 24, 2};
    const auto c8 = Noise<uint8_t>(size_t{640} * 480 * 3, 255, 6);
    EXPECT_EQ(KIV_BMPFileSaveW(Wide(dir + "/a.bmp").c_str(), &rgb, c8.data(), &r), 1) << r;
    AppendFile(out, dir + "/a.bmp");
    KIV_ImageDesc bgr = rgb;
    bgr.colorOrder = 1;
    EXPECT_EQ(KIV_MTIFFFileSaveOpenW(Wide(dir + "/a.tif").c_str(), &bgr, 0, &r), 1) << r;
    EXPECT_EQ(KIV_MTIFFFileSave(c8.data(), nullptr, &r), 1) << r;
    EXPECT_EQ(KIV_MTIFFFileSaveClose(&r), 1) << r;
    AppendFile(out, dir + "/a.tif");
    uint32_t written = 0;
    EXPECT_EQ(KIV_AVIFileSaveOpenW(Wide(dir + "/a.avi").c_str(), &rgb, 25, nullptr, &r), 1) << r;
    EXPECT_EQ(KIV_AVIFileSave(0, c8.data(), &written, &r), 1) << r;
    KIV_AVIFileSaveClose();
    AppendFile(out, dir + "/a.avi");
    return out;
}

TEST(ParallelRows, ExportsGiveTheSameBytesHoweverTheirLoopsAreSplit) {
    kiv::test::EnsureInit();
    struct Case {
        std::string name;
        std::function<Bytes(const std::string&)> run;
    };
    std::vector<Case> cases;
    for (uint16_t bits : {8, 12})
        for (uint32_t mode : {0u, 1u, 2u})
            for (const auto& size : {std::pair<uint32_t, uint32_t>{202, 158}, {66, 70}}) {
                const uint32_t w = size.first, h = size.second;
                // RGGB and GRBG: 2 and 3 at 8 bits, 10 and 17 at 12.
                for (uint32_t sensor : bits == 8 ? std::vector<uint32_t>{2, 3} : std::vector<uint32_t>{10, 17})
                    cases.push_back({"bayer " + std::to_string(bits) + " mode " + std::to_string(mode) + " sensor " +
                                         std::to_string(sensor) + " " + std::to_string(w) + "x" + std::to_string(h),
                                     [=](const std::string&) { return Bayer(bits, mode, sensor, w, h); }});
            }
    cases.push_back({"streams", Streams});
    for (const Case& c : cases) {
        kiv::test::TempDir whole, split;
        const Bytes reference = c.run(whole.path());
        ASSERT_FALSE(reference.empty()) << c.name;
        for (int64_t rows : {1, 3, 17}) {
            const ForcedPieces forced(rows);
            EXPECT_TRUE(c.run(split.path()) == reference) << c.name << ", ranges of " << rows << " rows";
        }
        // Fewer threads than the pool has, in lanes, with the normal sizing
        // and with small ranges (on one thread, the ranges last to first).
        for (const auto& [cap, rows] : {std::pair<uint32_t, int64_t>{1, 0}, {1, 3}, {2, 0}, {3, 5}}) {
            uint32_t r = 0;
            ASSERT_EQ(KIV_SetMaxThreads(cap, &r), 1);
            const ForcedPieces forced(rows);
            EXPECT_TRUE(c.run(split.path()) == reference) << c.name << ", " << cap << " threads";
        }
        uint32_t r = 0;
        ASSERT_EQ(KIV_SetMaxThreads(0, &r), 1);
    }
}

// Every tier runs the same banded conversions as the scalar kernels: white
// balance, smoothing, stages, bilinear interpolation, black-level cut,
// matrix, curves and edge enhancement, with the mosaic and the work area
// they leave.
TEST(ParallelRows, BayerConversionsGiveTheSameBytesAtEveryTier) {
    kiv::test::EnsureInit();
    for (uint16_t bits : {8, 10, 12}) {
        for (uint32_t mode : {0u, 1u, 2u}) {
            // RGGB and GBRG: 2 and 7 at 8 bits, 2 and 43 at 10, 10 and 9 at 12.
            const std::vector<uint32_t> sensors =
                bits == 8 ? std::vector<uint32_t>{2, 7} : bits == 10 ? std::vector<uint32_t>{2, 43} : std::vector<uint32_t>{10, 9};
            for (uint32_t sensor : sensors) {
                if (bits == 10 && sensor == 43 && mode != 2) continue;  // only mode 2 takes it at 10 bits
                Bytes reference;
                for (const os::FeatureTier& tier : kiv::test::FeatureTiers()) {
                    const kiv::test::ScopedFeatureMask mask(tier.mask);
                    const Bytes got = Bayer(bits, mode, sensor, 130, 70);
                    if (reference.empty()) reference = got;
                    EXPECT_TRUE(got == reference) << bits << " bits, mode " << mode << ", sensor " << sensor << ", tier "
                                                  << tier.name;
                }
            }
        }
    }
}

// Bands are a multiple of the rows asked for, and so many that every round
// of the slots is full; forced piece rows set the band, rounded up.
TEST(ParallelRows, BandRowsFillWholeRoundsOfTheSlots) {
    struct Case {
        int64_t rows;
        size_t slots;
        int64_t multiple, want;
    };
    const Case cases[] = {{1080, 15, 2, 24}, {1080, 15, 1, 24}, {1080, 1, 1, 32}, {100, 4, 2, 26},
                          {4, 15, 2, 8},     {1080, 16, 2, 24}};
    for (const Case& c : cases) {
        const int64_t got = BandRows(c.rows, c.slots, c.multiple);
        EXPECT_EQ(got, c.want) << c.rows << " rows, " << c.slots << " slots";
        EXPECT_EQ(got % c.multiple, 0);
    }
    const ForcedPieces forced(3);
    EXPECT_EQ(BandRows(1080, 15, 2), 4);
    EXPECT_EQ(BandRows(1080, 15, 1), 3);
}

// A loop inside a piece of another runs whole on the piece's thread.
TEST(ParallelRows, LoopInsideAPieceRunsOnItsThread) {
    const ForcedPieces forced(1);
    std::atomic<int> foreign{0}, rows{0};
    ParallelRows(0, 8, 1, [&](int64_t first, int64_t last) {
        const auto self = std::this_thread::get_id();
        for (int64_t i = first; i < last; ++i) {
            ParallelRows(0, 16, 1, [&](int64_t a, int64_t b) {
                if (std::this_thread::get_id() != self) ++foreign;
                rows += static_cast<int>(b - a);
            });
        }
    });
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_EQ(rows.load(), 8 * 16);
}

// Slot blocks are aligned and apart, and a block given back is taken again
// by the next loop.
TEST(ParallelRows, SlotBuffersGiveEachSlotAnAlignedBlock) {
    const uint8_t* block = nullptr;
    {
        const SlotBuffers once(1000, false);
        ASSERT_TRUE(once.ok());
        block = once.at(0);
    }
    const SlotBuffers first(1000, false);
    EXPECT_EQ(first.at(0), block);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.slots(), ParallelSlots());
    for (size_t i = 0; i < first.slots(); ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first.at(i)) % 64, 0u);
        if (i > 0) {
            EXPECT_GE(first.at(i) - first.at(i - 1), 1000);
        }
    }
}

}  // namespace
}  // namespace kiv::common
