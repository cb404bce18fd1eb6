// File mapping on Win32: an unnamed read-write mapping object, whose
// creation extends the file to the mapping's size, and real writable views
// at offsets that are multiples of the allocation granularity, flushed
// whole.
#include "platform/platform.h"
#include "platform/fault_injection.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/system_error_map.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace kiv::os {

// Holds the mapping object's handle from CreateMapping to CloseMapping; the File stays the
// caller's to close.
struct Mapping {
    HANDLE handle;
};

Mapping* CreateMapping(File* file, uint64_t bytes, bool* userMapped) {
    if (userMapped != nullptr) *userMapped = false;
    if (fault::Hit(SystemOp::Map)) return nullptr;
    if (file == nullptr) return nullptr;
    const HANDLE handle = CreateFileMappingA(file->handle, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                            static_cast<DWORD>(bytes & 0xFFFFFFFFu), nullptr);
    if (handle == nullptr) {
        const DWORD error = GetLastError();
        if (userMapped != nullptr) *userMapped = error == ERROR_USER_MAPPED_FILE;
        // The mapping object sizes the file: a full disk is its refusal.
        RecordWindowsError(SystemOp::Map, error);
        return nullptr;
    }
    Mapping* mapping = new (std::nothrow) Mapping{handle};
    if (mapping == nullptr) CloseHandle(handle);
    return mapping;
}

// Views still mapped stay valid; each needs its own UnmapView.
void CloseMapping(Mapping* mapping) {
    if (mapping == nullptr) return;
    CloseHandle(mapping->handle);
    delete mapping;
}

uint32_t AllocationGranularity() {
    static const uint32_t granularity = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<uint32_t>(info.dwAllocationGranularity);
    }();
    return granularity;
}

void* MapView(Mapping* mapping, uint64_t offset, size_t length) {
    if (fault::Hit(SystemOp::Map)) return nullptr;
    if (mapping == nullptr || length == 0) return nullptr;
    void* view = MapViewOfFile(mapping->handle, FILE_MAP_WRITE, static_cast<DWORD>(offset >> 32),
                               static_cast<DWORD>(offset & 0xFFFFFFFFu), length);
    if (view == nullptr) RecordWindowsError(SystemOp::Map);
    return view;
}

bool FlushView(Mapping* /*mapping*/, void* view, size_t /*from*/, size_t length) {
    if (fault::Hit(SystemOp::Flush)) return false;
    if (FlushViewOfFile(view, length)) return true;
    RecordWindowsError(SystemOp::Flush);
    return false;
}

bool StoreInView(Mapping* /*mapping*/, void* view, size_t at, const void* data, size_t bytes) {
    if (fault::Hit(SystemOp::Flush)) return false;
    std::memcpy(static_cast<uint8_t*>(view) + at, data, bytes);
    if (FlushViewOfFile(view, 0)) return true;
    RecordWindowsError(SystemOp::Flush);
    return false;
}

bool UnmapView(Mapping* /*mapping*/, void* view, size_t /*length*/) { return view == nullptr || UnmapViewOfFile(view) != 0; }

bool ViewsAreBuffers() { return false; }

// Readers read with ReadFile. A mapped page that cannot be read from the
// disk raises an in-page exception in the reading thread, which this
// backend has no way to catch and turn into a failed read.
struct ReadMapping {};

ReadMapping* MapForRead(File* /*file*/, uint64_t /*bytes*/) { return nullptr; }

void UnmapForRead(ReadMapping* /*mapping*/) {}

const uint8_t* BeginMappedRead(ReadMapping* /*mapping*/, uint64_t /*offset*/, size_t /*bytes*/) { return nullptr; }

bool EndMappedRead(ReadMapping* /*mapping*/) { return true; }

}  // namespace kiv::os
