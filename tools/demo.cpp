// `kiv demo`: prepares the output directory, runs the registered steps in
// rank order, and makes the test images the steps share.
#include "demo.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>

#include "commands.h"
#include "kiv.h"
#include "output_cause.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

// One registered part of the demo; its name is the heading RunDemo prints before calling run.
struct Step {
    const char* name;
    DemoStep run;
};

// The map is a function-local static, built on first use, so a DemoRegistrar constructed during
// another source file's static initialisation still finds it ready. Being a multimap, it accepts
// steps with equal ranks and runs them in the order they were registered.
std::multimap<int, Step>& Steps() {
    static std::multimap<int, Step> steps;
    return steps;
}

}  // namespace

DemoRegistrar::DemoRegistrar(int rank, const char* name, DemoStep step) { Steps().emplace(rank, Step{name, step}); }

void DemoContext::Wrote(const std::string& path, const std::string& what) {
    written.push_back(path);
    std::printf("  wrote %-48s %s\n", path.c_str(), what.c_str());
}

// The first failure fixes the exit status; later ones only raise the count, so the steps can go on
// and the program still reports the earliest cause.
void DemoContext::Failed(const std::string& what, uint32_t result) {
    ++failures;
    if (status == 0) status = StatusForResult(result, result == KIV_RESULT_READ_ERROR ? kExitInput : kExitOutput);
    std::fprintf(stderr, "  FAILED %s: %s (%u)\n", what.c_str(), KIV_GetResultText(result), result);
}

// Words made only of the listed characters pass unchanged. Others, the empty word included, go in
// single quotes, where a POSIX shell expands nothing.
std::string ShellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+:=,@") == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string DemoContext::Path(const std::string& name) const {
    std::string path = outDir + "/" + name;
    LibraryPath(path);
    return path;
}

// For failures that have no library result code; it shares the count and the first-status rule
// with Failed.
void DemoContext::Mismatch(const std::string& what) {
    ++failures;
    if (status == 0) status = kExitOutput;
    std::fprintf(stderr, "  FAILED %s\n", what.c_str());
}

namespace {

// The directory must exist and take files before the steps run, so that
// one line tells why rather than a failure for every file.
void PrepareDirectory(const std::string& outDir) {
    namespace fs = std::filesystem;
    LibraryPath(outDir);
    std::error_code ec;
    // A directory that already exists is no error here, so the demo can be run again into the same
    // place.
    fs::create_directories(FsPath(outDir), ec);
    if (ec) {
        const std::string why = WhyNotCreated(outDir);
        throw ToolError(kExitOutput, outDir + ": cannot be created: " + (why.empty() ? ec.message() : why));
    }
    const std::string probe = outDir + "/.kiv-demo-probe";
    bool writable = false;
    {
        std::ofstream f(FsPath(probe), std::ios::binary | std::ios::trunc);
        // If the open failed, the stream is already in a failed state and the insertion leaves it
        // so; one test covers both. The enclosing block closes the file before it is removed, as
        // Windows needs.
        writable = static_cast<bool>(f << 'k');
    }
    fs::remove(FsPath(probe), ec);
    if (!writable) {
        const std::string why = WhyNotCreated(probe);
        throw ToolError(kExitOutput, outDir + ": files cannot be created in it" + (why.empty() ? "" : ": " + why));
    }
}

}  // namespace

int RunDemo(const std::string& outDir) {
    PrepareDirectory(outDir);
    InitLibrary();
    DemoContext ctx;
    ctx.outDir = outDir;
    // All steps share one context. A failure recorded there does not stop the later steps, but an
    // exception leaves the loop and skips the summary.
    for (const auto& [rank, step] : Steps()) {
        std::printf("%s\n", step.name);
        step.run(ctx);
    }
    std::printf("%zu files written to %s, %d failures\n", ctx.written.size(), outDir.c_str(), ctx.failures);
    if (!ctx.viewCommand.empty()) std::printf("Look at the recording in the browser:\n  kiv view %s\n", ctx.viewCommand.c_str());
    return ctx.failures == 0 ? kExitOk : ctx.status;
}

// The bar number x * 8 / width runs from 0 to 7, so * 255 / 7 spans black to white: at width 640,
// x = 240 is bar 3, grey 109. An image one row high has no gradient half, only bars.
std::vector<uint8_t> MakeGrey8(uint32_t width, uint32_t height) {
    std::vector<uint8_t> img(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Top half a horizontal gradient, bottom half eight grey bars.
            const uint32_t v = y < height / 2 ? x * 255 / std::max(1u, width - 1) : (x * 8 / width) * 255 / 7;
            img[size_t{y} * width + x] = static_cast<uint8_t>(v);
        }
    }
    return img;
}

// Samples are right-justified, from 0 to 2^bits - 1, so bits must lie in 1..16 to fit the element
// type. At 10 bits, bar 3 is 3 * 1023 / 7 = 438.
std::vector<uint16_t> MakeGrey16(uint32_t width, uint32_t height, int bits) {
    const uint32_t max = (1u << bits) - 1;
    std::vector<uint16_t> img(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // The products are taken in 64 bits because x * max can pass 32 bits at high depths on
            // very wide images.
            const uint64_t v = y < height / 2 ? uint64_t{x} * max / std::max(1u, width - 1) : uint64_t{x * 8 / width} * max / 7;
            img[size_t{y} * width + x] = static_cast<uint16_t>(v);
        }
    }
    return img;
}

std::vector<uint8_t> MakeColour24(uint32_t width, uint32_t height) {
    // Eight colour bars: white, yellow, cyan, green, magenta, red, blue, black,
    // darkening towards the bottom.
    static const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    std::vector<uint8_t> img(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        // Shade falls from 255 in the top row to about half at the bottom: with 480 rows, row 240
        // gets 255 - 64 = 191.
        const uint32_t shade = 255 - y * 128 / std::max(1u, height);
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* bar = kBars[x * 8 / width];
            uint8_t* p = &img[(size_t{y} * width + x) * 3];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(bar[c] * shade / 255);
        }
    }
    return img;
}

Command AddDemoCommand(CLI::App& app) {
    // The option writes into this string when the command line is parsed, after this function has
    // returned; the shared pointer captured by the action keeps it alive until then.
    auto outDir = std::make_shared<std::string>("kiv-demo");
    CLI::App* demo = app.add_subcommand("demo", "Generate test frames and write them with every writer");
    demo->add_option("-o,--out", *outDir, "Directory for the files written")->capture_default_str();
    return {demo, [outDir] {
                try {
                    return RunDemo(*outDir);
                } catch (const std::bad_alloc&) {
                    throw ToolError(kExitMemory, *outDir + ": out of memory for the demo's frames");
                }
            },
            true};
}

}  // namespace kiv::tool
