#include "progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define KIV_ISATTY _isatty
#define KIV_FILENO _fileno
#else
#include <unistd.h>
#define KIV_ISATTY isatty
#define KIV_FILENO fileno
#endif

namespace kiv::tool {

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
    if (done != total_ && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    drawn_ = true;
    const double secs = std::chrono::duration<double>(now - start_).count();
    const double fps = secs > 0 ? static_cast<double>(done) / secs : 0;
    const double mbps = fps * static_cast<double>(bytesPerFrame_) / 1e6;
    const double left = fps > 0 ? static_cast<double>(total_ - done) / fps : 0;
    constexpr int kWidth = 30;
    const int filled = total_ ? static_cast<int>(kWidth * done / total_) : kWidth;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %llu/%llu frames  %.0f fps  %.1f MB/s  %s left \x1b[K", bar,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), fps, mbps,
                 ClockText(left).c_str());
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!enabled_ || !drawn_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
}

}  // namespace kiv::tool
