// The kiv command-line tool.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "threads.h"
#include "tool_common.h"

int main(int argc, char** argv) {
    using namespace kiv::tool;
#if defined(SIGXFSZ)
    // A file-size limit (ulimit -f) then makes the write fail, so the
    // library reports it and the output keeps its whole frames, instead of
    // the signal ending the process in the middle of a frame.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(SIGPIPE)
    // Likewise a pipe whose reader has gone: the write fails and the tool
    // says so, instead of ending without a word.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const std::vector<std::string> args = Utf8Arguments(argc, argv);
    std::vector<const char*> argvUtf8;
    for (const std::string& a : args) argvUtf8.push_back(a.c_str());
    CLI::App app{"kiv: write, read and convert high-speed camera frames"};
    // Options start with '-' on every system: on Windows a path may start
    // with '/' too.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.footer(ExitStatusHelp());

    // In the order of `kiv --help`.
    constexpr AddCommandFn kCommands[] = {AddConvertCommand, AddInfoCommand,
#if defined(KIV_TOOL_VIEW)
                                          AddViewCommand,
#endif
                                          AddBenchCommand, AddDemoCommand};
    std::vector<Command> commands;
    for (AddCommandFn add : kCommands) commands.push_back(add(app));
    // The commands that compute take --threads; the cap is held while the
    // command runs.
    unsigned threads = 0;
    for (const Command& c : commands)
        if (c.computes) AddThreadsOption(c.app, threads);

    // A missing command, or a first word that names none, is told with the
    // commands there are.
    if (args.size() < 2 || args[1][0] != '-') {
        std::string names;
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) {
            known = known || (args.size() >= 2 && sub->check_name(args[1]));
            names += (names.empty() ? "" : ", ") + sub->get_name();
        }
        if (!known) {
            if (args.size() < 2) {
                std::fprintf(stderr, "kiv: give a command: %s (see kiv --help)\n", names.c_str());
            } else {
                std::fprintf(stderr, "kiv: '%s' is not a command; the commands are %s (see kiv --help)\n", Printable(args[1]).c_str(),
                             names.c_str());
            }
            return kExitUsage;
        }
    }
    try {
        app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
    } catch (const CLI::ParseError& e) {
        // Help and version print as CLI11 formats them; a mistake prints one line.
        if (e.get_exit_code() == 0) return app.exit(e);
        // The help of the command the mistake is in.
        std::string help = "kiv --help";
        for (const CLI::App* sub : app.get_subcommands({})) {
            if (args.size() >= 2 && sub->check_name(args[1])) help = "kiv " + sub->get_name() + " --help";
        }
        std::fprintf(stderr, "kiv: %s (see %s)\n", e.what(), help.c_str());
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
        } catch (const std::exception& e) {
            // Nothing else is expected to come this far; it still ends as one
            // line and a status, never as an abort.
            std::fprintf(stderr, "kiv %s: %s\n", c.app->get_name().c_str(), Printable(e.what()).c_str());
            return kExitInput;
        }
    }
    return kExitOk;
}
