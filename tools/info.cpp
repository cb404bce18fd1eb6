// `kiv info PATH` without a geometry: a Tavrix2 data file shows its
// header; anything else is refused with the reason.
#include "info.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <new>

#include "commands.h"
#include "tool_common.h"

namespace kiv::tool {

// A width or height on the command line sends the path to RunInfoFrameFile; without either,
// RunInfo tries the Tavrix2 header and ends in a ToolError for a file that has none. The header is
// tried before the name is looked at, so a recording is recognised whatever its extension. The
// extension only selects which refusal and which exit status the user gets.
int RunInfo(const std::string& path, bool json) {
    // The library would read the header of another file of the series.
    RequireInputFile(path);
    if (ShowTavrix2Info(path, json)) return kExitOk;
    // Headerless frame files can be described only with their geometry.
    std::string ext = Utf8Text(FsPath(path).extension());
    // Folds ASCII letters alone, whatever the locale, so .MRAW matches .mraw and the bytes of
    // other UTF-8 characters stay as they are.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".mraw" || ext == ".raw" || ext == ".raw16") {
        throw ToolError(kExitUsage, path + ": an MRAW or RAW file records no geometry: give --width and --height (and --bit-depth)");
    }
    throw ToolError(kExitInput, path + ": not a Tavrix2 data file (for an MRAW or RAW file give --width and --height)");
}

Command AddInfoCommand(CLI::App& app) {
    struct InfoOptions {
        std::string path;
        bool json = false;
        Geometry geometry;
    };
    // CLI11 keeps references to these fields and fills them while parsing, after this function has
    // returned; the copy held by the run lambda keeps them alive.
    auto o = std::make_shared<InfoOptions>();
    CLI::App* info = app.add_subcommand(
        "info", "Describe a recording: the header of a Tavrix2 recording, or the frames of an MRAW or RAW file with the geometry given");
    info->add_option("PATH", o->path, "A data file of a Tavrix2 recording, or an MRAW or RAW file")->required();
    AddGeometryOptions(info, o->geometry, false);
    info->add_flag("--json", o->json, "Machine-readable output (for a Tavrix2 recording the whole header record)");
    info->footer("MRAW and RAW files record no geometry: with --width and --height the file is taken as one,\n"
                 "and kiv info tells its frame count, frame size and any bytes after the last whole frame.");
    return {info, [o]() -> int {
                LibraryPath(o->path);
                try {
                    // Zero counts as not given. A width of 640 without a height is refused here
                    // instead of being tried as a Tavrix2 file.
                    if (o->geometry.width != 0 || o->geometry.height != 0) {
                        if (o->geometry.width == 0 || o->geometry.height == 0) {
                            throw ToolError(kExitUsage, "give both --width and --height for an MRAW or RAW file");
                        }
                        return RunInfoFrameFile(o->path, o->geometry, o->json);
                    }
                    return RunInfo(o->path, o->json);
                } catch (const std::bad_alloc&) {
                    // Rethrown so that the message names the file; the handler in main knows only
                    // the command.
                    throw ToolError(kExitMemory, o->path + ": out of memory");
                }
            }};
}

}  // namespace kiv::tool
