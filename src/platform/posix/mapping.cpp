// File mapping on POSIX: the mapping object sizes the file, views are
// shared writable mappings at page-aligned offsets.
#include "platform/platform.h"
#include "platform/fault_injection.h"
#include "platform/posix/file_handle.h"

#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace kiv::os {

struct Mapping {
    int fd;
    uint64_t size;  // views end at or before this, as with a sized mapping object
};

Mapping* CreateMapping(File* file, uint64_t bytes, bool* userMapped) {
    if (userMapped != nullptr) *userMapped = false;
    if (fault::Hit()) return nullptr;
    if (file == nullptr || bytes > static_cast<uint64_t>(INT64_MAX)) return nullptr;
    if (::ftruncate(file->fd, static_cast<off_t>(bytes)) != 0) return nullptr;
    return new (std::nothrow) Mapping{file->fd, bytes};
}

void CloseMapping(Mapping* mapping) { delete mapping; }

uint32_t AllocationGranularity() {
    static const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

void* MapView(Mapping* mapping, uint64_t offset, size_t length) {
    if (fault::Hit()) return nullptr;
    if (mapping == nullptr || length == 0 || offset > mapping->size || length > mapping->size - offset) return nullptr;
    // Reserve the disk blocks of the view first. A store through a mapping
    // of a sparse file on a full disk would raise SIGBUS; reserving turns
    // that into a mapping failure the writer can report.
    if (::posix_fallocate(mapping->fd, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
        return nullptr;
    }
    void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, static_cast<off_t>(offset));
    return view == MAP_FAILED ? nullptr : view;
}

bool FlushView(void* view, size_t length) {
    if (fault::Hit()) return false;
    return ::msync(view, length, MS_ASYNC) == 0;
}

bool UnmapView(void* view, size_t length) { return view == nullptr || ::munmap(view, length) == 0; }

}  // namespace kiv::os
