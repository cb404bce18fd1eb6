// Many threads mixing every export at once for a bounded time. Each piece
// of work is done first on one thread to give its reference bytes; under
// load every repetition must give the same files and images, every call
// must succeed (a 9 only where a call really held the lock past 5000 ms),
// and the whole run must finish (a watchdog aborts on a deadlock).
//
// The global MRAW, multi-page TIFF and AVI writers are each driven by one
// thread only, as they are process-wide sequences by design; everything
// else runs on every thread, in a different order on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "support/tavrix2_builder.h"
#include "support/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kiv::test::Wide;
using Clock = std::chrono::steady_clock;

// What the threads saw, shared by all of them.
struct Tally {
    std::atomic<uint64_t> calls{0};
    std::atomic<uint64_t> busy{0};
    std::atomic<int64_t> longestJobMs{0};
    std::mutex mutex;
    std::vector<std::string> failures;

    void Fail(const std::string& what) {
        std::lock_guard<std::mutex> hold(mutex);
        if (failures.size() < 50) failures.push_back(what);
    }
};
Tally* g_tally = nullptr;

// Checks one export's outcome: return value 1 and result 1.
void Check(const char* what, long long ret, uint32_t result) {
    g_tally->calls.fetch_add(1, std::memory_order_relaxed);
    if (result == KIV_RESULT_BUSY) g_tally->busy.fetch_add(1, std::memory_order_relaxed);
    if (ret != 1 || result != KIV_RESULT_SUCCEEDED)
        g_tally->Fail(std::string(what) + " returned " + std::to_string(ret) + " with result " + std::to_string(result));
}
#define KIV_CHECK(call)                 \
    do {                                \
        uint32_t r_ = 0;                \
        const long long ret_ = (call);  \
        Check(#call, ret_, r_);         \
    } while (0)
// The calls below pass &r_ as their result location.

Bytes Noise(size_t n, uint32_t seed, uint32_t mask = 0xFF) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() & mask);
    return v;
}
std::vector<uint16_t> Noise16(size_t n, uint32_t seed, uint32_t mask) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> v(n);
    for (auto& s : v) s = static_cast<uint16_t>(rng() & mask);
    return v;
}

void Append(Bytes& out, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + bytes);
}
// Appends the file and removes it.
void Take(Bytes& out, const std::string& path) {
    const Bytes b = kiv::test::ReadFileBytes(path);
    if (b.empty()) g_tally->Fail("missing or empty file " + path);
    out.insert(out.end(), b.begin(), b.end());
    std::remove(path.c_str());
}

// The inputs every piece of work reads, built once and never written.
struct Inputs {
    // Colour and monochrome frames with padded lines.
    KIV_ImageDesc bgr{53, 31, 53 * 3 + 5, 24, 1};
    KIV_ImageDesc rgb{53, 31, 53 * 3 + 5, 24, 2};
    KIV_ImageDesc mono{301, 220, 304, 8, 0};
    KIV_ImageDesc monoTight{301, 220, 301, 8, 0};  // the enhancement takes rows of exactly width samples
    KIV_ImageDesc mono12{97, 41, 2 * 97 + 6, 12, 0};
    KIV_ImageDesc mono10{97, 41, 2 * 97, 10, 0};
    KIV_ImageDesc rgb48{29, 17, 29 * 6 + 4, 48, 1};
    Bytes colour = Noise(size_t{53 * 3 + 5} * 31, 1);
    Bytes grey = Noise(size_t{304} * 220, 2);
    std::vector<uint16_t> grey12 = Noise16(size_t{97 + 3} * 41, 3, 0x1FFF);  // some samples above 12 bits
    std::vector<uint16_t> grey10 = Noise16(size_t{97} * 41, 4, 0x3FF);
    std::vector<uint16_t> colour48 = Noise16(size_t{29 * 3 + 2} * 17, 5, 0xFFFF);

    // Files the readers read.
    std::string packed12;  // MRAW of 5 frames of mono12, depth code 2
    std::string plain8;    // MRAW of 4 frames of mono, depth code 0
    std::string series;    // a Tavrix2 series, fil0000 to fil0002 (two heads) and one-head fil0010
    std::string oneHead;

    // Bayer mosaics: 8, 10 and 12 bits.
    static constexpr uint32_t kBw = 320, kBh = 224;  // above the parallel threshold
    Bytes mosaic8 = Noise(size_t{kBw} * kBh, 6);
    std::vector<uint16_t> mosaic10 = Noise16(size_t{kBw} * kBh, 7, 0x7FF);  // samples above the depth too
    std::vector<uint16_t> mosaic12 = Noise16(size_t{kBw} * kBh, 8, 0xFFF);
    Bytes lut8;
    std::vector<uint16_t> lut10, lut12;

    explicit Inputs(const kiv::test::TempDir& dir) {
        lut8.resize(256);
        for (int i = 0; i < 256; ++i) lut8[i] = static_cast<uint8_t>(255 - i);
        lut10.resize(1024);
        for (int i = 0; i < 1024; ++i) lut10[i] = static_cast<uint16_t>((i * 3) / 4);
        lut12.resize(4096);
        for (int i = 0; i < 4096; ++i) lut12[i] = static_cast<uint16_t>(4095 - i / 2);

        uint32_t r = 0;
        KIV_MRAWHandle h{};
        packed12 = dir.File("packed12.mraw");
        EXPECT_EQ(KIV_MRAW16FileSaveOpenWithW(&h, Wide(packed12).c_str(), &mono12, 2, 1, 0, &r), 1) << r;
        for (int f = 0; f < 5; ++f) {
            const auto frame = Noise16(size_t{97 + 3} * 41, 100 + f, 0xFFF);
            EXPECT_EQ(KIV_MRAW16FileSaveWith(&h, frame.data(), &r), 1) << r;
        }
        EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1);
        plain8 = dir.File("plain8.mraw");
        EXPECT_EQ(KIV_MRAWFileSaveOpenWithW(&h, Wide(plain8).c_str(), &mono, 0, &r), 1) << r;
        for (int f = 0; f < 4; ++f) {
            const Bytes frame = Noise(size_t{304} * 220, 200 + f);
            EXPECT_EQ(KIV_MRAWFileSaveWith(&h, frame.data(), &r), 1) << r;
        }
        EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1);

        // Two heads of 64 x 32 side by side: a colour head and a monochrome
        // one, with defects in both; and a single colour head.
        using kiv::test::Tavrix2File;
        kiv::test::WriteSeries(dir.path(), {0, 1, 2},
                               Tavrix2File()
                                   .Geometry(128, 32)
                                   .Heads(3, 1, 1, 1, 0)
                                   .Gains(1, 300, 256, 200)
                                   .Gains(2, 256, 256, 256)
                                   .LastFileIndex(1)
                                   .Defects(1, {{5, 5}, {6, 5}, {10, 20}, {63, 31}})
                                   .Defects(2, {{3, 3}, {40, 12}}));
        series = kiv::test::Tavrix2Name(dir.path(), 2);
        oneHead = kiv::test::Tavrix2Name(dir.path(), 10);
        Tavrix2File()
            .Geometry(64, 32)
            .Heads(1, 1, 1)
            .Gains(1, 280, 256, 310)
            .SeriesFlag(1)
            .Defects(1, {{1, 1}, {20, 7}, {21, 7}})
            .Write(oneHead);
    }
};

KIV_BayerParam BayerParam(uint32_t mode, uint32_t sensor, const void* lut) {
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensor;
    p.lutR = p.lutG = p.lutB = lut;
    p.sharpness = 3;  // the luma plane is in use
    p.gainR = 300, p.gainG = 256, p.gainB = 220;
    // All positive: the 8-bit and 10-bit mode-0 calls prepare the signs
    // in the caller's record and restore them.
    const int32_t m[9] = {1400, 200, 200, 200, 1400, 200, 200, 200, 1400};
    std::memcpy(p.colorMatrix, m, sizeof m);
    return p;
}

// One piece of work: writes under dir (a folder of the running thread),
// returns every output byte.
using Work = std::function<Bytes(const std::string& dir)>;
struct Job {
    std::string name;
    Work work;
    int owner;  // -1: any thread; otherwise the only thread that runs it
};

std::vector<Job> MakeJobs(const Inputs& in) {
    std::vector<Job> jobs;
    auto add = [&](std::string name, Work w, int owner = -1) { jobs.push_back({std::move(name), std::move(w), owner}); };

    add("raw", [&in](const std::string& dir) {
        Bytes out;
        const std::string a = dir + "/a.raw", b = dir + "/b.raw";
        KIV_CHECK(KIV_RAWFileSaveW(Wide(a).c_str(), &in.bgr, in.colour.data(), &r_));
        KIV_CHECK(KIV_RAWFileSaveA(kiv::test::Narrow(b).c_str(), &in.mono, in.grey.data(), &r_));
        Take(out, a);
        Take(out, b);
        return out;
    });
    add("raw16", [&in](const std::string& dir) {
        Bytes out;
        const std::string a = dir + "/a.raw16", b = dir + "/b.raw16";
        KIV_CHECK(KIV_RAW16FileSaveW(Wide(a).c_str(), &in.mono12, in.grey12.data(), 0, &r_));
        KIV_CHECK(KIV_RAW16FileSaveW(Wide(b).c_str(), &in.rgb48, in.colour48.data(), 1, &r_));
        Take(out, a);
        Take(out, b);
        return out;
    });
    add("bmp", [&in](const std::string& dir) {
        Bytes out;
        const std::string a = dir + "/a.bmp", b = dir + "/b.bmp";
        KIV_CHECK(KIV_BMPFileSaveW(Wide(a).c_str(), &in.rgb, in.colour.data(), &r_));
        KIV_CHECK(KIV_BMPFileSaveW(Wide(b).c_str(), &in.mono, in.grey.data(), &r_));
        Take(out, a);
        Take(out, b);
        return out;
    });

    // Caller-held MRAW writers of both families, mapped (frame limit) and
    // through the file pointer.
    add("mraw-with", [&in](const std::string& dir) {
        Bytes out;
        const std::string a = dir + "/a.mraw", b = dir + "/b.mraw";
        KIV_MRAWHandle ha{}, hb{};
        KIV_CHECK(KIV_MRAWFileSaveOpenWithW(&ha, Wide(a).c_str(), &in.bgr, 3, &r_));
        KIV_CHECK(KIV_MRAWFileSaveOpenWithW(&hb, Wide(b).c_str(), &in.mono, 0, &r_));
        for (int f = 0; f < 3; ++f) {
            KIV_CHECK(KIV_MRAWFileSaveWith(&ha, in.colour.data(), &r_));
            KIV_CHECK(KIV_MRAWFileSaveWith(&hb, in.grey.data() + f, &r_));
        }
        KIV_CHECK(KIV_MRAWFileSaveCloseWith(&ha, &r_));
        KIV_CHECK(KIV_MRAWFileSaveCloseWith(&hb, &r_));
        Take(out, a);
        Take(out, b);
        return out;
    });
    add("mraw16-with", [&in](const std::string& dir) {
        Bytes out;
        const std::string a = dir + "/a.mraw", b = dir + "/b.mraw", c = dir + "/c.mraw";
        KIV_MRAWHandle ha{}, hb{}, hc{};
        KIV_CHECK(KIV_MRAW16FileSaveOpenWithW(&ha, Wide(a).c_str(), &in.mono10, 1, 1, 0, &r_));
        KIV_CHECK(KIV_MRAW16FileSaveOpenWithA(&hb, kiv::test::Narrow(b).c_str(), &in.mono12, 2, 0, 4, &r_));
        KIV_CHECK(KIV_MRAW16FileSaveOpenWithW(&hc, Wide(c).c_str(), &in.rgb48, 3, 0, 2, &r_));
        for (int f = 0; f < 4; ++f) {
            KIV_CHECK(KIV_MRAW16FileSaveWith(&ha, in.grey10.data(), &r_));
            KIV_CHECK(KIV_MRAW16FileSaveWith(&hb, in.grey12.data(), &r_));
            if (f < 2) KIV_CHECK(KIV_MRAW16FileSaveWith(&hc, in.colour48.data(), &r_));
        }
        KIV_CHECK(KIV_MRAWFileSaveCloseWith(&ha, &r_));
        KIV_CHECK(KIV_MRAWFileSaveCloseWith(&hb, &r_));
        KIV_CHECK(KIV_MRAWFileSaveCloseWith(&hc, &r_));
        Take(out, a);
        Take(out, b);
        Take(out, c);
        return out;
    });

    // The process-wide writers, one thread each.
    add(
        "mraw-global",
        [&in](const std::string& dir) {
            Bytes out;
            const std::string a = dir + "/g.mraw", b = dir + "/g16.mraw";
            KIV_CHECK(KIV_MRAWFileSaveOpenW(Wide(a).c_str(), &in.bgr, 2, &r_));
            for (int f = 0; f < 2; ++f) KIV_CHECK(KIV_MRAWFileSave(in.colour.data(), &r_));
            KIV_CHECK(KIV_MRAWFileSaveClose(&r_));
            KIV_CHECK(KIV_MRAW16FileSaveOpenW(Wide(b).c_str(), &in.mono12, 1, 0, 0, &r_));
            for (int f = 0; f < 3; ++f) KIV_CHECK(KIV_MRAW16FileSave(in.grey12.data(), &r_));
            KIV_CHECK(KIV_MRAWFileSaveClose(&r_));
            Take(out, a);
            Take(out, b);
            return out;
        },
        0);
    add(
        "tiff",
        [&in](const std::string& dir) {
            Bytes out;
            const std::string a = dir + "/a.tif", b = dir + "/b.tif";
            uint32_t pageBytes = 0;
            KIV_CHECK(KIV_MTIFFFileSaveOpenW(Wide(a).c_str(), &in.mono, 1, &r_));
            for (int f = 0; f < 3; ++f) KIV_CHECK(KIV_MTIFFFileSave(in.grey.data() + f, &pageBytes, &r_));
            KIV_CHECK(KIV_MTIFFFileSaveClose(&r_));
            KIV_CHECK(KIV_MTIFF16FileSaveOpenW(Wide(b).c_str(), &in.mono12, 2, 0, 0, &r_));
            for (int f = 0; f < 3; ++f) KIV_CHECK(KIV_MTIFF16FileSave(in.grey12.data(), nullptr, &r_));
            KIV_CHECK(KIV_MTIFFFileSaveClose(&r_));
            Take(out, a);
            Take(out, b);
            return out;
        },
        1);
    add(
        "avi",
        [&in](const std::string& dir) {
            Bytes out;
            const std::string a = dir + "/a.avi";
            uint32_t written = 0;
            KIV_CHECK(KIV_AVIFileSaveOpenW(Wide(a).c_str(), &in.rgb, 25, nullptr, &r_));
            for (uint32_t f = 0; f < 3; ++f) KIV_CHECK(KIV_AVIFileSave(f, in.colour.data(), &written, &r_));
            KIV_AVIFileSaveClose();
            Take(out, a);
            return out;
        },
        2);

    // Readers of shared files, each with its own handle.
    add("mraw-read", [&in](const std::string&) {
        Bytes out;
        KIV_MRAWHandle h{};
        KIV_CHECK(KIV_MRAWFileLoadOpenW(Wide(in.packed12).c_str(), &in.mono12, &h, 2, &r_));
        std::vector<uint16_t> frame(in.mono12.lineBytes / 2 * in.mono12.height);
        for (int32_t f : {4, 0, 2, 2}) {
            KIV_CHECK(KIV_MRAWFileLoad(&h, frame.data(), f, &r_));
            Append(out, frame.data(), frame.size() * 2);
        }
        KIV_CHECK(KIV_MRAWFileLoadClose(&h, &r_));
        const KIV_LoadParam enhance{23, 0, 8, 1, 0};
        KIV_CHECK(KIV_MRAWFileLoadOpen2W(Wide(in.plain8).c_str(), &in.monoTight, &h, 0, &enhance, &r_));
        Bytes grey(size_t{in.monoTight.lineBytes} * in.monoTight.height);
        for (int32_t f : {3, 1}) {
            KIV_CHECK(KIV_MRAWFileLoad(&h, grey.data(), f, &r_));
            Append(out, grey.data(), grey.size());
        }
        KIV_CHECK(KIV_MRAWFileLoadClose(&h, &r_));
        return out;
    });
    add("raw-read", [&in](const std::string&) {
        Bytes out;
        std::vector<uint16_t> frame(in.mono12.lineBytes / 2 * in.mono12.height);
        KIV_CHECK(KIV_RAWFileLoadW(Wide(in.packed12).c_str(), &in.mono12, 2, frame.data(), &r_));
        Append(out, frame.data(), frame.size() * 2);
        const KIV_LoadParam enhance{23, 0, 8, 1, 0};
        Bytes grey(size_t{in.monoTight.lineBytes} * in.monoTight.height);
        KIV_CHECK(KIV_RAWFileLoad2W(Wide(in.plain8).c_str(), &in.monoTight, 0, grey.data(), &enhance, &r_));
        Append(out, grey.data(), grey.size());
        return out;
    });

    // The Bayer conversion at every depth and mode, with and without a work
    // area. Modes 1 and 2 white-balance the mosaic in place, so each run
    // converts a copy.
    for (uint16_t bits : {8, 10, 12})
        for (uint32_t mode : {0u, 1u, 2u})
            for (bool withWork : {false, true}) {
                const std::string name = "bayer" + std::to_string(bits) + "-mode" + std::to_string(mode) +
                                         (withWork ? "-work" : "-locked");
                add(name, [&in, bits, mode, withWork](const std::string&) {
                    const uint32_t w = Inputs::kBw, h = Inputs::kBh;
                    const size_t sample = bits == 8 ? 1 : 2;
                    Bytes src(size_t{w} * h * sample), dst(size_t{w} * h * 3 * sample), work;
                    const void* lut = in.lut8.data();
                    uint32_t sensor = 2;  // RGGB
                    if (bits == 8) {
                        std::memcpy(src.data(), in.mosaic8.data(), src.size());
                    } else if (bits == 10) {
                        std::memcpy(src.data(), in.mosaic10.data(), src.size());
                        lut = in.lut10.data();
                    } else {
                        std::memcpy(src.data(), in.mosaic12.data(), src.size());
                        lut = in.lut12.data();
                        sensor = 10;  // RGGB in the 12-bit table
                    }
                    if (withWork) work.resize(size_t{w} * h * sample);
                    KIV_ImageDesc desc{w, h, w, bits, 0};
                    KIV_BayerParam p = BayerParam(mode, sensor, lut);
                    const KIV_BayerParam before = p;
                    KIV_CHECK(KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), withWork ? work.data() : nullptr,
                                                   &p, &r_));
                    if (std::memcmp(&p, &before, sizeof p) != 0) g_tally->Fail("the Bayer record was not restored");
                    return dst;
                });
            }

    // Tavrix2: header reads of a series and of one file, defect revision
    // and conversion of both recordings.
    add("tavrix2", [&in](const std::string&) {
        Bytes out;
        for (const std::string* path : {&in.series, &in.oneHead}) {
            KIV_Tavrix2Header header{};
            KIV_Tavrix2Info info{};
            info.header = &header;
            KIV_CHECK(KIV_Tavrix2FileGetHeaderW(Wide(*path).c_str(), &info, &r_));
            Append(out, &header, sizeof header);
            Append(out, &info.desc, sizeof info.desc);
            Append(out, &info.twoHeads, sizeof info.twoHeads);
            const uint32_t w = info.desc.width, h = info.desc.height;
            if (w == 0 || h == 0) continue;
            for (uint32_t flip : {0u, 1u}) {
                Bytes frame = Noise(size_t{w} * h, 300 + flip);
                KIV_Fil_TRX2_PixelDefRevision(frame.data(), flip, &info);
                Append(out, frame.data(), frame.size());
                for (uint32_t mode : {0u, 1u, 2u}) {
                    Bytes src = frame, dst(size_t{w} * h * 3);
                    KIV_BayerParam p = BayerParam(mode, 2, nullptr);
                    p.sharpness = mode + 1;
                    KIV_CHECK(KIV_Fil_TRX2_BayerConvert(src.data(), dst.data(), flip, &info, &p, &r_));
                    Append(out, dst.data(), dst.size());
                }
            }
        }
        return out;
    });
    return jobs;
}

// Aborts the process when the threads do not finish in time: a deadlock
// cannot be failed any other way.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> hold(mutex_);
              if (!done_cv_.wait_for(hold, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "stress threads still running after %lld s: deadlock\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

TEST(ReliabilityStress, ManyThreadsMixingEveryExportMatchOneThread) {
    kiv::test::EnsureInit();
    kiv::test::TempDir dir;
    Tally tally;
    g_tally = &tally;
    const Inputs in(dir);
    const std::vector<Job> jobs = MakeJobs(in);

    // The references, on this thread alone.
    std::vector<Bytes> reference;
    const std::string refDir = dir.File("reference");
    std::filesystem::create_directories(refDir);
    for (const Job& job : jobs) {
        reference.push_back(job.work(refDir));
        EXPECT_FALSE(reference.back().empty()) << job.name;
    }
    ASSERT_TRUE(tally.failures.empty()) << tally.failures.front();

    constexpr int kThreads = 10;
    constexpr int kMaxPasses = 20;
    const auto budget = std::chrono::milliseconds(3000);
    std::atomic<uint64_t> runs{0}, mismatches{0};
    std::vector<std::string> firstMismatch(kThreads);
    {
        Watchdog watchdog(std::chrono::seconds(300));
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Appended, not "t" + std::string: GCC 12 at -O3 takes that
                // for an overlapping copy (-Wrestrict).
                std::string name = "t";
                name += std::to_string(t);
                const std::string mine = dir.File(name);
                std::filesystem::create_directories(mine);
                // This thread's share in its own order: a shuffled list of
                // the shared jobs and the writers it owns.
                std::vector<size_t> order;
                for (size_t j = 0; j < jobs.size(); ++j)
                    if (jobs[j].owner < 0 || jobs[j].owner == t) order.push_back(j);
                std::mt19937 rng(static_cast<uint32_t>(t) + 1);
                for (int pass = 0; pass < kMaxPasses && (pass == 0 || Clock::now() - start < budget); ++pass) {
                    std::shuffle(order.begin(), order.end(), rng);
                    for (size_t j : order) {
                        const auto t0 = Clock::now();
                        const Bytes got = jobs[j].work(mine);
                        const int64_t ms =
                            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
                        int64_t seen = tally.longestJobMs.load();
                        while (ms > seen && !tally.longestJobMs.compare_exchange_weak(seen, ms)) {
                        }
                        runs.fetch_add(1);
                        if (got != reference[j]) {
                            mismatches.fetch_add(1);
                            if (firstMismatch[t].empty()) firstMismatch[t] = jobs[j].name;
                        }
                    }
                }
            });
        }
        for (auto& th : threads) th.join();
    }
    g_tally = nullptr;

    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(firstMismatch[t].empty()) << "thread " << t << ": " << firstMismatch[t];
    EXPECT_EQ(mismatches.load(), 0u);
    for (const std::string& f : tally.failures) ADD_FAILURE() << f;
    // A time-out is only right where some call held the lock for longer.
    if (tally.busy.load() > 0) {
        EXPECT_GT(tally.longestJobMs.load(), 5000) << tally.busy.load() << " time-outs";
    }
    EXPECT_GE(runs.load(), jobs.size());
    std::printf("%llu jobs, %llu calls, longest job %lld ms\n", static_cast<unsigned long long>(runs.load()),
                static_cast<unsigned long long>(tally.calls.load()),
                static_cast<long long>(tally.longestJobMs.load()));
}

}  // namespace
