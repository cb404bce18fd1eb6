// --threads: a oneTBB global_control over the shared pool, held for the
// command (threads.h).
#include "threads.h"

#include <CLI/CLI.hpp>
#include <stdexcept>
#include <string>

#include <oneapi/tbb/global_control.h>

namespace kiv::tool {
namespace {
constexpr unsigned long kMaxThreads = 4096;

// "" for a count of threads, else why the text is none: a range check
// alone would call a word out of range.
std::string WhyNotAThreadCount(const std::string& text) {
    const std::string range = "from 1 to " + std::to_string(kMaxThreads);
    double value = 0;
    size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return "'" + text + "' is not a number: give a count of threads " + range;
    }
    if (!(value >= 1 && value <= kMaxThreads)) return text + " is not in the range 1 to " + std::to_string(kMaxThreads);
    if (text.find_first_not_of("0123456789", text[0] == '+' ? 1 : 0) != std::string::npos) return text + " is not a whole number: give a count of threads " + range;
    return "";
}

}  // namespace

void AddThreadsOption(CLI::App* command, unsigned& threads) {
    command->add_option("--threads", threads, "Threads the library may use, the calling one among them (default: every core the process may run on)")
        ->check(CLI::Validator(
            [](std::string& text) { return WhyNotAThreadCount(text); },
            "UINT in [1 - " + std::to_string(kMaxThreads) + "]"));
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
