// The subcommands of the kiv tool, all registered the same way: each Add
// function adds its subcommand with its options to the application and
// returns what runs it once parsed. main lists them in kCommands.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace kiv::tool {

struct Command {
    CLI::App* app = nullptr;
    std::function<int()> run;  // returns the exit status; may throw ToolError
    bool computes = false;     // runs the library's pixel loops: takes --threads (threads.h)
};

using AddCommandFn = Command (*)(CLI::App& app);

Command AddConvertCommand(CLI::App& app);
Command AddInfoCommand(CLI::App& app);
// `kiv view` (tools/view/): Linux only.
Command AddViewCommand(CLI::App& app);
Command AddBenchCommand(CLI::App& app);
Command AddDemoCommand(CLI::App& app);

// `kiv info` for a headerless frame file with a given geometry. Returns
// the exit status.
struct Geometry;
int RunInfoFrameFile(const std::string& path, Geometry& geometry, bool json);

}  // namespace kiv::tool
