// The run of a conversion plan (convert_run.h). The output is finished
// whichever way the loop ends, so the file is valid up to the last whole
// frame.
#include "convert_run.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "frame_source.h"
#include "progress.h"

namespace kiv::tool {
namespace {

// Set by the signal handler, read by the loop and by the stall watcher's
// thread: a lock-free atomic, which a handler may write and other threads
// may read without a race.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The first signal asks the loop to stop after the frame in hand; a second
// one ends the program at once, leaving the output as it stands.
extern "C" void OnInterrupt(int) {
    if (gInterrupted) std::_Exit(kExitInterrupted);
    gInterrupted = 1;
}

// SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal, a dropped remote
// session) while the run lasts. Without SA_RESTART: a system call of the
// tool's that waits returns at the signal.
class InterruptHandlers {
public:
    InterruptHandlers() {
        gInterrupted = 0;
#if defined(_WIN32)
        for (size_t i = 0; i < kCount; ++i) old_[i] = std::signal(kSignals[i], OnInterrupt);
#else
        struct sigaction sa {};
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &old_[i]);
#endif
    }
    ~InterruptHandlers() {
#if defined(_WIN32)
        for (size_t i = 0; i < kCount; ++i) std::signal(kSignals[i], old_[i]);
#else
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
#endif
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
#if defined(_WIN32)
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    using Saved = void (*)(int);
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    using Saved = struct sigaction;
#endif
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    Saved old_[kCount];
};

std::string InterruptedText(const ConvertPlan& plan, uint64_t frames) {
    if (frames == 0) return "interrupted: " + plan.outputName + " holds no whole frame";
    return "interrupted: " + plan.outputName + " holds the " + FramesText(frames) + " finished before";
}

#if !defined(_WIN32)
// Whether the output is one whose writes can wait for ever: a pipe, a FIFO,
// a socket or a device, whose reader may stop reading. The library goes on
// with a write that a signal interrupted (as a library must, for the
// signals of the program it runs in), so the frame loop cannot see the
// interruption while such a write waits.
bool OutputCanStall(const ConvertPlan& plan) {
    struct stat st {};
    if (plan.toStandardOutput) return ::fstat(STDOUT_FILENO, &st) == 0 && !S_ISREG(st.st_mode);
    if (IsNumbered(plan.kind)) return false;
    return ::stat(plan.sink.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}
#endif

// Ends the program when a signal came and the frame in hand does not get
// written within a grace period, because the output's reader takes no
// more: there is nothing else to finish on such an output.
class StallWatch {
public:
    StallWatch(const ConvertPlan& plan, const std::atomic<uint64_t>& frames) : plan_(plan), frames_(frames) {
        thread_ = std::thread([this] { Watch(); });
    }
    ~StallWatch() {
        done_ = true;
        thread_.join();
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

private:
    static constexpr auto kPoll = std::chrono::milliseconds(20);
    static constexpr auto kGrace = std::chrono::seconds(2);

    void Watch() {
        while (!done_ && gInterrupted == 0) std::this_thread::sleep_for(kPoll);
        const auto deadline = std::chrono::steady_clock::now() + kGrace;
        while (!done_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPoll);
        if (done_) return;
        const std::string text = InterruptedText(plan_, frames_.load()) + "; its reader takes no more, so the frame in hand was cut short";
        std::fprintf(stderr, "kiv: %s\n", text.c_str());
        std::fflush(stderr);
        std::_Exit(kExitInterrupted);
    }

    const ConvertPlan& plan_;
    const std::atomic<uint64_t>& frames_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

struct Loop {
    const ConvertPlan& plan;
    const RunControl& control;
    RunReport report;
    std::atomic<uint64_t> written{0};  // for the stall watch

    bool Stopping() const { return gInterrupted != 0 || (control.cancel != nullptr && control.cancel->load()); }

    void Run() {
        FrameSource source(plan.input);
        std::unique_ptr<FrameSink> sink = OpenSink(plan.sink, plan.input.OutputShape());
        std::unique_ptr<StallWatch> watch;
#if !defined(_WIN32)
        if (control.console && OutputCanStall(plan)) watch = std::make_unique<StallWatch>(plan, written);
#endif
        const bool showProgress = control.console && !plan.quiet && StderrIsTerminal();
        Progress progress(showProgress, plan.count, plan.input.geometry.frameBytes);
        try {
            for (uint64_t k = 0; k < plan.count && !Stopping(); ++k) {
                const uint64_t index = plan.Frame(k);
                sink->Write(source.Convert(index), index);
                ++report.frames;
                written = report.frames;
                progress.Update(report.frames);
                if (control.onFrame) control.onFrame(report.frames, plan.count);
            }
        } catch (const ToolError& e) {
            progress.Finish();
            sink->Close();
            watch.reset();
            report.seconds = progress.Seconds();
            if (!Stopping()) throw;
            // A write that failed after the signal (the reader of a pipe
            // went with it): the interruption is the cause.
            Interrupted(std::string(" (the frame in hand was not written: ") + e.what() + ")");
            return;
        }
        progress.Finish();
        report.seconds = progress.Seconds();
        sink->Finish();
        watch.reset();
        report.bytes = sink->bytesWritten();

        if (Stopping()) return Interrupted("");
        if (showProgress) {
            const double secs = report.seconds;
            std::fprintf(stderr, "kiv: wrote %s to %s (%s) in %.2f s, %.0f fps\n", FramesText(report.frames).c_str(),
                         plan.outputName.c_str(), HumanBytes(static_cast<double>(report.bytes)).c_str(), secs,
                         secs > 0 ? static_cast<double>(report.frames) / secs : 0.0);
        }
    }

    void Interrupted(const std::string& more) {
        report.status = kExitInterrupted;
        report.message = InterruptedText(plan, report.frames) + more;
        if (control.console) std::fprintf(stderr, "kiv: %s\n", report.message.c_str());
    }
};

}  // namespace

std::string FramesText(uint64_t n) { return std::to_string(n) + (n == 1 ? " frame" : " frames"); }

RunReport RunConvert(const ConvertPlan& plan, const RunControl& control) {
    std::unique_ptr<InterruptHandlers> handlers;
    if (control.console) handlers = std::make_unique<InterruptHandlers>();
    Loop loop{plan, control, {}};
    try {
        loop.Run();
    } catch (const ToolError& e) {
        loop.report.status = e.status();
        loop.report.message = e.what();
    } catch (const std::bad_alloc&) {
        const Geometry& g = plan.input.geometry;
        loop.report.status = kExitMemory;
        loop.report.message = plan.input.path + ": out of memory for the working copies of its " + std::to_string(g.width) + " x " +
                              std::to_string(g.height) + " frames (" +
                              HumanBytes(static_cast<double>(g.desc.lineBytes) * g.height) + " each)";
    }
    return loop.report;
}

}  // namespace kiv::tool
