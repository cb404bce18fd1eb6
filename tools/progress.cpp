#include "progress.h"

#include <algorithm>
#include <cstdio>

#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#define KIV_ISATTY _isatty
#define KIV_FILENO _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#define KIV_ISATTY isatty
#define KIV_FILENO fileno
#endif

namespace kiv::tool {
namespace {

// The width of the terminal on standard error, asked at every redraw so
// that a resized window is followed; COLUMNS, then 80, where the system
// does not say.
int TerminalColumns() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return info.srWindow.Right - info.srWindow.Left + 1;
#else
    struct winsize ws {};
    if (ioctl(KIV_FILENO(stderr), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

}  // namespace

bool StderrIsTerminal() { return KIV_ISATTY(KIV_FILENO(stderr)) != 0; }

std::string ClockText(double seconds) {
    if (seconds < 0) seconds = 0;
    const auto s = static_cast<unsigned long long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%llu:%02llu", s / 60, s % 60);
    }
    return buf;
}

Progress::Progress(bool enabled, uint64_t totalFrames, uint64_t bytesPerFrame)
    : enabled_(enabled), total_(totalFrames), bytesPerFrame_(bytesPerFrame), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

double Progress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Update(uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // Ten redraws a second at most; the last frame always draws.
    if (done != total_ && updated_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    updated_ = true;
    const double secs = std::chrono::duration<double>(now - start_).count();
    const double fps = secs > 0 ? static_cast<double>(done) / secs : 0;
    const double mbps = fps * static_cast<double>(bytesPerFrame_) / 1e6;
    const double left = fps > 0 ? static_cast<double>(total_ - done) / fps : 0;
    char counts[64];
    std::snprintf(counts, sizeof counts, "%llu/%llu", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total_));
    char rates[96];
    std::snprintf(rates, sizeof rates, " frames  %.0f fps  %.1f MB/s  %s left", fps, mbps, ClockText(left).c_str());
    // The line stays off the terminal's last column, where a character
    // would wrap it. The rates go first when space is short; a terminal
    // narrower than the shortest bar shows none.
    const int room = TerminalColumns() - 1;
    std::string text = std::string(counts) + rates;
    int width = std::min(kBarCells, room - 3 - static_cast<int>(text.size()));
    if (width < kMinBarCells) {
        text = counts;
        width = std::min(kBarCells, room - 3 - static_cast<int>(text.size()));
    }
    if (width < kMinBarCells) {
        Finish();
        return;
    }
    const int filled = total_ ? static_cast<int>(static_cast<uint64_t>(width) * done / total_) : width;
    std::string bar(static_cast<size_t>(width), '.');
    bar.replace(0, static_cast<size_t>(filled), static_cast<size_t>(filled), '#');
    std::fprintf(stderr, "\r[%s] %s\x1b[K", bar.c_str(), text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    if (!enabled_ || !drawn_) return;
    drawn_ = false;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
}

}  // namespace kiv::tool
