#include "encode.h"

#include <png.h>
#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kiv::tool::view {
namespace {

// One compressor per thread: a TurboJPEG handle serves one call at a time.
// Its output buffer is kept from call to call and grows only as far as a
// frame needs (not to the worst case of its size, which is larger than the
// frame itself).
struct JpegHandle {
    tjhandle h = tjInitCompress();
    unsigned char* buf = nullptr;
    unsigned long capacity = 0;
    ~JpegHandle() {
        if (h != nullptr) tjDestroy(h);
        tjFree(buf);
    }
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

void EncodeJpeg(const FrameView& f, int quality, std::vector<uint8_t>& out) {
    thread_local JpegHandle handle;
    if (handle.h == nullptr) throw std::runtime_error("the JPEG encoder cannot be started");
    const bool grey = f.channels == 1;
    const int format = grey ? TJPF_GRAY : f.colorOrder == KIV_COLOR_BGR ? TJPF_BGR : TJPF_RGB;
    const int sampling = grey ? TJSAMP_GRAY : TJSAMP_420;
    unsigned long size = handle.capacity;
    const int failed = tjCompress2(handle.h, static_cast<const unsigned char*>(f.data), static_cast<int>(f.width), 0,
                                   static_cast<int>(f.height), format, &handle.buf, &size, sampling, quality, 0);
    if (failed != 0) throw std::runtime_error(std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle.h));
    // TurboJPEG grows the buffer it is given when a frame needs more; the
    // buffer then holds at least the largest frame so far.
    if (size > handle.capacity) handle.capacity = size;
    out.assign(handle.buf, handle.buf + size);
}

void EncodePng(const FrameView& f, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(f.Bytes() / 2);
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr) throw std::runtime_error("the PNG encoder cannot be started");
    png_infop info = png_create_info_struct(png);
    const auto* rows = static_cast<const uint8_t*>(f.data);
    const size_t stride = size_t{f.width} * f.channels;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed: " + error);
    }
    png_set_write_fn(png, &out, PngWrite, nullptr);
    // Fast compression: the still is sent once, over the loopback.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, f.width, f.height, 8, f.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (f.channels == 3 && f.colorOrder == KIV_COLOR_BGR) png_set_bgr(png);
    for (uint32_t y = 0; y < f.height; ++y) png_write_row(png, const_cast<png_bytep>(rows + y * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace kiv::tool::view
