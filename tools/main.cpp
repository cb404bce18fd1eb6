// The kiv command-line tool.
#include <CLI/CLI.hpp>

#include "demo.h"

int main(int argc, char** argv) {
    CLI::App app{"kiv: write, read and convert high-speed camera frames"};
    app.require_subcommand(1);

    std::string demoDir = "kiv-demo";
    CLI::App* demo = app.add_subcommand("demo", "Generate test frames and write them with every writer");
    demo->add_option("-o,--out", demoDir, "Directory for the files written")->capture_default_str();

    CLI11_PARSE(app, argc, argv);
    if (demo->parsed()) return kiv::tool::RunDemo(demoDir);
    return 0;
}
