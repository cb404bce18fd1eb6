// The benchmark process's own directory for its files (files.h).
#include "support/files.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace kiv::bench {
namespace {

// Gives callers paths in one directory, created on the first BenchFile call and deleted with its
// contents during static destruction.
struct OwnDirectory {
    std::filesystem::path path;
    OwnDirectory() {
        const char* env = std::getenv("KIV_BENCH_DIR");
        // A variable that is set but empty counts as unset.
        path = env != nullptr && *env != '\0' ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
        path /= "kiv-bench-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
    }
    ~OwnDirectory() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, since an exception leaving a
        // destructor would terminate the process.
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

std::filesystem::path BenchFile(const std::string& name) {
    static const OwnDirectory dir;
    return dir.path / name;
}

}  // namespace kiv::bench
