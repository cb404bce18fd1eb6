// The kiv command-line tool.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <vector>

#include "commands.h"
#include "tool_common.h"

int main(int argc, char** argv) {
    using namespace kiv::tool;
    CLI::App app{"kiv: write, read and convert high-speed camera frames"};
    // Options start with '-' on every system: on Windows a path may start
    // with '/' too.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer(ExitStatusHelp());

    // In the order of `kiv --help`.
    constexpr AddCommandFn kCommands[] = {AddConvertCommand, AddInfoCommand, AddBenchCommand, AddDemoCommand};
    std::vector<Command> commands;
    for (AddCommandFn add : kCommands) commands.push_back(add(app));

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
