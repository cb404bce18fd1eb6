/*
 * Turns a Windows error code into an errno value and passes it on to RecordSystemError under the
 * operation that failed. The lookup tries the exact table first, then two numeric ranges, and
 * settles on EINVAL when neither matches.
 */
#include "platform/win32/system_error_map.h"

#include <cerrno>

namespace kiv::os {
namespace {

// One exact code and its errno value. The scan stops at the first match, so a second entry for the
// same code would have no effect.
struct ErrorEntry {
    DWORD code;
    int number;
};

// The C runtime's table, in its order.
constexpr ErrorEntry kErrors[] = {
    {ERROR_INVALID_FUNCTION, EINVAL},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_ARENA_TRASHED, ENOMEM},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_INVALID_BLOCK, ENOMEM},
    {ERROR_BAD_ENVIRONMENT, E2BIG},
    {ERROR_BAD_FORMAT, ENOEXEC},
    {ERROR_INVALID_ACCESS, EINVAL},
    {ERROR_INVALID_DATA, EINVAL},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_CURRENT_DIRECTORY, EACCES},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_NO_MORE_FILES, ENOENT},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_CANNOT_MAKE, EACCES},
    {ERROR_FAIL_I24, EACCES},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_NO_PROC_SLOTS, EAGAIN},
    {ERROR_DRIVE_LOCKED, EACCES},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_INVALID_TARGET_HANDLE, EBADF},
    {ERROR_WAIT_NO_CHILDREN, ECHILD},
    {ERROR_CHILD_NOT_COMPLETE, ECHILD},
    {ERROR_DIRECT_ACCESS_HANDLE, EBADF},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_SEEK_ON_DEVICE, EACCES},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_LOCKED, EACCES},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_MAX_THRDS_REACHED, EAGAIN},
    {ERROR_LOCK_FAILED, EACCES},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_FILENAME_EXCED_RANGE, ENOENT},
    {ERROR_NESTING_NOT_ALLOWED, EAGAIN},
    {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
    // Left at EINVAL by the runtime; their cause is plain.
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_FILE_TOO_LARGE, EFBIG},
};

}  // namespace

int ErrnoFromWindowsError(DWORD code) {
    // Without this test success would fall through to EINVAL.
    if (code == NO_ERROR) return 0;
    for (const ErrorEntry& e : kErrors) {
        if (e.code == code) return e.number;
    }
    // The runtime's two ranges: write protection to sharing-buffer
    // overflow, and the executable-format errors.
    if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
    // ERROR_BAD_EXE_FORMAT (193) has no table entry but lies within 188 to 202, so it gives
    // ENOEXEC.
    if (code >= ERROR_INVALID_STARTING_CODESEG && code <= ERROR_INFLOOP_IN_RELOC_CHAIN) return ENOEXEC;
    // ERROR_INVALID_NAME (123) ends here. No failure code comes out as 0.
    return EINVAL;
}

// The default code is read where the call is written, so another system call between the failure
// and this one can replace it; Wrap saves the code first and passes it in.
void RecordWindowsError(SystemOp operation, DWORD code) { RecordSystemError(operation, ErrnoFromWindowsError(code)); }

}  // namespace kiv::os
