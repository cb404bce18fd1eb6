// The subcommands of the kiv tool. Each Add function registers its
// subcommand with the application and returns what runs it once parsed.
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
};

Command AddConvertCommand(CLI::App& app);
Command AddBenchCommand(CLI::App& app);

// `kiv info` for a headerless frame file with a given geometry. Returns
// the exit status.
struct Geometry;
int RunInfoFrameFile(const std::string& path, Geometry& geometry, bool json);

}  // namespace kiv::tool
