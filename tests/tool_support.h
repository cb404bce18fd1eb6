// Helpers of the tool tests: running the built kiv tool and writing input
// recordings byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/media_readers.h"  // Quote
#include "support/sanitizers.h"
#include "support/test_files.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kiv::test {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `kiv ARGS` (ARGS is shell text) with stdout and stderr captured apart;
// env (shell text, such as NAME=value) goes before the command.
inline ToolRun RunTool(const std::string& args, const TempDir& dir, const std::string& env = "") {
    ToolRun r;
    const std::string errFile = dir.File("tool-stderr.txt");
    r.status = RunCommand((env.empty() ? "" : env + " ") + KIV_TOOL + " " + args + " 2>" + errFile, &r.out);
    const std::vector<uint8_t> e = ReadFileBytes(errFile);
    r.err.assign(e.begin(), e.end());
    return r;
}

// path is UTF-8, on Windows too.
inline void WriteBytes(const std::string& path, const void* data, size_t n) {
    std::ofstream f(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary | std::ios::trunc);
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

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

#if !defined(_WIN32)
// Runs `kiv ARGS` with a resource limit (RLIMIT_FSIZE, RLIMIT_AS) set to
// limitBytes, and SIGXFSZ at its default action, as a shell's `ulimit`
// leaves it. A death by a signal gives 128 + the signal, as the shell
// reports it.
inline ToolRun RunToolWithLimit(const std::string& args, int resource, uint64_t limitBytes, const TempDir& dir) {
    ToolRun r;
    const std::string errFile = dir.File("tool-stderr.txt"), outFile = dir.File("tool-stdout.txt");
    const std::string command = std::string(KIV_TOOL) + " " + args + " >" + outFile + " 2>" + errFile;
    const pid_t pid = fork();
    if (pid == 0) {
        const struct rlimit limit = {limitBytes, limitBytes};
        setrlimit(resource, &limit);
        signal(SIGXFSZ, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(outFile);
    r.err = ReadText(errFile);
    return r;
}

// Runs script (shell text) in a mount namespace of its own, where it may
// mount a small or read-only file system that vanishes with it: as root,
// or as an ordinary user mapped to root where user namespaces are allowed.
// False when neither works on this machine.
inline bool RunInMountNamespace(const std::string& script, const TempDir& dir) {
    static const std::string unshare = [&dir] {
        const std::string probe = dir.File("mount-probe");
        for (const char* how : {"unshare -m", "unshare -rm"}) {
            const int status = RunCommand("mkdir -p " + probe + " && " + how + " mount -t tmpfs tmpfs " + probe + " >/dev/null 2>&1");
            RunCommand("rmdir " + probe);
            if (status == 0) return std::string(how);
        }
        return std::string();
    }();
    if (unshare.empty()) return false;
    const std::string file = dir.File("in-namespace.sh");
    WriteBytes(file, script.data(), script.size());
    RunCommand(unshare + " sh " + file + " >/dev/null 2>&1");
    return true;
}
#endif

}  // namespace kiv::test
