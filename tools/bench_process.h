// How `kiv bench` keeps its figures honest on a shared machine: each
// measurement runs in a process of its own, so the idle worker threads of
// one path never compete with the next; busy processes can run beside it
// (--load); and Ctrl-C ends everything at once.
//
// The measuring processes are forked from one that has never run a pixel
// loop of the library, so no worker thread exists when they start. Where
// the system has no fork (Windows), the measurements run one after another
// in the tool's own process, with a pause between them for the workers of
// the last one to fall idle, and --load is not offered.
#pragma once

#include <functional>
#include <vector>

namespace kiv::tool {

// Throughput of the runs of one measurement, bytes per second: the fastest
// run and the median run.
struct Rates {
    double best = 0;
    double median = 0;
};
Rates operator*(Rates r, double factor);

// Rates of `bytes` moved in each of the runs that took `seconds`.
Rates RatesOf(std::vector<double> seconds, double bytes);

// Catches Ctrl-C (SIGINT), SIGTERM and, where there is one, SIGHUP while it
// lives.
class BenchInterrupt {
public:
    BenchInterrupt();
    ~BenchInterrupt();
    BenchInterrupt(const BenchInterrupt&) = delete;
    BenchInterrupt& operator=(const BenchInterrupt&) = delete;

    // Throws ToolError(kExitInterrupted) once Ctrl-C has come.
    static void Check();
};

// Whether measurements run in processes of their own on this system.
bool SeparateProcesses();

// Runs measure in a process of its own and returns its rates. A ToolError
// (or exhausted memory) in that process comes back as the same error here.
// Ctrl-C, here or in the measuring process, ends the measuring process and
// throws ToolError(kExitInterrupted).
Rates RunApart(const std::function<Rates()>& measure);

// `count` processes that keep one core each busy while this lives. Each
// also ends by itself within an hour, or as soon as this process is gone.
class BusyLoad {
public:
    explicit BusyLoad(int count);
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    // Starts new ones in place of any that ended by themselves.
    void Keep();
    int count() const { return static_cast<int>(pids_.size()); }

private:
    std::vector<long> pids_;
};

// The one-minute load average, or a negative number where the system does
// not tell.
double LoadAverage();

}  // namespace kiv::tool
