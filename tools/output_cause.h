// Why an output file could not be created or written, in words. The
// library reports only that a file failed (result 12); the file system and
// the process's limits can often tell the cause: a missing directory, a
// read-only file system, no permission, a full disk, the file-size limit.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::tool {

// The cause of a failed creation of path, or "" when none is found.
std::string WhyNotCreated(const std::string& path);

// For a writer that seeks back in its file (TIFF, AVI): that path is a
// pipe, a socket or a device, which cannot seek; "" when it is none.
std::string WhyNotSeekable(const std::string& path);

// The cause of a failed write to path, a file that was open: wantedEnd is
// the size the file would have had after the write. Called before any
// partial file is removed, and before any other call of the library on
// this thread, whose system error it may give. "" when no cause is found.
std::string WhyWriteFailed(const std::string& path, uint64_t wantedEnd);

}  // namespace kiv::tool
