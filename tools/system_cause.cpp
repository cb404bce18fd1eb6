/*
 * Turns the error number and operation that the library recorded for the calling thread into a
 * phrase for the tool's error line. LastSystemCause fetches the record, and SystemCauseWords picks
 * the words: a refused lock first, then the errno values with wording of their own, then the
 * system's message. Some branches query the file system again, so they describe it as it is when
 * the words are made, which may differ from the moment of failure.
 */
#include "system_cause.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "output_cause.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

namespace fs = std::filesystem;

// A bare name such as "a.tif" has an empty parent, which becomes "." so that the checks and
// messages have a directory to name.
std::string DirectoryOf(const std::string& path) {
    const fs::path parent = FsPath(path).parent_path();
    return parent.empty() ? std::string(".") : Utf8Text(parent);
}

// Each phrase has to read on from "while", as in "(while writing it)".
const char* OperationWords(uint32_t operation) {
    switch (operation) {
        case KIV_SYSTEM_OPEN: return "opening it";
        case KIV_SYSTEM_READ: return "reading it";
        case KIV_SYSTEM_WRITE: return "writing it";
        case KIV_SYSTEM_SEEK: return "moving in it";
        case KIV_SYSTEM_RESIZE: return "sizing it";
        case KIV_SYSTEM_MAP: return "mapping it";
        case KIV_SYSTEM_FLUSH: return "bringing its data to the disk";
        case KIV_SYSTEM_CLOSE: return "closing it";
        case KIV_SYSTEM_REMOVE: return "removing it";
        case KIV_SYSTEM_LOCK: return "taking it for this program";
        case KIV_SYSTEM_QUERY: return "asking its size";
        case KIV_SYSTEM_MEMORY: return "committing working memory";
        default: return "a system call";
    }
}

// The error_code overload does not throw; a query that fails counts as not existing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(FsPath(path), ec);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(FsPath(path), ec);
}

}  // namespace

SystemCause LastSystemCause() {
    SystemCause c;
    uint32_t result = 0;
    // On a zero return the fields are dropped for a fresh SystemCause, whose error of 0 makes
    // known() false.
    if (!KIV_GetSystemError(&c.error, &c.operation, &result)) return {};
    return c;
}

std::string SystemCauseWords(const SystemCause& cause, const std::string& path, FileSide side) {
    if (!cause.known()) return "";
    const bool output = side == FileSide::Output;
    // A file held by another writer or reader: a lock refused on POSIX, the
    // sharing check on Windows, which the library reports as a lock too.
    if (cause.operation == KIV_SYSTEM_LOCK) return "another writer or reader has it open";
    switch (cause.error) {
        case ENOENT:
            if (!output) return "no such file";
            if (!Exists(DirectoryOf(path))) return "cannot be created: the directory " + DirectoryOf(path) + " does not exist";
            if (!IsDirectory(DirectoryOf(path))) return "cannot be created: " + DirectoryOf(path) + " is not a directory";
            return "cannot be created: the file system of " + DirectoryOf(path) + " has no place for it";
        // Only the direct parent is tested. For "a/c.tif" with a regular file "a", the message
        // names "a"; for "a/b/c.tif" the parent "a/b" does not exist, so the general sentence is
        // used.
        case ENOTDIR:
            if (output && Exists(DirectoryOf(path)) && !IsDirectory(DirectoryOf(path))) {
                return "cannot be created: " + DirectoryOf(path) + " is not a directory";
            }
            return "a folder in its path is not a directory";
        case EISDIR: return "it is a directory";
        case EACCES:
        case EPERM:
            if (!output) return "no permission to read it";
            // When the open failed and no file is there, creating it was refused, so the directory
            // is named instead of the file.
            if (cause.operation == KIV_SYSTEM_OPEN && !Exists(path)) return "cannot be created: no permission to write in " + DirectoryOf(path);
#if defined(_WIN32)
            // Windows reports a file that another program holds the same way.
            return "another program has it open, or there is no permission to write it";
#else
            return "no permission to write it";
#endif
        case EROFS: return DirectoryOf(path) + " is on a read-only file system";
        case ENOSPC: return DiskFullWords(path);
        // Reaches here as an errno on POSIX because main ignores SIGXFSZ. A process limit, when
        // set, is reported before the file system's own maximum.
        case EFBIG: {
            const std::string limit = FileSizeLimitWords();
            return limit.empty() ? "the file would be larger than its file system takes" : limit;
        }
        case EPIPE: return ReaderGoneWords(path);
        case ENAMETOOLONG: return "the name is too long for the file system";
        case EILSEQ: return "the name cannot be given to the file system in its encoding";
        case EMFILE:
        case ENFILE: return "too many files are open";
        case ENOMEM: return "out of memory";
        // Other values fall through to the system's message.
        default: break;
    }
#if defined(EWOULDBLOCK)
    if (cause.error == EWOULDBLOCK || cause.error == EAGAIN) {
        if (cause.operation == KIV_SYSTEM_LOCK) return "another writer or reader has it open";
    }
#endif
    // The system's own words, and what the library was doing.
    return std::generic_category().message(cause.error) + " (while " + OperationWords(cause.operation) + ")";
}

}  // namespace kiv::tool
