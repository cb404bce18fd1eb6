// The kiv command-line tool.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "demo.h"
#include "info.h"
#include "threads.h"
#include "tool_common.h"

int main(int argc, char** argv) {
    using namespace kiv::tool;
    CLI::App app{"kiv: write, read and convert high-speed camera frames"};
    // Options start with '-' on every system: on Windows a path may start
    // with '/' too.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer(ExitStatusHelp());

    std::vector<Command> commands;
    // The commands that compute take --threads; the cap is held while the
    // command runs.
    unsigned threads = 0;
    commands.push_back(AddConvertCommand(app));
    AddThreadsOption(commands.back().app, threads);

    std::string infoPath;
    bool infoJson = false;
    Geometry infoGeometry;
    CLI::App* info = app.add_subcommand(
        "info", "Describe a recording: the header of a Tavrix2 recording, or the frames of an MRAW or RAW file with the geometry given");
    info->add_option("PATH", infoPath, "A data file of a Tavrix2 recording, or an MRAW or RAW file")->required();
    AddGeometryOptions(info, infoGeometry, false);
    info->add_flag("--json", infoJson, "Machine-readable output (for a Tavrix2 recording the whole header record)");
    info->footer("MRAW and RAW files record no geometry: with --width and --height the file is taken as one,\n"
                 "and kiv info tells its frame count, frame size and any bytes after the last whole frame.");
    commands.push_back({info, [&]() -> int {
                            if (infoGeometry.width != 0 || infoGeometry.height != 0) {
                                if (infoGeometry.width == 0 || infoGeometry.height == 0) {
                                    throw ToolError(kExitUsage, "give both --width and --height for an MRAW or RAW file");
                                }
                                return RunInfoFrameFile(infoPath, infoGeometry, infoJson);
                            }
                            return RunInfo(infoPath, infoJson);
                        }});

    commands.push_back(AddBenchCommand(app));

    std::string demoDir = "kiv-demo";
    CLI::App* demo = app.add_subcommand("demo", "Generate test frames and write them with every writer");
    demo->add_option("-o,--out", demoDir, "Directory for the files written")->capture_default_str();
    AddThreadsOption(demo, threads);
    commands.push_back({demo, [&] { return RunDemo(demoDir); }});

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version print as CLI11 formats them; a mistake prints one line.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "kiv: %s (see kiv --help)\n", e.what());
        return kExitUsage;
    }
    for (const Command& c : commands) {
        if (!c.app->parsed()) continue;
        try {
            const ThreadLimit limit(threads);
            return c.run();
        } catch (const ToolError& e) {
            std::fprintf(stderr, "kiv %s: %s\n", c.app->get_name().c_str(), e.what());
            return e.status();
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "kiv %s: out of memory\n", c.app->get_name().c_str());
            return kExitMemory;
        }
    }
    return kExitOk;
}
