/*
 * Reads a TIFF page by page into plain structs and counts libtiff's errors along the way. The
 * handlers are attached to this one open file, not set globally, and the error count behind them
 * becomes *clean at the end.
 */
#include "support/tiff_pages.h"

#include <cstdarg>

namespace kiv::test {
namespace {

// Returning 1 tells libtiff the message is dealt with, so its global handler is not called as
// well.
int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

int CountError(TIFF*, void* user, const char*, const char*, va_list) {
    ++*static_cast<int*>(user);
    return 1;
}

}  // namespace

std::vector<TiffPage> ReadTiffPages(const std::string& path, bool* clean) {
    std::vector<TiffPage> pages;
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    int errors = 0;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, CountError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, Quiet, nullptr);
    TIFF* t = TIFFOpenExt(path.c_str(), "r", opts);
    // libtiff copies the options while opening, so they can go at once; errors must outlive the
    // TIFF handle.
    TIFFOpenOptionsFree(opts);
    if (t == nullptr) {
        if (clean) *clean = false;
        return pages;
    }
    do {
        TiffPage p;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
        TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetField(t, TIFFTAG_ORIENTATION, &p.orientation);
        TIFFGetField(t, TIFFTAG_PLANARCONFIG, &p.planar);
        p.scanline = TIFFScanlineSize(t);
        p.stripBytes = TIFFStripSize(t);
        std::vector<uint8_t> strip(p.stripBytes > 0 ? static_cast<size_t>(p.stripBytes) : 0);
        for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            const tmsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(strip.size()));
            if (n < 0) {
                // A bad strip ends this page's data, but the page is kept and the next directory
                // is still read.
                ++errors;
                break;
            }
            // Only n bytes are taken, since the last strip may hold fewer rows than the others.
            p.data.insert(p.data.end(), strip.begin(), strip.begin() + n);
        }
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(t) == 1);
    TIFFClose(t);
    if (clean) *clean = errors == 0;
    return pages;
}

}  // namespace kiv::test
