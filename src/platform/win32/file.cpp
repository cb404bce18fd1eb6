// Files on Win32. Writers create with no sharing, so that while a writer
// holds a file no reader (nor a second writer) of this or any other process
// can open it; readers share with other readers only.
#include "platform/platform.h"
#include "platform/fault_injection.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/system_error_map.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace kiv::os {
namespace {

// Largest single ReadFile or WriteFile: the count is a DWORD.
constexpr size_t kMaxChunk = size_t{1} << 30;

File* Wrap(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) {
        // The sharing check is how Windows holds a file for one writer: its
        // refusal is reported as the lock that POSIX takes for the same.
        const DWORD error = GetLastError();
        const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        RecordWindowsError(held ? SystemOp::Lock : SystemOp::Open, error);
        return nullptr;
    }
    File* file = new (std::nothrow) File{handle};
    if (file == nullptr) {
        CloseHandle(handle);
        RecordSystemError(SystemOp::Memory, ENOMEM);
    }
    return file;
}

size_t WriteAll(File* file, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const size_t chunk = fault::ShortPiece(bytes - done < kMaxChunk ? bytes - done : kMaxChunk);
        DWORD n = 0;
        if (!WriteFile(file->handle, p + done, static_cast<DWORD>(chunk), &n, nullptr)) {
            RecordWindowsError(SystemOp::Write);
            break;
        }
        if (n == 0) {
            RecordSystemError(SystemOp::Write, EIO);
            break;
        }
        done += n;
    }
    return done;
}

}  // namespace

File* CreateForWrite(const wchar_t* path, bool readWrite, bool regularOnly) {
    if (fault::Hit(SystemOp::Open)) return nullptr;
    if (path == nullptr) return nullptr;
    const DWORD access = readWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    // No sharing: a file that another user holds makes the create fail
    // before anything of it is replaced.
    File* file = Wrap(CreateFileW(path, access, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file != nullptr && regularOnly && !IsRegularFile(file)) {
        CloseHandle(file->handle);
        delete file;
        return nullptr;
    }
    return file;
}

bool IsRegularFile(File* file) { return file != nullptr && GetFileType(file->handle) == FILE_TYPE_DISK; }

File* OpenForRead(const wchar_t* path, bool random) {
    if (fault::Hit(SystemOp::Open)) return nullptr;
    if (path == nullptr) return nullptr;
    const DWORD hint = random ? FILE_FLAG_RANDOM_ACCESS : FILE_FLAG_SEQUENTIAL_SCAN;
    return Wrap(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | hint, nullptr));
}

bool NoFileAt(const wchar_t* path) {
    if (fault::Hit()) return false;
    if (path == nullptr) return true;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

size_t Write(File* file, const void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Write)) return 0;
    return WriteAll(file, data, bytes);
}

size_t WriteLines(File* file, const void* first, size_t pitch, size_t lineBytes, size_t rows) {
    const char* base = static_cast<const char*>(first);
    if (pitch == lineBytes || rows <= 1) return Write(file, base, lineBytes * rows);
    if (fault::Hit(SystemOp::Write)) return 0;
    // Lines with a gap between them are gathered into a staging buffer and
    // go out in large writes: one WriteFile per line costs more than
    // copying the line. (WriteFileGather takes only unbuffered, page-sized
    // pieces.) Without the buffer the lines go out one by one.
    constexpr size_t kStageBytes = size_t{1} << 20;
    const size_t perStage = lineBytes < kStageBytes ? kStageBytes / lineBytes : 0;
    std::unique_ptr<char[]> stage(perStage > 1 ? new (std::nothrow) char[perStage * lineBytes] : nullptr);
    size_t done = 0;
    for (size_t row = 0; row < rows;) {
        if (stage == nullptr) {
            const size_t n = WriteAll(file, base + row * pitch, lineBytes);
            done += n;
            if (n != lineBytes) return done;
            ++row;
            continue;
        }
        const size_t count = rows - row < perStage ? rows - row : perStage;
        for (size_t i = 0; i < count; ++i) std::memcpy(stage.get() + i * lineBytes, base + (row + i) * pitch, lineBytes);
        const size_t n = WriteAll(file, stage.get(), count * lineBytes);
        done += n;
        if (n != count * lineBytes) return done;
        row += count;
    }
    return done;
}

size_t Read(File* file, void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Read)) return 0;
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const size_t chunk = bytes - done < kMaxChunk ? bytes - done : kMaxChunk;
        DWORD n = 0;
        if (!ReadFile(file->handle, p + done, static_cast<DWORD>(chunk), &n, nullptr)) {
            // The write end of a pipe closed: the end of its data.
            if (GetLastError() != ERROR_BROKEN_PIPE) RecordWindowsError(SystemOp::Read);
            break;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

size_t ReadAt(File* file, uint64_t offset, void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Read)) return 0;
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const uint64_t at = offset + done;
        if (at > static_cast<uint64_t>(INT64_MAX)) break;
        const size_t chunk = bytes - done < kMaxChunk ? bytes - done : kMaxChunk;
        // On a handle opened for synchronous access the offset of the
        // OVERLAPPED record positions the read, and the call returns when
        // it is done.
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!ReadFile(file->handle, p + done, static_cast<DWORD>(chunk), &n, &where)) {
            // Reading at or past the end reports ERROR_HANDLE_EOF: a short read.
            if (GetLastError() != ERROR_HANDLE_EOF) RecordWindowsError(SystemOp::Read);
            break;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

bool Seek(File* file, uint64_t offset) {
    if (fault::Hit(SystemOp::Seek)) return false;
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        RecordSystemError(SystemOp::Seek, EOVERFLOW);
        return false;
    }
    LONG high = static_cast<LONG>(offset >> 32);
    // INVALID_SET_FILE_POINTER is also a valid low half; only the last
    // error tells a failure from an offset whose low half is 0xFFFFFFFF.
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file->handle, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        RecordWindowsError(SystemOp::Seek);
        return false;
    }
    return true;
}

uint64_t Tell(File* file) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file->handle, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 0;
    return (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
}

bool Size(File* file, uint64_t* size) {
    if (fault::Hit(SystemOp::Query)) return false;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file->handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        RecordWindowsError(SystemOp::Query);
        return false;
    }
    *size = (static_cast<uint64_t>(high) << 32) | low;
    return true;
}

bool CutHere(File* file) {
    if (fault::Hit(SystemOp::Resize)) return false;
    if (SetEndOfFile(file->handle)) return true;
    RecordWindowsError(SystemOp::Resize);
    return false;
}

bool WriteAt(File* file, uint64_t offset, const WritePiece* pieces, size_t count) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        RecordSystemError(SystemOp::Write, EFBIG);
        return false;
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file->handle, at, nullptr, FILE_BEGIN)) {
        RecordWindowsError(SystemOp::Seek);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (WriteAll(file, pieces[i].data, pieces[i].bytes) != pieces[i].bytes) return false;
    }
    return true;
}

bool CutAt(File* file, uint64_t size) {
    if (size > static_cast<uint64_t>(INT64_MAX)) {
        RecordSystemError(SystemOp::Resize, EFBIG);
        return false;
    }
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(file->handle, at, nullptr, FILE_BEGIN)) {
        RecordWindowsError(SystemOp::Seek);
        return false;
    }
    if (SetEndOfFile(file->handle)) return true;
    RecordWindowsError(SystemOp::Resize);
    return false;
}

bool Close(File* file) {
    if (file == nullptr) return true;
    // An injected close failure still closes the handle: only the report
    // differs, as when the system fails to write back on close.
    const bool injected = fault::Hit(SystemOp::Close);
    const bool closed = CloseHandle(file->handle) != 0;
    if (!closed) RecordWindowsError(SystemOp::Close);
    delete file;
    return closed && !injected;
}

bool Delete(const wchar_t* path) {
    if (path == nullptr) return false;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        RecordWindowsError(SystemOp::Remove);
        return false;
    }
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
    if (DeleteFileW(path)) return true;
    RecordWindowsError(SystemOp::Remove);
    return false;
}

}  // namespace kiv::os
