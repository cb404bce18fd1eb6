// Reads the causes from the file system and the process limits, never from
// the library.
#include "output_cause.h"

#include <filesystem>
#include <system_error>

#include "tool_common.h"

#if !defined(_WIN32)
#include <cerrno>
#include <sys/resource.h>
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

std::string WhyWriteFailed(const std::string& path, uint64_t wantedEnd) {
    std::error_code ec;
    const fs::path dir = Directory(path);
    if (ReadOnlyFileSystem(dir)) return Utf8Text(dir) + " is on a read-only file system";
    const uint64_t limit = FileSizeLimit();
    if (limit != 0 && wantedEnd > limit) {
        return "the file would pass the file-size limit of " + std::to_string(limit) + " bytes (ulimit -f)";
    }
    const uint64_t size = FileBytes(path);
    const fs::space_info space = fs::space(dir, ec);
    // Only the growth needs space: going from 900 to 1000 bytes with 60 free is a full disk, with
    // 100 free it is not. Testing wantedEnd against size first keeps the unsigned subtraction from
    // wrapping.
    if (!ec && wantedEnd > size && space.available < wantedEnd - size) {
        return "the disk is full (" + HumanBytes(static_cast<double>(space.available)) + " free after the failure)";
    }
    return "";
}

}  // namespace kiv::tool
