// The benchmark binary's entry: Google Benchmark's own options, --threads N,
// the thread count of every "threads:all" benchmark, and --tier NAME, which
// fills the kernel tables for one feature tier of the processor ("scalar",
// "sse2", "ssse3", "sse4.1", "avx2", "avx512") instead of all it has.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel_tables.h"
#include "support/threads.h"

namespace {

// Takes every --NAME=VALUE and --NAME VALUE out of argv, handing each value
// to take in turn.
template <class Take>
void TakeOption(int& argc, char** argv, const char* name, Take take) {
    const size_t length = std::strlen(name);
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') {
            take(argv[i] + length + 1);
        } else if (std::strcmp(argv[i], name) == 0 && i + 1 < argc) {
            take(argv[++i]);
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    argv[argc] = nullptr;
}

// Takes --threads=N or --threads N out of argv; returns N, 0 when absent,
// -1 when malformed.
int TakeThreads(int& argc, char** argv) {
    int threads = 0;
    bool malformed = false;
    TakeOption(argc, argv, "--threads", [&](const char* value) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (end == value || *end != '\0' || n < 1 || n > 4096) malformed = true;
        threads = static_cast<int>(n);
    });
    return malformed ? -1 : threads;
}

// Takes --tier=NAME or --tier NAME out of argv; returns its feature mask,
// os::kAllFeatures when absent, 1 (no tier's mask) for an unknown name.
uint32_t TakeTier(int& argc, char** argv) {
    uint32_t mask = kiv::os::kAllFeatures;
    TakeOption(argc, argv, "--tier", [&](const char* value) {
        mask = 1;
        for (const kiv::os::FeatureTier& t : kiv::os::kFeatureTiers) {
            if (std::strcmp(value, t.name) == 0) mask = t.mask;
        }
    });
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
        std::fprintf(stderr, "%s: --tier is one of scalar, sse2, ssse3, sse4.1, avx2, avx512\n", argv[0]);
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
