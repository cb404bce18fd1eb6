// `kiv demo`: each capability of the library adds one step. A step
// registers itself with DEMO_STEP and runs in order of its rank.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::tool {

struct DemoContext {
    std::string outDir;                 // where the demo writes its files
    std::vector<std::string> written;   // every file written, in order
    int failures = 0;                   // steps or checks that failed
    int status = 0;                     // exit status of the first failure
    std::string viewCommand;            // arguments of `kiv view` for the recording to look at

    // Records a written file and prints it.
    void Wrote(const std::string& path, const std::string& what);
    // Reports a failed call with its result code; counts a failure.
    void Failed(const std::string& what, uint32_t result);
    // Reports a file that does not read back as written; counts a failure.
    void Mismatch(const std::string& what);
    // outDir/name; a path the library cannot take ends the demo (ToolError).
    std::string Path(const std::string& name) const;
};

using DemoStep = void (*)(DemoContext&);

struct DemoRegistrar {
    DemoRegistrar(int rank, const char* name, DemoStep step);
};

int RunDemo(const std::string& outDir);

// word as one word of a POSIX shell command line, quoted when it needs to be.
std::string ShellWord(const std::string& word);

// Test images shared by the steps.
std::vector<uint8_t> MakeGrey8(uint32_t width, uint32_t height);             // gradient and bars
std::vector<uint16_t> MakeGrey16(uint32_t width, uint32_t height, int bits);  // same, bits deep
std::vector<uint8_t> MakeColour24(uint32_t width, uint32_t height);          // colour bars, R,G,B

}  // namespace kiv::tool

#define KIV_DEMO_CONCAT2(a, b) a##b
#define KIV_DEMO_CONCAT(a, b) KIV_DEMO_CONCAT2(a, b)
#define DEMO_STEP(rank, name, fn) static ::kiv::tool::DemoRegistrar KIV_DEMO_CONCAT(demoStep_, __LINE__)(rank, name, fn)
