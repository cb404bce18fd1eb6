// `kiv info PATH` for a headerless frame file (MRAW, RAW, RAW16): with the
// geometry given, how many whole frames it holds, the size of one frame and
// any bytes after the last whole frame.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "info.h"
#include "tool_common.h"

namespace kiv::tool {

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
    }
    return layout.frames == 0 || layout.trailingBytes != 0 ? kExitGeometry : kExitOk;
}

}  // namespace kiv::tool
