// A progress bar on the terminal: frames done, frames and megabytes per
// second, time left, fitted to the terminal's width. Shown only when
// standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kiv::tool {

bool StderrIsTerminal();

class Progress {
public:
    // enabled false makes every call do nothing.
    Progress(bool enabled, uint64_t totalFrames, uint64_t bytesPerFrame);
    void Update(uint64_t framesDone);
    // Clears the bar.
    void Finish();
    double Seconds() const;

private:
    static constexpr int kBarCells = 30;    // the bar's width where the terminal has room
    static constexpr int kMinBarCells = 10; // narrower than this, no bar is drawn
    bool enabled_;
    uint64_t total_;
    uint64_t bytesPerFrame_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool updated_ = false;  // an update has been through the redraw limit
    bool drawn_ = false;    // the bar is on the terminal
};

// "1:02:03" or "2:03".
std::string ClockText(double seconds);

}  // namespace kiv::tool
