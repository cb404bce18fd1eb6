// The kiv command-line tool.
#include <CLI/CLI.hpp>

#include "demo.h"
#include "info.h"

int main(int argc, char** argv) {
    CLI::App app{"kiv: write, read and convert high-speed camera frames"};
    // Options start with '-' on every system: on Windows a path may start
    // with '/' too.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);

    std::string demoDir = "kiv-demo";
    CLI::App* demo = app.add_subcommand("demo", "Generate test frames and write them with every writer");
    demo->add_option("-o,--out", demoDir, "Directory for the files written")->capture_default_str();

    std::string infoPath;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "Print the header of a recording");
    info->add_option("PATH", infoPath, "A data file of the recording")->required();
    info->add_flag("--json", infoJson, "Print the whole header record as JSON");

    CLI11_PARSE(app, argc, argv);
    if (demo->parsed()) return kiv::tool::RunDemo(demoDir);
    if (info->parsed()) return kiv::tool::RunInfo(infoPath, infoJson);
    return 0;
}
