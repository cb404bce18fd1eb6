// libtiff's file input and output through the platform layer's file calls:
// the client procedures of TIFFClientOpenExt. The file belongs to the
// caller; libtiff's close leaves it open.
#include "platform/tiff_file.h"

#include <cstdarg>
#include <cstdio>

namespace kiv::os {
namespace {

TiffFile& Of(thandle_t handle) { return *static_cast<TiffFile*>(handle); }

// Records a failure; false from then on.
bool Usable(TiffFile& io, bool ok) {
    if (!ok) io.failed = true;
    return !io.failed;
}

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t bytes) {
    TiffFile& io = Of(handle);
    if (!Usable(io, bytes >= 0)) return -1;
    const size_t n = Read(io.file, data, static_cast<size_t>(bytes));
    Usable(io, n == static_cast<size_t>(bytes));
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* data, tmsize_t bytes) {
    TiffFile& io = Of(handle);
    if (!Usable(io, bytes >= 0)) return -1;
    const size_t n = Write(io.file, data, static_cast<size_t>(bytes));
    Usable(io, n == static_cast<size_t>(bytes));
    return static_cast<tmsize_t>(n);
}

// libtiff passes a relative offset as the unsigned form of a signed one, so
// the sum wraps as signed arithmetic would.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    TiffFile& io = Of(handle);
    constexpr auto kFailed = static_cast<toff_t>(-1);
    if (!Usable(io, whence == SEEK_SET || whence == SEEK_CUR || whence == SEEK_END)) return kFailed;
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = Tell(io.file);
    if (whence == SEEK_END && !Usable(io, Size(io.file, &base))) return kFailed;
    const uint64_t to = base + offset;
    return Usable(io, Seek(io.file, to)) ? to : kFailed;
}

toff_t SizeProc(thandle_t handle) {
    TiffFile& io = Of(handle);
    uint64_t size = 0;
    return io.failed || !Usable(io, Size(io.file, &size)) ? 0 : size;
}

int CloseProc(thandle_t) { return 0; }

// The file is not mapped: libtiff then reads through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Takes libtiff's messages for the file and drops them; returning 1 keeps
// libtiff from passing them on to its process-wide handlers.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* TiffOpen(TiffFile* io, const char* mode) {
    if (io == nullptr || io->file == nullptr) return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tiff = TIFFClientOpenExt("kiv", mode, io, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                   UnmapProc, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

}  // namespace kiv::os
