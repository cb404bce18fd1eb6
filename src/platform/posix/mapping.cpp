// File mapping on POSIX. The mapping object sizes the file; a view is a
// buffer of the mapping's own, reused from view to view, whose stored
// bytes are written to the file at their offset when the view is
// flushed. Stores into a fresh shared mapping of a file fault page by page
// through the file system, and a sparse file on a full disk answers them
// with SIGBUS; a write of the same bytes costs a fraction of that and
// reports a full disk as a short write.
#include "platform/platform.h"
#include "platform/fault_injection.h"
#include "platform/posix/file_handle.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::os {

struct Mapping {
    File* file;
    uint64_t size;      // views end at or before this, as with a sized mapping object
    uint8_t* buffer;    // the view's memory, grown to the largest view
    size_t capacity;    // bytes of buffer
    uint64_t viewAt;    // file offset of the mapped view
    bool viewMapped;
};

namespace {

// The view's bytes at their offset in the file; false when not every byte
// reached it.
bool WriteToFile(const Mapping* mapping, const void* data, size_t bytes, uint64_t offset) {
    const WritePiece piece{data, bytes};
    return WriteAt(mapping->file, offset, &piece, 1);
}

}  // namespace

Mapping* CreateMapping(File* file, uint64_t bytes, bool* userMapped) {
    if (userMapped != nullptr) *userMapped = false;
    if (fault::Hit(SystemOp::Map)) return nullptr;
    if (file == nullptr) return nullptr;
    if (bytes > static_cast<uint64_t>(INT64_MAX)) {
        RecordSystemError(SystemOp::Resize, EFBIG);
        return nullptr;
    }
    if (::ftruncate(file->fd, static_cast<off_t>(bytes)) != 0) {
        RecordSystemError(SystemOp::Resize, errno);
        return nullptr;
    }
    Mapping* mapping = new (std::nothrow) Mapping{file, bytes, nullptr, 0, 0, false};
    if (mapping == nullptr) RecordSystemError(SystemOp::Memory, ENOMEM);
    return mapping;
}

void CloseMapping(Mapping* mapping) {
    if (mapping == nullptr) return;
    ReleasePages(mapping->buffer, mapping->capacity);
    delete mapping;
}

uint32_t AllocationGranularity() {
    static const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

void* MapView(Mapping* mapping, uint64_t offset, size_t length) {
    if (fault::Hit(SystemOp::Map)) return nullptr;
    if (mapping == nullptr || mapping->viewMapped || length == 0 || offset > mapping->size ||
        length > mapping->size - offset) {
        return nullptr;
    }
    if (mapping->capacity < length) {
        // Views of equal frames differ in length by less than the
        // granularity (the frame's place in its first unit): room for the
        // longest of them grows the buffer once.
        ReleasePages(mapping->buffer, mapping->capacity);
        mapping->capacity = 0;
        const size_t room = length + AllocationGranularity();
        mapping->buffer = static_cast<uint8_t*>(CommitPages(room));
        if (mapping->buffer == nullptr) return nullptr;
        mapping->capacity = room;
    }
    mapping->viewAt = offset;
    mapping->viewMapped = true;
    return mapping->buffer;
}

bool FlushView(Mapping* mapping, void* view, size_t from, size_t length) {
    if (fault::Hit(SystemOp::Flush)) return false;
    if (mapping == nullptr || view != mapping->buffer || !mapping->viewMapped || from > length) return false;
    return WriteToFile(mapping, mapping->buffer + from, length - from, mapping->viewAt + from);
}

bool StoreInView(Mapping* mapping, void* view, size_t at, const void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Flush)) return false;
    if (mapping == nullptr || view != mapping->buffer || !mapping->viewMapped) return false;
    return WriteToFile(mapping, data, bytes, mapping->viewAt + at);
}

bool UnmapView(Mapping* mapping, void* view, size_t /*length*/) {
    if (view == nullptr) return true;
    if (mapping == nullptr || view != mapping->buffer) return false;
    mapping->viewMapped = false;
    return true;
}

bool ViewsAreBuffers() { return true; }

// ---------------------------------------------------------------- read-only mapping
//
// A page of a read that the file no longer holds (another process cut the
// file) or that the disk cannot give raises SIGBUS. While a read is open,
// the library's SIGBUS handler puts a page of zeros in place of such a
// page, marks the read spoiled and lets the reader go on; the reader then
// reads the frame again with ReadAt, which reports the short file or the
// read error as a failed read. A fault anywhere else goes to the handler
// that was installed before. The handler is installed at the first mapping
// and reads go through the mapping only while it is still the process's
// handler, so an application that installs its own later is left alone.
// Cuts made between reads are seen in the file size before a read begins.

struct ReadMapping {
    int fd;
    const uint8_t* base;
    size_t length;
    bool spoiled;  // a read found a page missing: the mapping holds zero pages
};

namespace {

struct OpenRead {
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<bool> spoiled{false};
};
OpenRead g_openRead;
struct sigaction g_previousBus;
std::once_flag g_busOnce;
bool g_busInstalled = false;
uintptr_t g_page = 0;  // the page size, read before the handler is installed

void PassOn(int signal, siginfo_t* info, void* context) {
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
        g_previousBus.sa_sigaction(signal, info, context);
    } else if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(signal);
    } else {
        // The default action: the faulting access runs again and ends the
        // process as it would have without this handler.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
    }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (at >= g_openRead.begin.load() && at < g_openRead.end.load()) {
        const uintptr_t page = at & ~(g_page - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), g_page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            g_openRead.spoiled.store(true);
            return;
        }
    }
    PassOn(signal, info, context);
}

bool BusHandlerInPlace() {
    std::call_once(g_busOnce, [] {
        g_page = AllocationGranularity();
        struct sigaction ours {};
        ours.sa_sigaction = OnBusError;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&ours.sa_mask);
        g_busInstalled = ::sigaction(SIGBUS, &ours, &g_previousBus) == 0;
    });
    struct sigaction now {};
    return g_busInstalled && ::sigaction(SIGBUS, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
           now.sa_sigaction == OnBusError;
}

}  // namespace

ReadMapping* MapForRead(File* file, uint64_t bytes) {
    if (fault::Hit()) return nullptr;
    struct stat st;
    if (file == nullptr || bytes == 0 || bytes > SIZE_MAX || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) < bytes || !BusHandlerInPlace()) {
        return nullptr;
    }
    void* base = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_SHARED, file->fd, 0);
    if (base == MAP_FAILED) return nullptr;
    ReadMapping* mapping =
        new (std::nothrow) ReadMapping{file->fd, static_cast<const uint8_t*>(base), static_cast<size_t>(bytes), false};
    if (mapping == nullptr) ::munmap(base, static_cast<size_t>(bytes));
    return mapping;
}

void UnmapForRead(ReadMapping* mapping) {
    if (mapping == nullptr) return;
    ::munmap(const_cast<uint8_t*>(mapping->base), mapping->length);
    delete mapping;
}

const uint8_t* BeginMappedRead(ReadMapping* mapping, uint64_t offset, size_t bytes) {
    if (mapping == nullptr) return nullptr;
    if (fault::Hit()) return nullptr;
    if (mapping->spoiled || offset > mapping->length || bytes > mapping->length - offset) return nullptr;
    struct stat st;
    if (::fstat(mapping->fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < offset + bytes || !BusHandlerInPlace()) {
        return nullptr;
    }
    const uint8_t* at = mapping->base + offset;
    uintptr_t idle = 0;
    // One read at a time in the process; another one reads with ReadAt.
    if (!g_openRead.begin.compare_exchange_strong(idle, reinterpret_cast<uintptr_t>(at))) return nullptr;
    g_openRead.spoiled.store(false);
    g_openRead.end.store(reinterpret_cast<uintptr_t>(at) + bytes);
    return at;
}

bool EndMappedRead(ReadMapping* mapping) {
    const bool spoiled = g_openRead.spoiled.load();
    g_openRead.end.store(0);
    g_openRead.begin.store(0);
    if (spoiled && mapping != nullptr) mapping->spoiled = true;
    return !spoiled;
}

}  // namespace kiv::os
