// The benchmark binary's entry: Google Benchmark's own options, --threads N,
// the thread count of every "threads:all" benchmark, and --tier NAME, which
// fills the kernel tables for one feature tier of the processor ("scalar",
// "sse2", "ssse3", "sse4.1", "avx2") instead of all it has.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel_tables.h"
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

// Takes --tier=NAME or --tier NAME out of argv; returns its feature mask,
// os::kAllFeatures when absent, 1 (no tier's mask) for an unknown name.
uint32_t TakeTier(int& argc, char** argv) {
    uint32_t mask = kiv::os::kAllFeatures;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strncmp(argv[i], "--tier=", 7) == 0) {
            value = argv[i] + 7;
        } else if (std::strcmp(argv[i], "--tier") == 0 && i + 1 < argc) {
            value = argv[++i];
        } else {
            argv[out++] = argv[i];
            continue;
        }
        mask = 1;
        for (const kiv::os::FeatureTier& t : kiv::os::kFeatureTiers) {
            if (std::strcmp(value, t.name) == 0) mask = t.mask;
        }
    }
    argc = out;
    argv[argc] = nullptr;
    return mask;
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = TakeThreads(argc, argv);
    if (threads < 0) {
        std::fprintf(stderr, "%s: --threads needs a count from 1 to 4096\n", argv[0]);
        return 2;
    }
    const uint32_t tier = TakeTier(argc, argv);
    if (tier == 1) {
        std::fprintf(stderr, "%s: --tier is one of scalar, sse2, ssse3, sse4.1, avx2\n", argv[0]);
        return 2;
    }
    kiv::SetTestFeatureMask(tier);
    benchmark::AddCustomContext("tier", kiv::KernelTableTier());
    kiv::bench::SetAllThreads(threads);
    kiv::bench::UseThreads(kiv::bench::AllThreads());
    benchmark::AddCustomContext("threads:all", std::to_string(kiv::bench::AllThreads()));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
