// Measuring processes, busy processes and Ctrl-C of `kiv bench`
// (bench_process.h): fork, a pipe for the result and signals on POSIX
// systems; measurements in the tool's own process elsewhere.
#include "bench_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>

#include "tool_common.h"

#if !defined(_WIN32)
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace kiv::tool {
namespace {

// Raised by the signal handler and by RunApart when a measuring process died of Ctrl-C. It stays
// set until the next BenchInterrupt is built, so every later Check throws as well.
volatile std::sig_atomic_t gBenchInterrupted = 0;

extern "C" void OnBenchInterrupt(int) { gBenchInterrupted = 1; }

}  // namespace

// Scales both figures alike, so the ratio of best to median stays as measured.
Rates operator*(Rates r, double factor) { return {r.best * factor, r.median * factor}; }

// Takes the times by value because it sorts them. The fastest run gives best. With 10 bytes and
// times 5, 1, 3, 2 the sorted list is 1, 2, 3, 5, the median time 2.5, and the result is best 10,
// median 4. No runs at all give zero rates.
Rates RatesOf(std::vector<double> seconds, double bytes) {
    if (seconds.empty()) return {};
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    const double mid = n % 2 == 1 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    return {bytes / seconds.front(), bytes / mid};
}

// The handler only sets a flag, since throwing from a signal handler is not allowed; the exception
// starts here, in ordinary code.
void BenchInterrupt::Check() {
    if (gBenchInterrupted) throw ToolError(kExitInterrupted, "interrupted");
}

#if !defined(_WIN32)

namespace {

// Ctrl-C, SIGTERM and SIGHUP (a closed terminal, a dropped remote session)
// all end the run the same way, the work file removed.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gOld[std::size(kInterrupts)];

bool IsInterrupt(int signal) { return std::find(std::begin(kInterrupts), std::end(kInterrupts), signal) != std::end(kInterrupts); }

// What a measuring process sends back: its rates, or the error that ended it.
struct Reply {
    int status;  // 0, or the exit status of the error
    double best;
    double median;
    char message[512];
};
// POSIX keeps pipe writes of up to PIPE_BUF bytes in one piece. A longer message field has to stay
// within that limit.
static_assert(sizeof(Reply) <= PIPE_BUF, "one write, never split");

void DefaultSignals() {
    for (const int signal : kInterrupts) std::signal(signal, SIG_DFL);
}

// Runs in the child and never returns, so the child cannot go on with the parent's code. An error
// travels as status and text, because an exception cannot cross to another process.
[[noreturn]] void Measure(int fd, const std::function<Rates()>& measure) {
    DefaultSignals();
    Reply r{};
    try {
        const Rates rates = measure();
        r.best = rates.best;
        r.median = rates.median;
    } catch (const ToolError& e) {
        r.status = e.status();
        std::snprintf(r.message, sizeof r.message, "%s", e.what());
    } catch (const std::bad_alloc&) {
        r.status = kExitMemory;
        std::snprintf(r.message, sizeof r.message, "out of memory");
    }
    const ssize_t written = ::write(fd, &r, sizeof r);
    // _exit skips the destructors and stdio buffers inherited from the parent, which are the
    // parent's to finish.
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
}

// Keeps one core busy until the parent is gone or an hour has passed.
[[noreturn]] void Spin(pid_t parent) {
    DefaultSignals();
    const auto end = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // volatile keeps the compiler from removing a loop whose sum nobody reads.
    volatile uint64_t sink = 0;
    for (;;) {
        for (uint32_t i = 0; i < (1u << 22); ++i) sink = sink + i;
        // An orphan gets a new parent, so a changed getppid means the tool is gone. The clock is
        // looked at once per 2^22 additions, to keep the time in arithmetic.
        if (getppid() != parent || std::chrono::steady_clock::now() > end) _exit(0);
    }
}

// Waits again when a signal cuts the wait short; otherwise the child would stay a zombie.
void Reap(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

BenchInterrupt::BenchInterrupt() {
    gBenchInterrupted = 0;
    // No SA_RESTART: a wait for a measuring process returns at once.
    struct sigaction sa {};
    sa.sa_handler = OnBenchInterrupt;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < std::size(kInterrupts); ++i) sigaction(kInterrupts[i], &sa, &gOld[i]);
}

BenchInterrupt::~BenchInterrupt() {
    for (size_t i = 0; i < std::size(kInterrupts); ++i) sigaction(kInterrupts[i], &gOld[i], nullptr);
}

bool SeparateProcesses() { return true; }

Rates RunApart(const std::function<Rates()>& measure) {
    BenchInterrupt::Check();
    int fds[2];
    if (::pipe(fds) != 0) throw ToolError(kExitMemory, "cannot start a measuring process: " + std::string(std::strerror(errno)));
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        const int e = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw ToolError(kExitMemory, "cannot start a measuring process: " + std::string(std::strerror(e)));
    }
    if (pid == 0) {
        ::close(fds[0]);
        Measure(fds[1], measure);
    }
    ::close(fds[1]);
    Reply r{};
    size_t got = 0;
    while (got < sizeof r && !gBenchInterrupted) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;  // a signal, or nothing yet
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the process ended without a reply
        got += static_cast<size_t>(n);
    }
    ::close(fds[0]);
    if (gBenchInterrupted) ::kill(pid, SIGKILL);
    int status = 0;
    Reap(pid, &status);
    const bool signalled = WIFSIGNALED(status);
    if (gBenchInterrupted || (signalled && IsInterrupt(WTERMSIG(status)))) {
        gBenchInterrupted = 1;
        BenchInterrupt::Check();
    }
    if (got < sizeof r) {
        throw ToolError(kExitLibrary, signalled ? "a measuring process was killed by signal " + std::to_string(WTERMSIG(status))
                                                : "a measuring process ended without a result");
    }
    if (r.status != 0) throw ToolError(r.status, std::string(r.message, strnlen(r.message, sizeof r.message)));
    return {r.best, r.median};
}

BusyLoad::BusyLoad(int count) {
    // 0 marks a place with no process yet; Keep fills it.
    for (int i = 0; i < count; ++i) pids_.push_back(0);
    Keep();
}

void BusyLoad::Keep() {
    for (long& pid : pids_) {
        int status = 0;
        // WNOHANG returns 0 while the child runs. Any other answer means it has ended, and is
        // reaped by this call, or cannot be waited for, so its place is filled anew.
        if (pid != 0 && waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0) continue;  // still busy
        std::fflush(stdout);
        std::fflush(stderr);
        // Taken before fork, so a parent that dies right after it is still noticed by Spin.
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child < 0) throw ToolError(kExitMemory, "cannot start a busy process: " + std::string(std::strerror(errno)));
        if (child == 0) Spin(parent);
        pid = child;
    }
}

BusyLoad::~BusyLoad() {
    // All are killed before the first wait, so they end together rather than one after another.
    for (const long pid : pids_) {
        if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    for (const long pid : pids_) {
        int status = 0;
        if (pid != 0) Reap(static_cast<pid_t>(pid), &status);
    }
}

double LoadAverage() {
    double avg[1];
    // getloadavg returns how many values it filled in, so anything but 1 means there is no figure.
    return getloadavg(avg, 1) == 1 ? avg[0] : -1;
}

#else  // no fork: one process, the measurements apart in time

namespace {
void (*gOldInt)(int) = SIG_DFL;
void (*gOldTerm)(int) = SIG_DFL;
}  // namespace

BenchInterrupt::BenchInterrupt() {
    gBenchInterrupted = 0;
    gOldInt = std::signal(SIGINT, OnBenchInterrupt);
    gOldTerm = std::signal(SIGTERM, OnBenchInterrupt);
}

BenchInterrupt::~BenchInterrupt() {
    std::signal(SIGINT, gOldInt);
    std::signal(SIGTERM, gOldTerm);
}

bool SeparateProcesses() { return false; }

// Here Ctrl-C cannot cut a measurement short: the flag is looked at before it and again after the
// pause.
Rates RunApart(const std::function<Rates()>& measure) {
    BenchInterrupt::Check();
    const Rates r = measure();
    // Long enough for the worker threads of this measurement to fall idle
    // before the next one starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    BenchInterrupt::Check();
    return r;
}

BusyLoad::BusyLoad(int count) {
    if (count > 0) throw ToolError(kExitUsage, "--load needs processes of its own, which this build of kiv does not start");
}

void BusyLoad::Keep() {}

BusyLoad::~BusyLoad() = default;

double LoadAverage() { return -1; }

#endif

}  // namespace kiv::tool
