// Helpers of the tool tests: running the built kiv tool and writing input
// recordings byte by byte.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace kiv::test {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `kiv ARGS` (ARGS is shell text) with stdout and stderr captured apart.
inline ToolRun RunTool(const std::string& args, const TempDir& dir) {
    ToolRun r;
    const std::string errFile = dir.File("tool-stderr.txt");
    r.status = RunCommand(std::string(KIV_TOOL) + " " + args + " 2>" + errFile, &r.out);
    const std::vector<uint8_t> e = ReadFileBytes(errFile);
    r.err.assign(e.begin(), e.end());
    return r;
}

inline void WriteBytes(const std::string& path, const void* data, size_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

template <typename T>
void WriteSamples(const std::string& path, const std::vector<T>& v) {
    WriteBytes(path, v.data(), v.size() * sizeof(T));
}

// Frames of distinct, position-dependent samples below 2^bits.
inline std::vector<uint16_t> Pattern16(uint32_t width, uint32_t height, uint32_t frames, uint32_t bits) {
    std::vector<uint16_t> v(size_t{width} * height * frames);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>((i * 2654435761u >> 7) & ((1u << bits) - 1));
    return v;
}

inline std::vector<uint8_t> Pattern8(uint32_t width, uint32_t height, uint32_t frames) {
    std::vector<uint8_t> v(size_t{width} * height * frames);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    return v;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace kiv::test
