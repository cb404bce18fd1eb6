// Throughput of a path against a baseline measured in the same run on the
// same data. The machines are shared and noisy, so the ratio of the two,
// taken alternately within one benchmark, is the figure that counts.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace kiv::bench {

// Each iteration runs baseline() then subject(), timing each. Reports
// subject and baseline throughput in units per second (bytes or pixels,
// `units` per run) and ratio = subject / baseline throughput.
template <class Baseline, class Subject>
void CompareThroughput(benchmark::State& state, double units, Baseline&& baseline, Subject&& subject,
                       const char* unitName = "B") {
    using Clock = std::chrono::steady_clock;
    double baseSeconds = 0, subjectSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        baseline();
        auto t1 = Clock::now();
        subject();
        auto t2 = Clock::now();
        baseSeconds += std::chrono::duration<double>(t1 - t0).count();
        subjectSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    const double subjectRate = units * n / subjectSeconds;
    const double baseRate = units * n / baseSeconds;
    state.counters[std::string("subject_") + unitName + "/s"] = benchmark::Counter(subjectRate);
    state.counters[std::string("baseline_") + unitName + "/s"] = benchmark::Counter(baseRate);
    state.counters["ratio"] = benchmark::Counter(subjectRate / baseRate);
}

}  // namespace kiv::bench
