// The benchmark binary's entry: Google Benchmark's own options, and
// --threads N, the thread count of every "threads:all" benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/threads.h"

namespace {

// Takes --threads=N or --threads N out of argv; returns N, 0 when absent,
// -1 when malformed.
int TakeThreads(int& argc, char** argv) {
    int threads = 0;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strncmp(argv[i], "--threads=", 10) == 0) {
            value = argv[i] + 10;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            value = argv[++i];
        } else {
            argv[out++] = argv[i];
            continue;
        }
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || n < 1 || n > 4096) return -1;
        threads = static_cast<int>(n);
    }
    argc = out;
    argv[argc] = nullptr;
    return threads;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = TakeThreads(argc, argv);
    if (threads < 0) {
        std::fprintf(stderr, "%s: --threads needs a count from 1 to 4096\n", argv[0]);
        return 2;
    }
    kiv::bench::SetAllThreads(threads);
    kiv::bench::UseThreads(kiv::bench::AllThreads());
    benchmark::AddCustomContext("threads:all", std::to_string(kiv::bench::AllThreads()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
