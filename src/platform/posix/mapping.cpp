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

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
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

}  // namespace kiv::os
