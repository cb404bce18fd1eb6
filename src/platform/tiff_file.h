// Opening a TIFF file for libtiff. libtiff does the file's input and output
// itself; the platform layer only names the file in the form the system
// takes (the UTF-8 path on POSIX, the wide path on Windows).
#pragma once

#include <tiffio.h>

namespace kiv::os {

// Opens path with libtiff in mode ("w": create or truncate, classic TIFF).
// libtiff's error and warning messages about this file are not printed:
// the library writes no log, failures reach the caller as return values.
// Null when the path cannot be encoded or the file cannot be opened.
TIFF* TiffOpen(const wchar_t* path, const char* mode);

}  // namespace kiv::os
