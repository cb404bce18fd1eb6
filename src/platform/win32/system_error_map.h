// System error codes of Windows as the errno values that its C runtime
// gives for them, so that the interface reports one kind of number on
// every system.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"

namespace kiv::os {

// The errno value for a Windows system error code: the C runtime's own
// mapping, which gives EINVAL for codes it does not list, with two codes
// that it leaves at EINVAL given their cause (ERROR_HANDLE_DISK_FULL as
// ENOSPC, ERROR_FILE_TOO_LARGE as EFBIG). 0 for NO_ERROR.
int ErrnoFromWindowsError(DWORD code);

// Records the calling thread's last Windows error (or code) for operation.
void RecordWindowsError(SystemOp operation, DWORD code = GetLastError());

}  // namespace kiv::os
