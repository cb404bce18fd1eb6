// Mode 0 against memcpy of the same frame and against OpenCV's bilinear
// Bayer conversion, at one thread and at all threads; and the colour kernels
// against memcpy of the image they work on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "colour/dispatch.h"
#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "kiv.h"
#include "support/compare.h"
#include "support/threads.h"

#ifdef KIV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

void Init() {
    static bool done = [] {
        uint32_t r;
        KIV_Init(&r);
        return true;
    }();
    (void)done;
}

template <class T>
std::vector<T> RandomMosaic(int bits) {
    std::mt19937 rng(7);
    std::vector<T> v(size_t{kW} * kH);
    for (auto& s : v) s = static_cast<T>(rng() & ((1u << bits) - 1));
    return v;
}

KIV_BayerParam Mode0Param(uint32_t sensorType) {
    KIV_BayerParam p{};
    p.sensorType = sensorType;
    p.sharpness = 1;
    p.gainR = 1400;
    p.gainG = 1024;
    p.gainB = 1700;
    return p;  // no matrix: the step OpenCV does not have either
}

template <class T>
void Mode0Against(benchmark::State& state, int bits, uint32_t sensorType, bool opencv, int cvCode) {
    Init();
    kiv::bench::SetThreads(static_cast<int>(state.range(0)));
    auto src = RandomMosaic<T>(bits);
    std::vector<T> dst(size_t{kW} * kH * 3), ref(dst.size());
    KIV_ImageDesc desc{kW, kH, kW, static_cast<uint16_t>(bits), 0};
    KIV_BayerParam p = Mode0Param(sensorType);
    uint32_t result;
    auto subject = [&] {
        KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &p, &result);
        benchmark::DoNotOptimize(dst.data());
    };
    if (!opencv) {
        kiv::bench::CompareThroughput(state, double(kW) * kH, [&] {
            std::memcpy(ref.data(), dst.data(), dst.size() * sizeof(T));
            benchmark::ClobberMemory();
        }, subject, "px");
        return;
    }
#ifdef KIV_HAVE_OPENCV
    const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
    cv::Mat in(kH, kW, type, src.data());
    cv::Mat out(kH, kW, sizeof(T) == 1 ? CV_8UC3 : CV_16UC3, ref.data());
    kiv::bench::CompareThroughput(state, double(kW) * kH, [&] {
        cv::cvtColor(in, out, cvCode);
        benchmark::ClobberMemory();
    }, subject, "px");
#else
    (void)cvCode;
    state.SkipWithError("OpenCV not found at configure time");
#endif
}

#ifdef KIV_HAVE_OPENCV
// OpenCV names a pattern by the second row's middle pair: our RGGB is its
// BayerBG, our GRBG its BayerGB.
constexpr int kCvRggb = cv::COLOR_BayerBG2RGB;
constexpr int kCvGrbg = cv::COLOR_BayerGB2RGB;
#else
constexpr int kCvRggb = 0, kCvGrbg = 0;
#endif

void BM_Mode0_8_RGGB_vs_OpenCV(benchmark::State& s) { Mode0Against<uint8_t>(s, 8, 2, true, kCvRggb); }
void BM_Mode0_8_GRBG_vs_OpenCV(benchmark::State& s) { Mode0Against<uint8_t>(s, 8, 3, true, kCvGrbg); }
void BM_Mode0_12_RGGB_vs_OpenCV(benchmark::State& s) { Mode0Against<uint16_t>(s, 12, 10, true, kCvRggb); }
void BM_Mode0_12_GRBG_vs_OpenCV(benchmark::State& s) { Mode0Against<uint16_t>(s, 12, 17, true, kCvGrbg); }
void BM_Mode0_8_RGGB_vs_memcpy(benchmark::State& s) { Mode0Against<uint8_t>(s, 8, 2, false, 0); }
void BM_Mode0_12_GRBG_vs_memcpy(benchmark::State& s) { Mode0Against<uint16_t>(s, 12, 17, false, 0); }

// Threads 1 and all (0).
BENCHMARK(BM_Mode0_8_RGGB_vs_OpenCV)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Mode0_8_GRBG_vs_OpenCV)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Mode0_12_RGGB_vs_OpenCV)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Mode0_12_GRBG_vs_OpenCV)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Mode0_8_RGGB_vs_memcpy)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Mode0_12_GRBG_vs_memcpy)->Arg(1)->Arg(0)->UseRealTime();

// ---------------------------------------------------------------- kernels

template <class T, class Run>
void KernelAgainstMemcpy(benchmark::State& state, int bits, size_t samplesPerPixel, Run run) {
    Init();
    kiv::bench::SetThreads(static_cast<int>(state.range(0)));
    std::mt19937 rng(3);
    std::vector<T> img(size_t{kW} * kH * samplesPerPixel), copy(img.size());
    for (auto& s : img) s = static_cast<T>(rng() & ((1u << bits) - 1));
    KIV_ImageDesc desc{kW, kH, kW, static_cast<uint16_t>(bits), 0};
    kiv::bench::CompareThroughput(state, double(kW) * kH, [&] {
        std::memcpy(copy.data(), img.data(), img.size() * sizeof(T));
        benchmark::ClobberMemory();
    }, [&] {
        run(desc, img.data());
        benchmark::ClobberMemory();
    }, "px");
}

KIV_BayerParam KernelParam() {
    KIV_BayerParam p{};
    p.gainR = 1300;
    p.gainG = 1024;
    p.gainB = 1600;
    const int32_t m[9] = {1400, -250, -126, -200, 1350, -126, -60, -300, 1384};
    std::memcpy(p.colorMatrix, m, sizeof m);
    p.sharpness = 3;
    return p;
}

std::vector<uint8_t> g_curve8(256);
std::vector<uint16_t> g_curve16(4096);

void BM_WhiteBalance8(benchmark::State& s) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint8_t>(s, 8, 1, [&](const KIV_ImageDesc& d, uint8_t* m) {
        kiv::colour::Dispatch().WhiteBalance8(d, m, p, 0, 10);
    });
}
void BM_WhiteBalance12(benchmark::State& s) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint16_t>(s, 12, 1, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::Dispatch().WhiteBalance12(d, m, p, 0, 10);
    });
}
void BM_ColorMatrix8(benchmark::State& s) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint8_t>(s, 8, 3, [&](const KIV_ImageDesc& d, uint8_t* m) {
        kiv::colour::Dispatch().ColorMatrix8(d, m, p, 10);
    });
}
void BM_ColorMatrix12(benchmark::State& s) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint16_t>(s, 12, 3, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::Dispatch().ColorMatrix12(d, m, p, 10);
    });
}
void BM_Sharpen8(benchmark::State& s) {
    KIV_BayerParam p = KernelParam();
    std::vector<int16_t> luma(size_t{kW} * kH);
    KernelAgainstMemcpy<uint8_t>(s, 8, 3, [&](const KIV_ImageDesc& d, uint8_t* m) {
        kiv::colour::Dispatch().Sharpen8(d, m, p, luma.data());
    });
}
void BM_Sharpen12(benchmark::State& s) {
    KIV_BayerParam p = KernelParam();
    std::vector<int16_t> luma(size_t{kW} * kH);
    KernelAgainstMemcpy<uint16_t>(s, 12, 3, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::Dispatch().Sharpen12(d, m, p, luma.data());
    });
}
void BM_ToneCurve8(benchmark::State& s) {
    KIV_BayerParam p{};
    for (int i = 0; i < 256; ++i) g_curve8[i] = static_cast<uint8_t>(255 - i);
    p.lutR = p.lutG = p.lutB = g_curve8.data();
    KernelAgainstMemcpy<uint8_t>(s, 8, 3, [&](const KIV_ImageDesc& d, uint8_t* m) { kiv::colour::ToneCurve8(d, m, p); });
}
void BM_ToneCurve16(benchmark::State& s) {
    KIV_BayerParam p{};
    for (int i = 0; i < 4096; ++i) g_curve16[i] = static_cast<uint16_t>(4095 - i);
    p.lutR = p.lutG = p.lutB = g_curve16.data();
    KernelAgainstMemcpy<uint16_t>(s, 12, 3, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::ToneCurve16(d, m, p, 12);
    });
}

BENCHMARK(BM_WhiteBalance8)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_WhiteBalance12)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_ColorMatrix8)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_ColorMatrix12)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Sharpen8)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_Sharpen12)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_ToneCurve8)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_ToneCurve16)->Arg(1)->Arg(0)->UseRealTime();

}  // namespace
