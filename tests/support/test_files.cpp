/*
 * Gives the tests their surroundings: one-time library initialisation, private temporary folders,
 * text conversion, file reads and shell commands. Paths travel as UTF-8 strings and become the
 * file system's own type only where it is called. On Windows, WineHost() decides for both TempDir
 * and RunCommand whether the host folder is used, so a command run through the bridge can reach
 * files made in a TempDir.
 */
#include "support/test_files.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include "kiv.h"
#include "text_conversion.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace kiv::test {
namespace {

namespace fs = std::filesystem;

// A path given in UTF-8, as the file system's own path type.
fs::path NativePath(const std::string& utf8) {
#if defined(_WIN32)
    return fs::path(Wide(utf8));
#else
    return fs::path(utf8);
#endif
}

#if defined(_WIN32)
// Under Wine the test run names a folder (KIV_WINE_HOST, a build-machine
// path that Wine reads as one on its current drive) with the host bridge's
// spool and the tests' temporary folders, so that build-machine programs
// can read the files the tests write.
const char* WineHost() {
    const char* host = std::getenv("KIV_WINE_HOST");
    return host != nullptr && *host != '\0' ? host : nullptr;
}

std::string Utf8(const std::wstring& wide) {
    std::string out;
    // The length -1 makes the count include the closing null: three ASCII letters give 4. A count
    // of 1 is an empty string and 0 a failure, and both return empty.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return out;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hands the command to the host bridge and waits for its answer.
int RunOnHost(const std::string& host, const std::string& command, std::string* out) {
    static std::atomic<unsigned> counter{0};
    // Process, thread and counter together keep the file names of concurrent commands apart.
    const std::string name = host + "/spool/" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(GetCurrentThreadId()) + "-" + std::to_string(counter++);
    {
        std::ofstream cmd(NativePath(name + ".tmp"), std::ios::binary);
        cmd << command;
        if (!cmd) return -1;
    }
    std::error_code ec;
    // The command is written under another name and its stream closed first, so the .cmd name
    // appears only once the text is in place.
    fs::rename(NativePath(name + ".tmp"), NativePath(name + ".cmd"), ec);
    if (ec) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // The status file is the signal to go on. This relies on the bridge having finished the .out
    // and .err files, and the status text itself, by the time that name exists.
    while (!fs::exists(NativePath(name + ".status"))) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (out) out->append(ReadText(NativePath(name + ".out")));
    std::cerr << ReadText(NativePath(name + ".err"));
    const int status = std::atoi(ReadText(NativePath(name + ".status")).c_str());
    for (const char* ext : {".out", ".err", ".status"}) fs::remove(NativePath(name + ext), ec);
    return status;
}
#endif

}  // namespace

void EnsureInit() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished, so none goes on with
    // the library half initialised.
    std::call_once(once, [] {
        uint32_t result = 0;
        KIV_Init(&result);
    });
}

TempDir::TempDir() {
#if defined(_WIN32)
    const char* host = WineHost();
    const fs::path base = host != nullptr ? NativePath(std::string(host) + "/tmp") : fs::temp_directory_path();
    std::random_device seed;
    // The shift binds tighter than the xor, so the process id fills the upper 32 bits of the seed
    // and the random device the lower.
    std::mt19937_64 random(seed() ^ static_cast<uint64_t>(GetCurrentProcessId()) << 32);
    for (int attempt = 0;; ++attempt) {
        if (attempt == 100) std::abort();
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        const fs::path dir = base / (std::string("kiv-test-") + suffix);
        std::error_code ec;
        // create_directory returns false for a name that already exists, which leads to another
        // draw instead of sharing a folder. After 100 failed attempts the process aborts.
        if (fs::create_directory(dir, ec)) {
            path_ = host != nullptr ? std::string(host) + "/tmp/kiv-test-" + suffix : Utf8(dir.wstring());
            break;
        }
    }
#else
    std::string tmpl = (fs::temp_directory_path() / "kiv-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so tmpl holds the real name afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(NativePath(path_), ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::wstring Wide(const std::string& utf8) {
    std::wstring wide;
    os::Utf8ToWide(utf8, &wide);
    return wide;
}

std::string Narrow(const std::string& utf8) {
#if defined(_WIN32)
    const std::wstring wide = Wide(utf8);
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS stops the system from substituting a similar character, so one the code
    // page lacks sets usedDefault and the result is empty instead of a different name.
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
#else
    return utf8;
#endif
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return fs::exists(NativePath(path)); }

bool UnderWine() {
#if defined(_WIN32)
    // Wine's ntdll exports this function and the one in Windows does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

int RunCommand(const std::string& command, std::string* out) {
#if defined(_WIN32)
    if (const char* host = WineHost()) return RunOnHost(host, command, out);
    // Binary mode keeps line ends as the command wrote them.
    FILE* pipe = _popen(command.c_str(), "rb");
#else
    FILE* pipe = popen(command.c_str(), "r");
#endif
    if (pipe == nullptr) return -1;
    std::array<char, 4096> buf;
    size_t n;
    // The pipe is drained even when out is null; otherwise a command with much output could block
    // on a full pipe.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        if (out) out->append(buf.data(), n);
    }
#if defined(_WIN32)
    return _pclose(pipe);  // the command's exit code
#else
    const int status = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1, the same value as a pipe that
    // could not be opened.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace kiv::test
