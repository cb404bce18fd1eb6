#include "info.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "tool_common.h"

namespace kiv::tool {

int RunInfo(const std::string& path, bool json) {
    int status = 1;
    if (ShowTavrix2Info(path, json, &status)) return status;
    std::fprintf(stderr, "kiv info: %s is not a recording kiv recognises (for an MRAW or RAW file give --width and --height)\n",
                 path.c_str());
    return 1;
}

Command AddInfoCommand(CLI::App& app) {
    struct InfoOptions {
        std::string path;
        bool json = false;
        Geometry geometry;
    };
    auto o = std::make_shared<InfoOptions>();
    CLI::App* info = app.add_subcommand(
        "info", "Describe a recording: the header of a Tavrix2 recording, or the frames of an MRAW or RAW file with the geometry given");
    info->add_option("PATH", o->path, "A data file of a Tavrix2 recording, or an MRAW or RAW file")->required();
    AddGeometryOptions(info, o->geometry, false);
    info->add_flag("--json", o->json, "Machine-readable output (for a Tavrix2 recording the whole header record)");
    info->footer("MRAW and RAW files record no geometry: with --width and --height the file is taken as one,\n"
                 "and kiv info tells its frame count, frame size and any bytes after the last whole frame.");
    return {info, [o]() -> int {
                if (o->geometry.width != 0 || o->geometry.height != 0) {
                    if (o->geometry.width == 0 || o->geometry.height == 0) {
                        throw ToolError(kExitUsage, "give both --width and --height for an MRAW or RAW file");
                    }
                    return RunInfoFrameFile(o->path, o->geometry, o->json);
                }
                return RunInfo(o->path, o->json);
            }};
}

}  // namespace kiv::tool
