// The sides of the all-thread Bayer comparisons one by one, so that each
// runs in a process of its own (a driver, or --benchmark_filter picking one
// side): the three modes through the export and OpenCV's counterparts on
// the same 1920 x 1080 mosaics, at one thread and at every thread, with the
// best and the median call. And the CPU time the process spends in the
// 300 ms after its last call, while the pool's threads go to sleep.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "support/threads.h"

#ifdef KIV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr double kPixels = double(kWidth) * kHeight;

void Init() {
    static const bool once = [] {
        uint32_t result = 0;
        KIV_Init(&result);
        return true;
    }();
    (void)once;
}

// An RGGB mosaic of smooth shading, hard edges and noise.
template <class T>
std::vector<T> Mosaic(int bits) {
    const int max = (1 << bits) - 1;
    std::mt19937 rng(11);
    std::vector<T> m(size_t{kWidth} * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool shape = ((x / 97) + (y / 61)) % 3 == 0;
            const int shade = static_cast<int>((x + y) * uint64_t(max) / (kWidth + kHeight));
            const int v = (shape ? max - shade : shade) + static_cast<int>(rng() % 9) - 4;
            m[size_t{y} * kWidth + x] = static_cast<T>(std::clamp(v, 0, max));
        }
    return m;
}

// Times every call alone: best and median in million pixels a second.
template <class Call>
void TimeCalls(benchmark::State& state, Call&& call) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        call();
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(seconds.begin(), seconds.end());
    state.counters["best_Mpx/s"] = kPixels / seconds.front() / 1e6;
    state.counters["median_Mpx/s"] = kPixels / seconds[seconds.size() / 2] / 1e6;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPixels));
}

// Sensor codes of an RGGB mosaic that modes 0, 1 and 2 all take.
uint32_t SensorCode(int bits) { return bits == 8 ? 2 : 10; }

template <class T>
void BM_Library(benchmark::State& state, int bits, uint32_t mode) {
    Init();
    kiv::bench::SetThreads(static_cast<int>(state.range(0)));
    std::vector<T> src = Mosaic<T>(bits);
    std::vector<T> dst(src.size() * 3), work(src.size());
    const KIV_ImageDesc desc{kWidth, kHeight, kWidth, static_cast<uint16_t>(bits), 0};
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = SensorCode(bits);
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = mode == 0 ? 1024 : bits == 8 ? 16 : 1024;
    TimeCalls(state, [&] {
        uint32_t result = 0;
        if (!KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), work.data(), &p, &result)) std::abort();
        benchmark::DoNotOptimize(dst.data());
    });
    kiv::bench::SetThreads(0);
}

#ifdef KIV_HAVE_OPENCV
// OpenCV names a pattern by the second row's middle pair: RGGB is its BayerBG.
template <class T>
void BM_OpenCv(benchmark::State& state, int bits, bool edgeAware) {
    kiv::bench::SetThreads(static_cast<int>(state.range(0)));
    std::vector<T> src = Mosaic<T>(bits);
    const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
    cv::Mat in(static_cast<int>(kHeight), static_cast<int>(kWidth), type, src.data());
    cv::Mat out;
    const int code = edgeAware ? cv::COLOR_BayerBG2BGR_EA : cv::COLOR_BayerBG2BGR;
    TimeCalls(state, [&] {
        cv::cvtColor(in, out, code);
        benchmark::DoNotOptimize(out.data);
    });
    kiv::bench::SetThreads(0);
}
#endif

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A burst of all-thread conversions, then 300 ms of nothing: the CPU time
// the process spends in those 300 ms is the pool's threads winding down.
void BM_IdleAfterLastCall(benchmark::State& state) {
    Init();
    std::vector<uint16_t> src = Mosaic<uint16_t>(12);
    std::vector<uint16_t> dst(src.size() * 3);
    const KIV_ImageDesc desc{kWidth, kHeight, kWidth, 12, 0};
    KIV_BayerParam p{};
    p.sensorType = SensorCode(12);
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = 1024;
    double worst = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            uint32_t result = 0;
            if (!KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &p, &result)) std::abort();
        }
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        worst = std::max(worst, ProcessCpuSeconds() - before);
    }
    state.counters["cpu_ms_in_300ms_after"] = worst * 1e3;
}

const bool registered = [] {
    for (int bits : {8, 12}) {
        const std::string b = std::to_string(bits) + "bit";
        for (uint32_t mode : {0u, 1u, 2u}) {
            const std::string name = "Side/kiv_mode" + std::to_string(mode) + "/" + b;
            auto* r = bits == 8 ? benchmark::RegisterBenchmark(name.c_str(), BM_Library<uint8_t>, bits, mode)
                                : benchmark::RegisterBenchmark(name.c_str(), BM_Library<uint16_t>, bits, mode);
            r->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();
        }
#ifdef KIV_HAVE_OPENCV
        for (bool ea : {false, true}) {
            const std::string name = std::string("Side/opencv_") + (ea ? "edge_aware" : "bilinear") + "/" + b;
            auto* r = bits == 8 ? benchmark::RegisterBenchmark(name.c_str(), BM_OpenCv<uint8_t>, bits, ea)
                                : benchmark::RegisterBenchmark(name.c_str(), BM_OpenCv<uint16_t>, bits, ea);
            r->ArgName("threads")->Arg(1)->Arg(0)->UseRealTime();
        }
#endif
    }
    benchmark::RegisterBenchmark("Idle/after_last_call", BM_IdleAfterLastCall)->Iterations(3)->UseRealTime();
    return true;
}();

}  // namespace
