// The run of a conversion plan (convert_run.h). The output is finished
// whichever way the loop ends, so the file is valid up to the last whole
// frame.
#include "convert_run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "frame_source.h"
#include "progress.h"

namespace kiv::tool {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

// The first signal asks the loop to stop after the frame in hand; a second
// one ends the program at once, leaving the output as it stands.
extern "C" void OnInterrupt(int) {
    if (gInterrupted) std::_Exit(kExitInterrupted);
    gInterrupted = 1;
}

// SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal, a dropped remote
// session) while the run lasts.
class InterruptHandlers {
public:
    InterruptHandlers() {
        gInterrupted = 0;
        for (size_t i = 0; i < kCount; ++i) old_[i] = std::signal(kSignals[i], OnInterrupt);
    }
    ~InterruptHandlers() {
        for (size_t i = 0; i < kCount; ++i) std::signal(kSignals[i], old_[i]);
    }
    InterruptHandlers(const InterruptHandlers&) = delete;
    InterruptHandlers& operator=(const InterruptHandlers&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    using Handler = void (*)(int);
    Handler old_[kCount];
};

struct Loop {
    const ConvertPlan& plan;
    const RunControl& control;
    RunReport report;

    bool Stopping() const { return gInterrupted != 0 || (control.cancel != nullptr && control.cancel->load()); }

    void Run() {
        FrameSource source(plan.input);
        std::unique_ptr<FrameSink> sink = OpenSink(plan.sink, plan.input.OutputShape());
        const bool showProgress = control.console && !plan.quiet && StderrIsTerminal();
        Progress progress(showProgress, plan.count, plan.input.geometry.frameBytes);
        try {
            for (uint64_t k = 0; k < plan.count && !Stopping(); ++k) {
                const uint64_t index = plan.Frame(k);
                sink->Write(source.Convert(index), index);
                ++report.frames;
                progress.Update(report.frames);
                if (control.onFrame) control.onFrame(report.frames, plan.count);
            }
        } catch (const ToolError&) {
            progress.Finish();
            sink->Close();
            report.seconds = progress.Seconds();
            throw;
        }
        progress.Finish();
        report.seconds = progress.Seconds();
        sink->Finish();
        report.bytes = sink->bytesWritten();

        if (Stopping()) {
            report.status = kExitInterrupted;
            report.message = "interrupted: " + plan.outputName + " holds the " + FramesText(report.frames) + " finished before";
            if (control.console) std::fprintf(stderr, "kiv: %s\n", report.message.c_str());
            return;
        }
        if (showProgress) {
            const double secs = report.seconds;
            std::fprintf(stderr, "kiv: wrote %s to %s (%s) in %.2f s, %.0f fps\n", FramesText(report.frames).c_str(),
                         plan.outputName.c_str(), HumanBytes(static_cast<double>(report.bytes)).c_str(), secs,
                         secs > 0 ? static_cast<double>(report.frames) / secs : 0.0);
        }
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
