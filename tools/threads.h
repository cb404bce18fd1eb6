// The thread count of the commands that compute. `--threads N` caps the
// pool that the library's parallel rows run on for as long as the command
// runs; without it the library uses every core the process may run on.
// The tool and the library share one oneTBB pool (the same libtbb), so a
// cap held here is the cap of the library's loops, as in any application
// that uses oneTBB itself.
#pragma once

#include <memory>

namespace CLI {
class App;
}

namespace kiv::tool {

// Adds --threads to a command; threads stays 0 (no cap) unless given.
void AddThreadsOption(CLI::App* command, unsigned& threads);

// Holds a cap of threads threads (the calling one among them) while it
// lives; 0 holds none.
class ThreadLimit {
public:
    explicit ThreadLimit(unsigned threads);
    ~ThreadLimit();
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

private:
    struct Control;
    std::unique_ptr<Control> control_;
};

}  // namespace kiv::tool
