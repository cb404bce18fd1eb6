// Raw frame streams on 1920x1080 frames: packing and unpacking against
// memcpy of the unpacked bytes, one thread and all threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "stream/packing.h"
#include "support/compare.h"

namespace {

constexpr size_t kWidth = 1920, kHeight = 1080;
constexpr size_t kSamples = kWidth * kHeight;

std::vector<uint16_t> RandomSamples(unsigned bits) {
    std::vector<uint16_t> v(kSamples);
    std::mt19937 rng(42);
    for (auto& s : v) s = static_cast<uint16_t>(rng() & ((1u << bits) - 1));
    return v;
}

// memcpy of the unpacked frame, split over the threads as the row loops are.
void ParallelCopy(uint8_t* dst, const uint8_t* src, size_t bytes) {
    const auto rows = static_cast<int64_t>(kHeight);
    const size_t rowBytes = bytes / kHeight;
#pragma omp parallel for schedule(static)
    for (int64_t y = 0; y < rows; ++y) std::memcpy(dst + y * rowBytes, src + y * rowBytes, rowBytes);
}

// range(0): bits (10 or 12); range(1): 0 pack, 1 unpack; range(2): threads (0 all).
void BM_Packing(benchmark::State& state) {
    const auto bits = static_cast<unsigned>(state.range(0));
    const bool unpack = state.range(1) == 1;
    const int threads = state.range(2) == 0 ? omp_get_max_threads() : static_cast<int>(state.range(2));
    omp_set_num_threads(threads);
    const std::vector<uint16_t> samples = RandomSamples(bits);
    const size_t rowBytes = kiv::stream::PackedRowBytes(kWidth, bits);
    std::vector<uint8_t> packed(rowBytes * kHeight);
    std::vector<uint16_t> unpacked(kSamples), copy(kSamples);
    const auto* src16 = reinterpret_cast<const uint8_t*>(samples.data());
    (bits == 10 ? kiv::stream::PackRows10 : kiv::stream::PackRows12)(src16, 2 * kWidth, packed.data(), rowBytes, kHeight, kWidth);
    const size_t bytes = 2 * kSamples;
    kiv::bench::CompareThroughput(
        state, static_cast<double>(bytes),
        [&] {
            ParallelCopy(reinterpret_cast<uint8_t*>(copy.data()), src16, bytes);
            benchmark::DoNotOptimize(copy.data());
        },
        [&] {
            if (unpack) {
                (bits == 10 ? kiv::stream::UnpackRows10 : kiv::stream::UnpackRows12)(
                    packed.data(), rowBytes, reinterpret_cast<uint8_t*>(unpacked.data()), 2 * kWidth, kHeight, kWidth);
                benchmark::DoNotOptimize(unpacked.data());
            } else {
                (bits == 10 ? kiv::stream::PackRows10 : kiv::stream::PackRows12)(src16, 2 * kWidth, packed.data(), rowBytes,
                                                                                  kHeight, kWidth);
                benchmark::DoNotOptimize(packed.data());
            }
        });
    state.SetLabel(kiv::stream::PackingTier());
    omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_Packing)
    ->ArgNames({"bits", "unpack", "threads"})
    ->ArgsProduct({{10, 12}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
