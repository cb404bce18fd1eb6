// Throughput of a path (the subject) against a baseline on the same data.
//
// Machines are shared and noisy, so every call is timed on its own and each
// side reports the best and the median call. At one thread both sides
// alternate within one benchmark. At all threads they must not: the idle
// workers of one side compete with the other, so each side is a benchmark
// of its own that the driver (bench/run) runs in its own process, and the
// driver computes the ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kiv::bench {

// Which side(s) one benchmark process runs.
enum class Side { Both, Baseline, Subject };

// The thread counts a comparison is registered at.
enum class Threads { All, OneAndAll };

// Best (highest) and median throughput of timed calls, units per second.
struct Rates {
    double best = 0;
    double median = 0;
};

inline Rates RatesOf(std::vector<double> seconds, double units) {
    Rates r;
    if (seconds.empty()) return r;
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double mid = n % 2 == 1 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    r.best = units / seconds.front();
    r.median = units / mid;
    return r;
}

// Runs `side` of the comparison: each iteration times one call of each side
// it runs (baseline first). One untimed call of each side comes first, so
// page faults and thread start-up are not counted. Counters, in units per
// second of `units` per call: best_<unit>/s and median_<unit>/s for one
// side; with both, subject_... and baseline_... of each, and ratio (of the
// medians) and ratio_best.
//
// setup(), when given, runs untimed before every call of either side: to
// restore an input the call changes in place, or to leave a gap before the
// call as camera frames do.
template <class Baseline, class Subject, class Setup>
void Compare(benchmark::State& state, Side side, double units, Baseline&& baseline, Subject&& subject,
             const char* unitName, Setup&& setup) {
    using Clock = std::chrono::steady_clock;
    const bool runBase = side != Side::Subject, runSubject = side != Side::Baseline;
    if (runBase) setup(), baseline();
    if (runSubject) setup(), subject();
    std::vector<double> baseSeconds, subjectSeconds;
    for (auto _ : state) {
        if (runBase) {
            setup();
            const auto t0 = Clock::now();
            baseline();
            baseSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        if (runSubject) {
            setup();
            const auto t0 = Clock::now();
            subject();
            subjectSeconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }
    const std::string unit = std::string(unitName) + "/s";
    const Rates b = RatesOf(baseSeconds, units), s = RatesOf(subjectSeconds, units);
    if (side != Side::Both) {
        const Rates& r = side == Side::Subject ? s : b;
        state.counters["best_" + unit] = r.best;
        state.counters["median_" + unit] = r.median;
        return;
    }
    state.counters["subject_best_" + unit] = s.best;
    state.counters["subject_median_" + unit] = s.median;
    state.counters["baseline_best_" + unit] = b.best;
    state.counters["baseline_median_" + unit] = b.median;
    state.counters["ratio"] = s.median / b.median;
    state.counters["ratio_best"] = s.best / b.best;
}

template <class Baseline, class Subject>
void Compare(benchmark::State& state, Side side, double units, Baseline&& baseline, Subject&& subject,
             const char* unitName = "B") {
    Compare(state, side, units, baseline, subject, unitName, [] {});
}

// A comparison to register: runs the given side(s) on a state.
using PairFunction = std::function<void(benchmark::State&, Side)>;

// Registers `name` as "name/threads:1" (both sides alternating at one
// thread, when `threads` asks for it) and "name/threads:all/side:baseline"
// and "name/threads:all/side:subject" at the thread count the benchmark
// binary was given (all the machine's by default).
void RegisterPair(const std::string& name, Threads threads, PairFunction run);

}  // namespace kiv::bench
