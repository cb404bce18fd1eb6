// libtiff on a file of the platform layer. The TIFF writer creates its
// file as every other writer does (CreateForWrite: taken for this writer
// alone before it is truncated); libtiff then reads, writes and seeks that
// open file through the layer's file calls, on every platform the same.
#pragma once

#include <tiffio.h>

#include "platform/platform.h"

namespace kiv::os {

// The file libtiff works on, and whether any of libtiff's reads, writes,
// seeks or size queries on it has failed. libtiff does not check every
// one (the seek before a directory or strip is written may go unchecked),
// so its caller checks failed instead; after the first failure every
// further operation of libtiff's on the file fails too, so that nothing is
// written where a failed seek left the file pointer.
struct TiffFile {
    File* file = nullptr;
    bool failed = false;
};

// Hands io->file to libtiff in mode ("w": a new classic TIFF file). io must
// outlive the TIFF handle. libtiff's error and warning messages about the
// file are not printed: the library writes no log, failures reach the
// caller as return values. TIFFClose leaves the file open; its owner closes
// it with Close. Null when libtiff refuses.
TIFF* TiffOpen(TiffFile* io, const char* mode);

}  // namespace kiv::os
