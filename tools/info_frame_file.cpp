// `kiv info PATH` for a headerless frame file (MRAW, RAW, RAW16): with the
// geometry given, how many whole frames it holds, the size of one frame,
// any bytes after the last whole frame, and the frames of zeros it ends
// with.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "commands.h"
#include "info.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

// The whole frames at the end of the file whose bytes are all zero, read
// from the last frame back to the first that holds anything else. An MRAW
// file written with a frame limit keeps the length it was given at open
// until its writer is closed: after a crash, the frames never written are
// such zeros. Files whose end cannot be read count none.
uint64_t TrailingZeroFrames(const std::string& path, const Geometry& g, const FileLayout& layout) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return 0;
    constexpr uint64_t kChunk = uint64_t{1} << 20;
    std::vector<char> buf(static_cast<size_t>(std::min(g.frameBytes, kChunk)));
    uint64_t zero = 0;
    for (uint64_t frame = layout.frames; frame > 0; --frame, ++zero) {
        const uint64_t start = (frame - 1) * g.frameBytes;
        for (uint64_t done = 0; done < g.frameBytes;) {
            const uint64_t n = std::min<uint64_t>(buf.size(), g.frameBytes - done);
            in.seekg(static_cast<std::streamoff>(start + done));
            if (!in.read(buf.data(), static_cast<std::streamsize>(n))) return zero;
            if (std::any_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n), [](char c) { return c != 0; })) return zero;
            done += n;
        }
    }
    return zero;
}

std::string ZeroFramesNote(uint64_t zero, uint64_t frames) {
    return (zero == frames ? std::string("every frame holds") : "the last " + std::to_string(zero) + (zero == 1 ? " frame holds" : " frames hold")) +
           " only zeros: an MRAW file written with a frame limit and never closed keeps the length given at its open, "
           "so these may be frames that were never written";
}

}  // namespace

nlohmann::ordered_json FrameFileJson(const std::string& path, const Geometry& g, const FileLayout& layout) {
    nlohmann::ordered_json j;
    j["path"] = path;
    j["kind"] = "frames";
    j["width"] = g.width;
    j["height"] = g.height;
    j["bitDepth"] = g.bitDepth;
    j["channels"] = g.channels;
    j["depthCode"] = g.code;
    j["storedBits"] = g.storedBits;
    j["rowBytes"] = g.rowBytes;
    j["frameBytes"] = g.frameBytes;
    j["fileBytes"] = layout.fileBytes;
    j["frames"] = layout.frames;
    j["trailingBytes"] = layout.trailingBytes;
    const uint64_t zero = TrailingZeroFrames(path, g, layout);
    j["trailingZeroFrames"] = zero;
    if (zero != 0) j["notes"] = nlohmann::ordered_json::array({ZeroFramesNote(zero, layout.frames)});
    return j;
}

int RunInfoFrameFile(const std::string& path, Geometry& g, bool json) {
    g.Resolve();
    const FileLayout layout = ExamineFile(path, g);
    static const char* kPacking[] = {"8-bit", "10-bit packed", "12-bit packed", "16-bit"};
    if (json) {
        std::printf("%s\n", FrameFileJson(path, g, layout).dump(2).c_str());
    } else {
        std::printf("%s\n", path.c_str());
        std::printf("  geometry        %u x %u, %u bits per pixel, %s, %s\n", g.width, g.height, g.bitDepth,
                    g.channels == 3 ? "colour" : "mono", kPacking[g.code]);
        std::printf("  frame size      %llu bytes (%llu bytes per row)\n", static_cast<unsigned long long>(g.frameBytes),
                    static_cast<unsigned long long>(g.rowBytes));
        std::printf("  file size       %llu bytes (%s)\n", static_cast<unsigned long long>(layout.fileBytes),
                    HumanBytes(static_cast<double>(layout.fileBytes)).c_str());
        std::printf("  frames          %llu\n", static_cast<unsigned long long>(layout.frames));
        std::printf("  trailing bytes  %llu%s\n", static_cast<unsigned long long>(layout.trailingBytes),
                    layout.trailingBytes ? "  (the file ends inside a frame: check the geometry)" : "");
        const uint64_t zero = TrailingZeroFrames(path, g, layout);
        if (zero != 0) std::printf("  note            %s\n", ZeroFramesNote(zero, layout.frames).c_str());
    }
    return layout.frames == 0 || layout.trailingBytes != 0 ? kExitGeometry : kExitOk;
}

}  // namespace kiv::tool
