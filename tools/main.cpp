// The kiv command-line tool.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_common.h"

int main(int argc, char** argv) {
    using namespace kiv::tool;
#if defined(SIGXFSZ)
    // A file-size limit (ulimit -f) then makes the write fail, so the
    // library reports it and the output keeps its whole frames, instead of
    // the signal ending the process in the middle of a frame.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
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

    // A missing command, or a first word that names none, is told with the
    // commands there are.
    if (argc < 2 || argv[1][0] != '-') {
        std::string names;
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) {
            known = known || (argc >= 2 && sub->check_name(argv[1]));
            names += (names.empty() ? "" : ", ") + sub->get_name();
        }
        if (!known) {
            if (argc < 2) {
                std::fprintf(stderr, "kiv: give a command: %s (see kiv --help)\n", names.c_str());
            } else {
                std::fprintf(stderr, "kiv: '%s' is not a command; the commands are %s (see kiv --help)\n", argv[1], names.c_str());
            }
            return kExitUsage;
        }
    }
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
