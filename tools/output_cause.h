// Why an output file could not be created or written, in words, where the
// library recorded no system cause (system_cause.h gives those it did): the
// file system and the process's limits can often tell the cause after the
// fact: a missing directory, a read-only file system, no permission, a full
// disk, the file-size limit, a special file where a regular one is needed.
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
// partial file is removed. "" when no cause is found.
std::string WhyWriteFailed(const std::string& path, uint64_t wantedEnd);

// The words of causes that are known, with the figures the file system
// and the process limits give: "the disk is full (1.2 MB free after the
// failure)", the file-size limit of `ulimit -f` ("" when there is none), a
// pipe whose reader has closed it.
std::string DiskFullWords(const std::string& path);
std::string FileSizeLimitWords();
std::string ReaderGoneWords(const std::string& path);

}  // namespace kiv::tool
