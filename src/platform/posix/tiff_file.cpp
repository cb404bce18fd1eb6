// TIFF files on POSIX: libtiff opens the UTF-8 form of the path.
#include "platform/tiff_file.h"

#include <cstdarg>

#include "platform/platform.h"

namespace kiv::os {
namespace {

// Takes libtiff's messages for the file and drops them; returning 1 keeps
// libtiff from passing them on to its process-wide handlers.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* TiffOpen(const wchar_t* path, const char* mode) {
    char name[4096];
    const size_t n = NarrowPath(path, name, sizeof name);
    if (n == static_cast<size_t>(-1) || n == 0) return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tiff = TIFFOpenExt(name, mode, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

}  // namespace kiv::os
