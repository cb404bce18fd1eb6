// Carrying out a conversion plan (convert_plan.h): the reader, the output,
// the frame loop, the signals and the report.
//
//   Planned<ConvertPlan> planned = PlanConvert(options);
//   if (!planned) ...refuse...
//   RunReport report = RunConvert(*planned.plan, control);
//
// `kiv convert` runs it on its main thread as a console program
// (RunControl::console): Ctrl-C, SIGTERM and SIGHUP stop it after the frame
// in hand, a progress bar is drawn when standard error is a terminal, and
// the report or the interruption is printed. `kiv view` runs its exports
// on a worker thread with console false: no handler is installed and
// nothing is printed; it follows the run through onFrame and stops it
// through cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "convert_plan.h"

namespace kiv::tool {

struct RunControl {
    // Install the signal handlers (restored when the run ends), draw the
    // progress bar (unless the plan is quiet), print the report.
    bool console = true;
    // Called on the running thread after each frame written, with the
    // frames written and the frames planned (plan.count). May be empty.
    std::function<void(uint64_t done, uint64_t total)> onFrame;
    // Set by any thread: the run stops after the frame in hand and finishes
    // the output, as after Ctrl-C. May be null.
    const std::atomic<bool>* cancel = nullptr;
};

struct RunReport {
    // kExitOk; kExitInterrupted when stopped by a signal or by cancel (the
    // output then holds every frame finished before); another kExit* status
    // when the run failed (message says why; the output holds the frames
    // written before, as its writer leaves them).
    int status = kExitOk;
    std::string message;      // one line without "kiv convert:", empty on success
    uint64_t frames = 0;      // frames written
    uint64_t bytes = 0;       // bytes the output holds
    double seconds = 0;       // time the frame loop took
};

// Runs the plan. Never throws ToolError: every failure, an exhausted heap
// among them, comes back in the report. With console true, the report of a
// run that completed or was interrupted has already been printed; a
// failure's message is left for the caller to print.
RunReport RunConvert(const ConvertPlan& plan, const RunControl& control);

// "1 frame", "2 frames".
std::string FramesText(uint64_t n);

}  // namespace kiv::tool
