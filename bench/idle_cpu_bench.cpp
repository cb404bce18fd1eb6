// The CPU time a process spends after its last call into the library has
// returned: 20 mode 0 conversions of a 1920 x 1080 8-bit mosaic at all
// threads, then the process's user and system time over a 300 ms sleep.
// Worker threads that spin waiting for more work show here; a pool that
// lets them sleep shows almost nothing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "kiv.h"
#include "support/threads.h"

namespace {

constexpr uint32_t kW = 1920, kH = 1080;

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

void BM_IdleCpuAfterLastCall(benchmark::State& state) {
    uint32_t result = 0;
    KIV_Init(&result);
    kiv::bench::UseThreads(kiv::bench::AllThreads());
    std::vector<uint8_t> src(size_t{kW} * kH), dst(src.size() * 3);
    std::mt19937 rng(5);
    for (auto& s : src) s = static_cast<uint8_t>(rng());
    const KIV_ImageDesc desc{kW, kH, kW, 8, 0};
    KIV_BayerParam p{};
    p.sensorType = 2;
    p.sharpness = 1;
    p.gainR = p.gainG = p.gainB = 1024;
    std::vector<double> idleMs;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) KIV_Fil_BayerConvert(&desc, src.data(), dst.data(), nullptr, &p, &result);
        benchmark::DoNotOptimize(dst.data());
        const double before = ProcessCpuSeconds();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        idleMs.push_back((ProcessCpuSeconds() - before) * 1e3);
    }
    std::sort(idleMs.begin(), idleMs.end());
    state.counters["cpu_ms_median"] = idleMs[idleMs.size() / 2];
    state.counters["cpu_ms_max"] = idleMs.back();
}
BENCHMARK(BM_IdleCpuAfterLastCall)->Name("IdleCpuAfterLastCall/Mode0_8_RGGB/threads:all")->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
