// TIFF files on Win32: libtiff opens the wide path itself (TIFFOpenW, here
// in its form with options), with its own Win32 file input and output.
#include "platform/tiff_file.h"

#include <cstdarg>

namespace kiv::os {
namespace {

// Takes libtiff's messages for the file and drops them; returning 1 keeps
// libtiff from passing them on to its process-wide handlers.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* TiffOpen(const wchar_t* path, const char* mode) {
    if (path == nullptr) return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tiff = TIFFOpenWExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

}  // namespace kiv::os
