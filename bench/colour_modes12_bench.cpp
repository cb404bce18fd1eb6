// Modes 1 and 2 on 1920 x 1080 mosaics (8 and 12 bits, RGGB and GRBG)
// against OpenCV's edge-aware and VNG Bayer conversions of the same mosaic,
// at one thread and at all threads, and mode 1 against mode 0. Gains are 1.0 and the matrix step is off, so every iteration sees
// the same mosaic and the pipelines' own work is what is measured; the
// "gains_gap" comparisons take real white-balance gains (1.37, 1, 1.66)
// instead, restore the mosaic before each call of either side, outside the
// timing, and leave a gap of a millisecond before it, so that each call
// finds the pool as a frame from a camera does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "kiv.h"
#include "support/compare.h"

#ifdef KIV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kiv::bench::Side;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr double kPixels = double(kWidth) * kHeight;

void Init() {
    static const bool once = [] {
        uint32_t result = 0;
        KIV_Init(&result);
        return true;
    }();
    (void)once;
}

// A camera-like scene: smooth shading, hard-edged shapes and sensor noise.
template <class T>
std::vector<T> Scene(int bits) {
    const int max = (1 << bits) - 1;
    std::vector<T> m(size_t{kWidth} * kHeight);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = static_cast<int>((seed >> 16) % 9) - 4;
            const bool shape = ((x / 97) + (y / 61)) % 3 == 0 || (x - 900) * (x - 900) + (y - 500) * (y - 500) < 200 * 200;
            const int shade = static_cast<int>((x + y) * max / (kWidth + kHeight));
            int v = (shape ? max - shade : shade) + noise * (max / 255);
            v = v < 0 ? 0 : (v > max ? max : v);
            m[size_t{y} * kWidth + x] = static_cast<T>(v);
        }
    }
    return m;
}

struct Case {
    int bits;
    uint32_t code;   // accepted by modes 0, 1 and 2 at that depth
    uint32_t phase;  // 0 RGGB, 2 GRBG
    int unit;        // white-balance 1.0 of modes 1 and 2
};

// White balance: 1.0 in the scale of each case, or the gains 1.37, 1, 1.66.
struct Gains {
    bool real = false;
    uint32_t r(const Case& c) const { return real ? Scaled(c, 1.37) : c.unit; }
    uint32_t g(const Case& c) const { return c.unit; }
    uint32_t b(const Case& c) const { return real ? Scaled(c, 1.66) : c.unit; }
    static uint32_t Scaled(const Case& c, double f) { return static_cast<uint32_t>(c.unit * f + 0.5); }
};
// 8 bits: codes 2 (RGGB) and 3 (GRBG), 12 bits: codes 10 (RGGB) and 17 (GRBG).
constexpr Case kCases[] = {{8, 2, 0, 16}, {8, 3, 2, 16}, {12, 10, 0, 1024}, {12, 17, 2, 1024}};

template <class T>
struct Frame {
    std::vector<T> src, dst, work, original;
    KIV_ImageDesc desc;
    explicit Frame(const Case& c)
        : src(Scene<T>(c.bits)), dst(src.size() * 3), work(src.size()), original(src),
          desc{kWidth, kHeight, kWidth, static_cast<uint16_t>(c.bits), 0} {}
    // The mosaic as it was before a white balance changed it in place.
    void Restore() { std::memcpy(src.data(), original.data(), src.size() * sizeof(T)); }
    void Convert(uint32_t mode, const Case& c, bool withWork = true, Gains gains = {}) {
        KIV_BayerParam p{};
        p.mode = mode;
        p.sensorType = c.code;
        p.sharpness = 1;
        p.gainR = mode == 0 ? 1024 : gains.r(c);
        p.gainG = mode == 0 ? 1024 : gains.g(c);
        p.gainB = mode == 0 ? 1024 : gains.b(c);
        uint32_t result = 0;
        if (!KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), withWork ? work.data() : nullptr, &p, &result))
            std::abort();
        benchmark::DoNotOptimize(dst.data());
    }
};

#ifdef KIV_HAVE_OPENCV
template <class T>
void OpenCv(Frame<T>& f, const Case& c, bool vng, cv::Mat& out) {
    const int type = sizeof(T) == 1 ? CV_8UC1 : CV_16UC1;
    cv::Mat in(static_cast<int>(kHeight), static_cast<int>(kWidth), type, f.src.data());
    int code;
    if (vng) code = c.phase == 0 ? cv::COLOR_BayerRGGB2RGB_VNG : cv::COLOR_BayerGRBG2RGB_VNG;
    else code = c.phase == 0 ? cv::COLOR_BayerRGGB2RGB_EA : cv::COLOR_BayerGRBG2RGB_EA;
    cv::cvtColor(in, out, code);
    benchmark::DoNotOptimize(out.data);
}

// Subject: mode 1 or 2; baseline: OpenCV edge-aware (or VNG, 8 bits only).
template <class T>
void BM_ModeVsOpenCv(benchmark::State& state, Side side, const Case& c, uint32_t mode, bool vng) {
    Init();
    Frame<T> f(c);
    cv::Mat out;
    kiv::bench::Compare(
        state, side, kPixels, [&] { OpenCv(f, c, vng, out); }, [&] { f.Convert(mode, c); }, "px");
}

// The same with real gains, each call after a restored mosaic and a gap.
template <class T>
void BM_GainsGapVsOpenCv(benchmark::State& state, Side side, const Case& c, uint32_t mode) {
    Init();
    Frame<T> f(c);
    cv::Mat out;
    kiv::bench::Compare(
        state, side, kPixels, [&] { OpenCv(f, c, false, out); }, [&] { f.Convert(mode, c, true, Gains{true}); },
        "px", [&] {
            f.Restore();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
}
#endif

// Subject: mode 1 (or 2); baseline: mode 0 through the entry.
template <class T>
void BM_ModeVsMode0(benchmark::State& state, Side side, const Case& c, uint32_t mode) {
    Init();
    Frame<T> f(c);
    kiv::bench::Compare(
        state, side, kPixels, [&] { f.Convert(0, c); }, [&] { f.Convert(mode, c); }, "px");
}

const char* Name(const Case& c) {
    if (c.bits == 8) return c.phase == 0 ? "8bit_RGGB" : "8bit_GRBG";
    return c.phase == 0 ? "12bit_RGGB" : "12bit_GRBG";
}


// A comparison at the given thread counts; at all threads each side runs in
// its own process.
template <class Fn, class... Args>
void Register(const std::string& name, kiv::bench::Threads threads, Fn fn, Args... args) {
    kiv::bench::RegisterPair(name, threads, [=](benchmark::State& s, Side side) { fn(s, side, args...); });
}

constexpr auto kAll = kiv::bench::Threads::All;
constexpr auto kOneAndAll = kiv::bench::Threads::OneAndAll;

const bool registered = [] {
    for (const Case& c : kCases) {
        const std::string n = Name(c);
        if (c.bits == 8) {
#ifdef KIV_HAVE_OPENCV
            Register("Mode1_vs_OpenCV_EA/" + n, kOneAndAll, BM_ModeVsOpenCv<uint8_t>, c, 1u, false);
            Register("Mode2_vs_OpenCV_EA/" + n, kOneAndAll, BM_ModeVsOpenCv<uint8_t>, c, 2u, false);
            Register("Mode1_gains_gap_vs_OpenCV_EA/" + n, kOneAndAll, BM_GainsGapVsOpenCv<uint8_t>, c, 1u);
            Register("Mode2_gains_gap_vs_OpenCV_EA/" + n, kOneAndAll, BM_GainsGapVsOpenCv<uint8_t>, c, 2u);
            Register("Mode1_vs_OpenCV_VNG/" + n, kAll, BM_ModeVsOpenCv<uint8_t>, c, 1u, true);
            Register("Mode2_vs_OpenCV_VNG/" + n, kAll, BM_ModeVsOpenCv<uint8_t>, c, 2u, true);
#endif
            Register("Mode1_vs_Mode0/" + n, kAll, BM_ModeVsMode0<uint8_t>, c, 1u);
        } else {
#ifdef KIV_HAVE_OPENCV
            Register("Mode1_vs_OpenCV_EA/" + n, kOneAndAll, BM_ModeVsOpenCv<uint16_t>, c, 1u, false);
            Register("Mode2_vs_OpenCV_EA/" + n, kOneAndAll, BM_ModeVsOpenCv<uint16_t>, c, 2u, false);
            Register("Mode1_gains_gap_vs_OpenCV_EA/" + n, kOneAndAll, BM_GainsGapVsOpenCv<uint16_t>, c, 1u);
            Register("Mode2_gains_gap_vs_OpenCV_EA/" + n, kOneAndAll, BM_GainsGapVsOpenCv<uint16_t>, c, 2u);
#endif
            Register("Mode1_vs_Mode0/" + n, kAll, BM_ModeVsMode0<uint16_t>, c, 1u);
        }
    }
    return true;
}();

}  // namespace
