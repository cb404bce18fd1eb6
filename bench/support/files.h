// Where a benchmark process writes its files: a directory of its own,
// kiv-bench-<process id> under $KIV_BENCH_DIR or the temporary directory,
// so that benchmark processes running at the same time never share a file.
// The directory goes when the process ends.
#pragma once

#include <filesystem>
#include <string>

namespace kiv::bench {

std::filesystem::path BenchFile(const std::string& name);

}  // namespace kiv::bench
