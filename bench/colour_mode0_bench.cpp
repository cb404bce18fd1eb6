// Mode 0 against memcpy of the same frame and against OpenCV's bilinear
// Bayer conversion, at one thread and at all threads; and the colour kernels
// against memcpy of the image they work on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "kiv.h"
#include "support/compare.h"

#ifdef KIV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Measures the Bayer conversion and the single colour stages on 1920 x 1080 random frames. Two
// namespace-scope constants register everything during static initialisation; a registered
// callable later builds its buffers, then hands Compare a baseline, a subject and the pixel count.
// The conversion goes through the exported entry into a separate buffer, while the kernels are
// called directly on one image that they rewrite. Buffers and parameters are prepared before
// Compare, which keeps their cost out of both sides.
constexpr uint32_t kW = 1920, kH = 1080;

void Init() {
    // The initialiser of a function-local static runs once per process, so each benchmark can call
    // Init first without repeating KIV_Init.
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
    // For 12 bits the mask is 4095, which leaves the top four bits of a uint16_t clear; bits must
    // not exceed the width of T or the cast drops sample bits.
    for (auto& s : v) s = static_cast<T>(rng() & ((1u << bits) - 1));
    return v;
}

// Value-initialisation leaves mode at 0 and the curve pointers null. A gain of 1024 is 1.0, so red
// is multiplied by about 1.37 and blue by about 1.66 while green is unchanged.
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
void Mode0Against(benchmark::State& state, kiv::bench::Side side, int bits, uint32_t sensorType, bool opencv, int cvCode) {
    Init();
    auto src = RandomMosaic<T>(bits);
    // ref is as large as dst because it is the memcpy target in one comparison and OpenCV's output
    // in the other.
    std::vector<T> dst(size_t{kW} * kH * 3), ref(dst.size());
    KIV_ImageDesc desc{kW, kH, kW, static_cast<uint16_t>(bits), 0};
    KIV_BayerParam p = Mode0Param(sensorType);
    uint32_t result;
    auto subject = [&] {
        KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &p, &result);
        benchmark::DoNotOptimize(dst.data());
    };
    if (!opencv) {
        kiv::bench::Compare(state, side, double(kW) * kH, [&] {
            // The baseline copies the finished image, not the mosaic: 6,220,800 samples, or
            // 12,441,600 bytes for uint16_t. ClobberMemory stops the compiler from dropping the
            // copy as unused.
            std::memcpy(ref.data(), dst.data(), dst.size() * sizeof(T));
            benchmark::ClobberMemory();
        }, subject, "px");
        return;
    }
#ifdef KIV_HAVE_OPENCV
    const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
    cv::Mat in(kH, kW, type, src.data());
    // Both Mats are headers over the vectors and own nothing. Size and type already match, so
    // cvtColor writes into ref instead of allocating an image of its own.
    cv::Mat out(kH, kW, sizeof(T) == 1 ? CV_8UC3 : CV_16UC3, ref.data());
    kiv::bench::Compare(state, side, double(kW) * kH, [&] {
        cv::cvtColor(in, out, cvCode);
        benchmark::ClobberMemory();
    }, subject, "px");
#else
    (void)cvCode;
    (void)side;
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

using kiv::bench::RegisterPair;
using kiv::bench::Side;
using kiv::bench::Threads;

template <class T>
void RegisterMode0(const char* name, int bits, uint32_t sensorType, bool opencv, int cvCode) {
    RegisterPair(name, Threads::OneAndAll, [=](benchmark::State& s, Side side) {
        Mode0Against<T>(s, side, bits, sensorType, opencv, cvCode);
    });
}

// T, bits and sensorType must agree in each call: codes 2 and 3 are 8-bit RGGB and GRBG, 10 and 17
// the 12-bit ones. The memcpy entries pass 0 because that path never uses cvCode.
const bool mode0Registered = [] {
    RegisterMode0<uint8_t>("Mode0_8_RGGB_vs_OpenCV", 8, 2, true, kCvRggb);
    RegisterMode0<uint8_t>("Mode0_8_GRBG_vs_OpenCV", 8, 3, true, kCvGrbg);
    RegisterMode0<uint16_t>("Mode0_12_RGGB_vs_OpenCV", 12, 10, true, kCvRggb);
    RegisterMode0<uint16_t>("Mode0_12_GRBG_vs_OpenCV", 12, 17, true, kCvGrbg);
    RegisterMode0<uint8_t>("Mode0_8_RGGB_vs_memcpy", 8, 2, false, 0);
    RegisterMode0<uint16_t>("Mode0_12_GRBG_vs_memcpy", 12, 17, false, 0);
    return true;
}();

// ---------------------------------------------------------------- kernels

template <class T, class Run>
void KernelAgainstMemcpy(benchmark::State& state, Side side, int bits, size_t samplesPerPixel, Run run) {
    Init();
    std::mt19937 rng(3);
    // samplesPerPixel is 1 for a mosaic and 3 for a colour image, so the copy moves as many bytes
    // as the kernel's image holds: 2,073,600 for an 8-bit mosaic, 12,441,600 for 12-bit colour.
    std::vector<T> img(size_t{kW} * kH * samplesPerPixel), copy(img.size());
    for (auto& s : img) s = static_cast<T>(rng() & ((1u << bits) - 1));
    KIV_ImageDesc desc{kW, kH, kW, static_cast<uint16_t>(bits), 0};
    kiv::bench::Compare(state, side, double(kW) * kH, [&] {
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
    // Each row sums to 1024, for example 1400 - 250 - 126, so equal red, green and blue give three
    // equal results and grey stays grey.
    const int32_t m[9] = {1400, -250, -126, -200, 1350, -126, -60, -300, 1384};
    std::memcpy(p.colorMatrix, m, sizeof m);
    p.sharpness = 3;
    return p;
}

// KIV_BayerParam holds raw pointers to its curves, so the tables must stay alive and keep their
// size while a kernel runs. Each has one entry per sample value, 256 or 4096.
std::vector<uint8_t> g_curve8(256);
std::vector<uint16_t> g_curve16(4096);

void BM_WhiteBalance8(benchmark::State& s, Side side) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint8_t>(s, side, 8, 1, [&](const KIV_ImageDesc& d, uint8_t* m) {
        kiv::colour::Dispatch().WhiteBalance8(d, m, p, 0, 10);
    });
}
void BM_WhiteBalance12(benchmark::State& s, Side side) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint16_t>(s, side, 12, 1, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::Dispatch().WhiteBalance12(d, m, p, 0, 10);
    });
}
void BM_ColorMatrix8(benchmark::State& s, Side side) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint8_t>(s, side, 8, 3, [&](const KIV_ImageDesc& d, uint8_t* m) {
        kiv::colour::Dispatch().ColorMatrix8(d, m, p, 10);
    });
}
void BM_ColorMatrix12(benchmark::State& s, Side side) {
    KIV_BayerParam p = KernelParam();
    KernelAgainstMemcpy<uint16_t>(s, side, 12, 3, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::Dispatch().ColorMatrix12(d, m, p, 10);
    });
}
void BM_Sharpen8(benchmark::State& s, Side side) {
    KIV_BayerParam p = KernelParam();
    // Allocated outside the lambda so that the timed call does not pay for it; one int16_t per
    // pixel.
    std::vector<int16_t> luma(size_t{kW} * kH);
    KernelAgainstMemcpy<uint8_t>(s, side, 8, 3, [&](const KIV_ImageDesc& d, uint8_t* m) {
        kiv::colour::Dispatch().Sharpen8(d, m, p, luma.data());
    });
}
void BM_Sharpen12(benchmark::State& s, Side side) {
    KIV_BayerParam p = KernelParam();
    std::vector<int16_t> luma(size_t{kW} * kH);
    KernelAgainstMemcpy<uint16_t>(s, side, 12, 3, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::Dispatch().Sharpen12(d, m, p, luma.data());
    });
}
void BM_ToneCurve8(benchmark::State& s, Side side) {
    KIV_BayerParam p{};
    // An inverting curve undoes itself: 10 becomes 245 and then 10 again, so repeated in-place
    // calls alternate between two images and do not drift towards a constant.
    for (int i = 0; i < 256; ++i) g_curve8[i] = static_cast<uint8_t>(255 - i);
    p.lutR = p.lutG = p.lutB = g_curve8.data();
    KernelAgainstMemcpy<uint8_t>(s, side, 8, 3, [&](const KIV_ImageDesc& d, uint8_t* m) { kiv::colour::ToneCurve8(d, m, p); });
}
void BM_ToneCurve16(benchmark::State& s, Side side) {
    KIV_BayerParam p{};
    for (int i = 0; i < 4096; ++i) g_curve16[i] = static_cast<uint16_t>(4095 - i);
    p.lutR = p.lutG = p.lutB = g_curve16.data();
    KernelAgainstMemcpy<uint16_t>(s, side, 12, 3, [&](const KIV_ImageDesc& d, uint16_t* m) {
        kiv::colour::ToneCurve16(d, m, p, 12);
    });
}

const bool kernelsRegistered = [] {
    RegisterPair("WhiteBalance8_vs_memcpy", Threads::OneAndAll, BM_WhiteBalance8);
    RegisterPair("WhiteBalance12_vs_memcpy", Threads::OneAndAll, BM_WhiteBalance12);
    RegisterPair("ColorMatrix8_vs_memcpy", Threads::OneAndAll, BM_ColorMatrix8);
    RegisterPair("ColorMatrix12_vs_memcpy", Threads::OneAndAll, BM_ColorMatrix12);
    RegisterPair("Sharpen8_vs_memcpy", Threads::OneAndAll, BM_Sharpen8);
    RegisterPair("Sharpen12_vs_memcpy", Threads::OneAndAll, BM_Sharpen12);
    RegisterPair("ToneCurve8_vs_memcpy", Threads::OneAndAll, BM_ToneCurve8);
    RegisterPair("ToneCurve16_vs_memcpy", Threads::OneAndAll, BM_ToneCurve16);
    return true;
}();

}  // namespace
