// Reads the causes from the file system and the process limits, never from
// the library: for the failures whose cause the library did not record
// (system_cause.h gives those it did).
#include "output_cause.h"

#include <filesystem>
#include <system_error>

#include "tool_common.h"

#if !defined(_WIN32)
#include <cerrno>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace kiv::tool {
namespace {

namespace fs = std::filesystem;

// Looks for the cause of a failure by probing the system once it has happened. Each Why function
// tests its causes in a fixed order and returns the first that holds, or an empty string. The
// probes mostly ask about the parent directory, since the output itself may not exist; a bare file
// name has no parent and stands for the current directory. On Windows the three system helpers
// report nothing, so their causes are passed over.
fs::path Directory(const std::string& path) {
    fs::path parent = FsPath(path).parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

bool ReadOnlyFileSystem(const fs::path& dir) {
#if defined(_WIN32)
    (void)dir;
    return false;
#else
    struct statvfs st {};
    // A failed query counts as not read-only, so the caller goes on to its next cause.
    return ::statvfs(dir.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY) != 0;
#endif
}

bool MayNotWrite(const fs::path& dir) {
#if defined(_WIN32)
    (void)dir;
    return false;
#else
    // errno is read only after access has failed, when it is meaningful; failures other than
    // EACCES are not put down to permissions.
    return ::access(dir.c_str(), W_OK) != 0 && errno == EACCES;
#endif
}

// The process's file-size limit (ulimit -f) in bytes, or 0 when there is none.
uint64_t FileSizeLimit() {
#if defined(_WIN32)
    return 0;
#else
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<uint64_t>(limit.rlim_cur);
#endif
}

// Standard output as the tool opened it: the writers reach it through its
// alias /dev/stdout.
bool IsStandardOutputAlias(const std::string& path) {
#if defined(_WIN32)
    (void)path;
    return false;
#else
    return path == "/dev/stdout";
#endif
}

// Standard output is a pipe or FIFO whose reader has gone.
bool ReaderHasGone() {
#if defined(_WIN32)
    return false;
#else
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
#endif
}

// Standard output is a device (/dev/full, a terminal): it has no file
// system whose free space would mean anything.
bool StandardOutputIsDevice() {
#if defined(_WIN32)
    return false;
#else
    struct stat st {};
    return ::fstat(STDOUT_FILENO, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
#endif
}

// Free bytes on the file system of standard output, or false when it
// cannot be asked (the alias /dev/stdout lies on another file system) or
// standard output is a device.
bool StandardOutputSpace(uint64_t* available) {
#if defined(_WIN32)
    (void)available;
    return false;
#else
    struct statvfs st {};
    if (StandardOutputIsDevice() || ::fstatvfs(STDOUT_FILENO, &st) != 0) return false;
    *available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
#endif
}

}  // namespace

std::string WhyNotSeekable(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(FsPath(path), ec);
    // status follows symbolic links, so a link to a pipe counts as a pipe. Directories are left to
    // WhyNotCreated.
    if (ec || !fs::exists(status) || fs::is_regular_file(status) || fs::is_directory(status)) return "";
    const char* what = fs::is_fifo(status) ? "a pipe" : fs::is_socket(status) ? "a socket" : "a device";
    return path + " is " + what + ", which cannot seek back as this format's writer must; give a file name";
}

std::string WhyNotCreated(const std::string& path) {
    std::error_code ec;
    const fs::path dir = Directory(path);
    // Existence comes first: a missing directory would also fail the next test and be reported as
    // not a directory.
    if (!fs::exists(dir, ec)) return "the directory " + Utf8Text(dir) + " does not exist";
    if (!fs::is_directory(dir, ec)) return Utf8Text(dir) + " is not a directory";
    if (fs::is_directory(FsPath(path), ec)) return "it is a directory";
    if (ReadOnlyFileSystem(dir)) return Utf8Text(dir) + " is on a read-only file system";
    if (MayNotWrite(dir)) return "no permission to write in " + Utf8Text(dir);
    return "";
}

namespace {

// Free bytes where path is written; false when it cannot be asked.
bool AvailableFor(const std::string& path, uint64_t* available) {
    if (IsStandardOutputAlias(path)) return StandardOutputSpace(available);
    std::error_code ec;
    const fs::space_info space = fs::space(Directory(path), ec);
    *available = space.available;
    return !ec;
}

}  // namespace

std::string DiskFullWords(const std::string& path) {
    if (IsStandardOutputAlias(path) && StandardOutputIsDevice()) return "the device of standard output is full";
    uint64_t available = 0;
    if (!AvailableFor(path, &available)) return "the disk is full";
    return "the disk is full (" + HumanBytes(static_cast<double>(available)) + " free after the failure)";
}

std::string FileSizeLimitWords() {
    const uint64_t limit = FileSizeLimit();
    if (limit == 0) return "";
    return "the file would pass the file-size limit of " + std::to_string(limit) + " bytes (ulimit -f)";
}

std::string ReaderGoneWords(const std::string& path) {
    return IsStandardOutputAlias(path) ? "the reader of standard output has closed it" : "the reader of " + path + " has closed it";
}

std::string WhyWriteFailed(const std::string& path, uint64_t wantedEnd) {
    const bool standardOutput = IsStandardOutputAlias(path);
    if (standardOutput && ReaderHasGone()) return ReaderGoneWords(path);
    const fs::path dir = Directory(path);
    if (!standardOutput && ReadOnlyFileSystem(dir)) return Utf8Text(dir) + " is on a read-only file system";
    const uint64_t limit = FileSizeLimit();
    if (limit != 0 && wantedEnd > limit) return FileSizeLimitWords();
    const uint64_t size = FileBytes(path);
    uint64_t available = 0;
    if (AvailableFor(path, &available) && wantedEnd > size && available < wantedEnd - size) return DiskFullWords(path);
    return "";
}

}  // namespace kiv::tool
