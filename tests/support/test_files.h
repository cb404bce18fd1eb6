// Helpers shared by the tests: a fresh temporary directory per test, wide
// paths, whole-file reads and library initialisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::test {

// Calls KIV_Init once for the test process (later calls do nothing).
void EnsureInit();

// A directory that exists for the life of the object and is removed after.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path()/name
    std::string File(const std::string& name) const;

private:
    std::string path_;
};

// UTF-8 to the platform's wide form, by the library's own conversion; empty
// for text that is not valid UTF-8.
std::wstring Wide(const std::string& utf8);

// UTF-8 to the narrow form that the A exports take: UTF-8 itself on POSIX,
// the system code page on Windows. Empty when the code page lacks one of
// the characters.
std::string Narrow(const std::string& utf8);

// Whole file contents; empty when the file is missing.
std::vector<uint8_t> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

// True when the test program is a Windows build running under Wine, whose
// system libraries differ from Windows' in places.
bool UnderWine();

// Runs a shell command; returns its exit status and fills out with stdout.
int RunCommand(const std::string& command, std::string* out = nullptr);

}  // namespace kiv::test
