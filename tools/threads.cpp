// --threads: a oneTBB global_control over the shared pool, held for the
// command (threads.h).
#include "threads.h"

#include <CLI/CLI.hpp>

#include <oneapi/tbb/global_control.h>

namespace kiv::tool {

void AddThreadsOption(CLI::App* command, unsigned& threads) {
    command->add_option("--threads", threads, "Threads the library may use, the calling one among them (default: every core the process may run on)")
        ->check(CLI::Range(1u, 4096u));
}

struct ThreadLimit::Control {
    oneapi::tbb::global_control cap;
    explicit Control(unsigned threads) : cap(oneapi::tbb::global_control::max_allowed_parallelism, threads) {}
};

ThreadLimit::ThreadLimit(unsigned threads) {
    if (threads != 0) control_ = std::make_unique<Control>(threads);
}

ThreadLimit::~ThreadLimit() = default;

}  // namespace kiv::tool
