// The system's cause of a failed file call, as the library recorded it for
// the calling thread (KIV_GetSystemError), in the tool's words. Read it
// right after the failed export: the next export on the thread clears it.
#pragma once

#include <cstdint>
#include <string>

#include "kiv.h"

namespace kiv::tool {

struct SystemCause {
    int32_t error = 0;                     // an errno value; 0 when the library recorded none
    uint32_t operation = KIV_SYSTEM_NONE;  // KIV_SYSTEM_*
    bool known() const { return error != 0; }
};

// The cause of the calling thread's last failed export.
SystemCause LastSystemCause();

enum class FileSide { Input, Output };

// The cause in words for a failed call on path ("no such file", "the disk
// is full (...)", "no permission to write in DIR"), "" when cause is not
// known. side tells what the tool did with the file: read it or make it.
std::string SystemCauseWords(const SystemCause& cause, const std::string& path, FileSide side);

}  // namespace kiv::tool
