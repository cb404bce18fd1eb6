// Files on POSIX. Sharing between users of this library follows the
// Windows rules the writers and readers expect: a writer holds an exclusive
// advisory lock, readers hold shared ones, and an open that cannot get its
// lock at once fails.
#include "platform/platform.h"
#include "platform/fault_injection.h"
#include "platform/posix/file_handle.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kiv::os {
namespace {

// Largest single read or write; the kernel caps one call near 2 GiB anyway.
constexpr size_t kMaxChunk = size_t{1} << 30;

// Records errno (as the failed call left it) for operation; returns value.
template <class T>
T Failed(SystemOp operation, T value) {
    RecordSystemError(operation, errno);
    return value;
}

// A path that cannot be given to the file system is recorded as the open
// that could not be made, with what open() says of such a path: ENOENT for
// an empty one, ENAMETOOLONG for one past PATH_MAX, EILSEQ for one that the
// file system's encoding cannot hold.
bool ToFileSystemPath(const wchar_t* path, std::string& out) {
    if (path == nullptr) return false;
    char buffer[PATH_MAX];
    const size_t n = NarrowPath(path, buffer, sizeof buffer);
    if (n == 0) {
        RecordSystemError(SystemOp::Open, ENOENT);
        return false;
    }
    if (n == static_cast<size_t>(-1)) {
        std::string wider(std::wcslen(path) * 4 + 1, '\0');
        const bool encodable = NarrowPath(path, wider.data(), wider.size()) != static_cast<size_t>(-1);
        RecordSystemError(SystemOp::Open, encodable ? ENAMETOOLONG : EILSEQ);
        return false;
    }
    out.assign(buffer, n);
    return true;
}

}  // namespace

File* CreateForWrite(const wchar_t* path, bool readWrite, bool regularOnly) {
    if (fault::Hit(SystemOp::Open)) return nullptr;
    std::string name;
    if (!ToFileSystemPath(path, name)) return nullptr;
    struct stat st;
    const bool special = ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    // A file that is there and is not regular is refused before it is
    // opened, so that a FIFO's reader does not see a writer come and go.
    if (regularOnly && special) {
        // A folder is refused with what the system gives a write to one.
        if (S_ISDIR(st.st_mode)) RecordSystemError(SystemOp::Open, EISDIR);
        return nullptr;
    }
    // A device, FIFO or pipe is opened for writing only, never read or
    // mapped: opened for reading too, a FIFO would not wait for its reader,
    // and what was written before the reader came would be dropped at the
    // close. Non-blocking for the open only where a regular file is wanted:
    // a FIFO without a reader (made after the stat above) fails at once.
    const int access = readWrite && !special ? O_RDWR : O_WRONLY;
    const int fd = ::open(name.c_str(), access | O_CREAT | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0), 0644);
    if (fd < 0) return Failed(SystemOp::Open, nullptr);
    const auto refuse = [fd](SystemOp operation, int number) -> File* {
        RecordSystemError(operation, number);
        ::close(fd);
        return nullptr;
    };
    if (::fstat(fd, &st) != 0) return refuse(SystemOp::Query, errno);
    // A special file made after the stat above: refused with no system
    // cause, as the one found by the stat is.
    if (regularOnly && !S_ISREG(st.st_mode)) return refuse(SystemOp::None, 0);
    if (regularOnly && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return refuse(SystemOp::Open, errno);
    // A regular file: take the exclusive lock before truncating, so that a
    // file another user holds open is left as it is. Devices, FIFOs and
    // pipes have nothing to truncate and are not locked: two writers may
    // share the null device.
    if (S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) return refuse(SystemOp::Lock, errno);
    if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return refuse(SystemOp::Resize, errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    File* file = new (std::nothrow) File{fd};
    if (file == nullptr) return refuse(SystemOp::Memory, ENOMEM);
    return file;
}

File* OpenForRead(const wchar_t* path, bool random) {
    if (fault::Hit(SystemOp::Open)) return nullptr;
    std::string name;
    if (!ToFileSystemPath(path, name)) return nullptr;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failed(SystemOp::Open, nullptr);
    const auto refuse = [fd](SystemOp operation, int number) -> File* {
        RecordSystemError(operation, number);
        ::close(fd);
        return nullptr;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return refuse(SystemOp::Query, errno);
    // A directory opens for reading on POSIX, but holds no frames: what a
    // read of it would say.
    if (S_ISDIR(st.st_mode)) return refuse(SystemOp::Open, EISDIR);
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return refuse(SystemOp::Lock, errno);
    ::posix_fadvise(fd, 0, 0, random ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
    File* file = new (std::nothrow) File{fd};
    if (file == nullptr) return refuse(SystemOp::Memory, ENOMEM);
    return file;
}

bool NoFileAt(const wchar_t* path) {
    if (fault::Hit()) return false;
    // Asked after a failed open, whose record this keeps.
    const SystemError kept = LastSystemError();
    std::string name;
    const bool named = ToFileSystemPath(path, name);
    RecordSystemError(kept.operation, kept.number);
    if (!named) return true;  // no file can bear the name
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return S_ISDIR(st.st_mode);
}

bool IsRegularFile(File* file) {
    struct stat st;
    return file != nullptr && ::fstat(file->fd, &st) == 0 && S_ISREG(st.st_mode);
}

size_t Write(File* file, const void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Write)) return 0;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const size_t chunk = fault::ShortPiece(bytes - done < kMaxChunk ? bytes - done : kMaxChunk);
        const ssize_t n = ::write(file->fd, p + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            RecordSystemError(SystemOp::Write, errno);
            break;
        }
        if (n == 0) {
            RecordSystemError(SystemOp::Write, EIO);
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t WriteLines(File* file, const void* first, size_t pitch, size_t lineBytes, size_t rows) {
    const char* base = static_cast<const char*>(first);
    if (pitch == lineBytes || rows <= 1) return Write(file, base, lineBytes * rows);
    if (fault::Hit(SystemOp::Write)) return 0;
    // Lines with a gap between them go out in batches of one writev each;
    // one system call per line costs more than storing the line itself.
    constexpr size_t kBatch = 1024;  // IOV_MAX on Linux
    iovec iov[kBatch];
    size_t done = 0;
    for (size_t row = 0; row < rows;) {
        const size_t count = rows - row < kBatch ? rows - row : kBatch;
        for (size_t i = 0; i < count; ++i) {
            iov[i].iov_base = const_cast<char*>(base + (row + i) * pitch);
            iov[i].iov_len = lineBytes;
        }
        size_t next = 0;
        while (next < count) {
            const size_t piece = fault::ShortPiece(iov[next].iov_len);
            const ssize_t n = piece < iov[next].iov_len ? ::write(file->fd, iov[next].iov_base, piece)
                                                        : ::writev(file->fd, iov + next, static_cast<int>(count - next));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                RecordSystemError(SystemOp::Write, n < 0 ? errno : EIO);
                return done;
            }
            done += static_cast<size_t>(n);
            // Step past the lines written in full and into a partial one.
            size_t left = static_cast<size_t>(n);
            while (next < count && left >= iov[next].iov_len) left -= iov[next++].iov_len;
            if (next < count) {
                iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + left;
                iov[next].iov_len -= left;
            }
        }
        row += count;
    }
    return done;
}

namespace {

// Reads up to bytes with readAt(p, chunk, done) for the part from done on,
// going on after partial reads and interruptions.
template <class ReadFn>
size_t ReadAll(void* data, size_t bytes, const ReadFn& readAt) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < bytes) {
        const size_t chunk = bytes - done < kMaxChunk ? bytes - done : kMaxChunk;
        const ssize_t n = readAt(p + done, chunk, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            RecordSystemError(SystemOp::Read, errno);
            break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

size_t Read(File* file, void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Read)) return 0;
    return ReadAll(data, bytes, [&](char* p, size_t chunk, size_t) { return ::read(file->fd, p, chunk); });
}

size_t ReadAt(File* file, uint64_t offset, void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Read)) return 0;
    if (offset > static_cast<uint64_t>(INT64_MAX) - bytes) {
        RecordSystemError(SystemOp::Read, EOVERFLOW);
        return 0;
    }
    return ReadAll(data, bytes, [&](char* p, size_t chunk, size_t done) {
        return ::pread(file->fd, p, chunk, static_cast<off_t>(offset + done));
    });
}

bool Seek(File* file, uint64_t offset) {
    if (fault::Hit(SystemOp::Seek)) return false;
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        RecordSystemError(SystemOp::Seek, EOVERFLOW);
        return false;
    }
    return ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) >= 0 || Failed(SystemOp::Seek, false);
}

uint64_t Tell(File* file) {
    const off_t at = ::lseek(file->fd, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

bool Size(File* file, uint64_t* size) {
    if (fault::Hit(SystemOp::Query)) return false;
    struct stat st;
    if (::fstat(file->fd, &st) != 0) return Failed(SystemOp::Query, false);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool CutHere(File* file) {
    if (fault::Hit(SystemOp::Resize)) return false;
    const off_t at = ::lseek(file->fd, 0, SEEK_CUR);
    if (at < 0) return Failed(SystemOp::Seek, false);
    return ::ftruncate(file->fd, at) == 0 || Failed(SystemOp::Resize, false);
}

bool WriteAt(File* file, uint64_t offset, const WritePiece* pieces, size_t count) {
    // In batches of one pwritev each, going on after partial writes.
    constexpr size_t kBatch = 64;
    iovec iov[kBatch];
    for (size_t first = 0; first < count;) {
        int n = 0;
        for (; first + n < count && n < static_cast<int>(kBatch); ++n) {
            iov[n].iov_base = const_cast<void*>(pieces[first + n].data);
            iov[n].iov_len = pieces[first + n].bytes;
        }
        first += static_cast<size_t>(n);
        iovec* next = iov;
        while (n > 0 && next->iov_len == 0) {
            ++next;
            --n;
        }
        while (n > 0) {
            if (offset > static_cast<uint64_t>(INT64_MAX)) {
                RecordSystemError(SystemOp::Write, EFBIG);
                return false;
            }
            const size_t piece = fault::ShortPiece(next->iov_len);
            const ssize_t done = piece < next->iov_len ? ::pwrite(file->fd, next->iov_base, piece, static_cast<off_t>(offset))
                                                       : ::pwritev(file->fd, next, n, static_cast<off_t>(offset));
            if (done < 0) {
                if (errno == EINTR) continue;
                return Failed(SystemOp::Write, false);
            }
            if (done == 0) {
                RecordSystemError(SystemOp::Write, EIO);
                return false;
            }
            offset += static_cast<uint64_t>(done);
            size_t left = static_cast<size_t>(done);
            while (n > 0 && left >= next->iov_len) {
                left -= next->iov_len;
                ++next;
                --n;
            }
            if (n > 0) {
                next->iov_base = static_cast<uint8_t*>(next->iov_base) + left;
                next->iov_len -= left;
            }
        }
    }
    return true;
}

bool CutAt(File* file, uint64_t size) {
    if (size > static_cast<uint64_t>(INT64_MAX)) {
        RecordSystemError(SystemOp::Resize, EFBIG);
        return false;
    }
    return ::ftruncate(file->fd, static_cast<off_t>(size)) == 0 || Failed(SystemOp::Resize, false);
}

bool Close(File* file) {
    if (file == nullptr) return true;
    // An injected close failure still closes the descriptor: only the
    // report differs, as when the kernel fails to write back on close.
    const bool injected = fault::Hit(SystemOp::Close);
    const bool closed = ::close(file->fd) == 0;
    if (!closed) RecordSystemError(SystemOp::Close, errno);
    delete file;
    return closed && !injected;
}

bool Delete(const wchar_t* path) {
    std::string name;
    if (!ToFileSystemPath(path, name)) return false;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) return Failed(SystemOp::Remove, false);
    if (!S_ISREG(st.st_mode)) return false;
    return ::unlink(name.c_str()) == 0 || Failed(SystemOp::Remove, false);
}

}  // namespace kiv::os
