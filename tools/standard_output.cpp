// Standard output as a file for the writers: on POSIX systems the library
// opens /dev/stdout, a new handle on whatever standard output is (a pipe, a
// FIFO, a device or a regular file).
#include "standard_output.h"

#include "tool_common.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kiv::tool {

std::string StandardOutputPath(const std::string& input) {
#if defined(_WIN32)
    (void)input;
    throw ToolError(kExitUsage, "-: standard output cannot be opened as a file on Windows; give a file name");
#else
    if (::isatty(STDOUT_FILENO)) throw ToolError(kExitOutput, "-: standard output is a terminal; redirect it to a file or a pipe");
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) != 0) throw ToolError(kExitOutput, "-: standard output is closed");
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
        throw ToolError(kExitOutput, "-: standard output is the input file " + input + "; give another output");
    }
    if (S_ISREG(out.st_mode)) {
        // Opening /dev/stdout again starts at the beginning of the file and
        // cuts it, which would lose what is there.
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags >= 0 && (flags & O_APPEND) != 0) {
            throw ToolError(kExitOutput, "-: standard output appends to a file (>>), which the output would cut; give the file name");
        }
        if (::lseek(STDOUT_FILENO, 0, SEEK_CUR) > 0) {
            throw ToolError(kExitOutput, "-: standard output is a file already written to, which the output would cut; give the file name");
        }
    }
    return "/dev/stdout";
#endif
}

}  // namespace kiv::tool
