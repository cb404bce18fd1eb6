// Registration of comparisons: the one-thread benchmark that alternates both
// sides, and the two all-thread benchmarks of one side each.
#include <benchmark/benchmark.h>

#include "support/compare.h"
#include "support/threads.h"

namespace kiv::bench {

void RegisterPair(const std::string& name, Threads threads, PairFunction run) {
    if (threads == Threads::OneAndAll) {
        benchmark::RegisterBenchmark((name + "/threads:1").c_str(), [run](benchmark::State& state) {
            UseThreads(1);
            run(state, Side::Both);
            UseThreads(AllThreads());
        })->Unit(benchmark::kMicrosecond);
    }
    for (const Side side : {Side::Baseline, Side::Subject}) {
        const std::string full = name + "/threads:all/side:" + (side == Side::Baseline ? "baseline" : "subject");
        benchmark::RegisterBenchmark(full.c_str(), [run, side](benchmark::State& state) {
            UseThreads(AllThreads());
            run(state, side);
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace kiv::bench
