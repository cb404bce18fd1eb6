// Sequence containers on 1920x1080 frames: multi-page TIFF pages at 8 bits,
// 12 bits packed and 16 bits against a plain libtiff loop writing the same
// strips, and AVI frames of 24-bit colour against a plain write of the same
// DIB bytes. Files go to the process's own directory (support/files.h),
// each run overwriting the last.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "container/avi_writer.h"
#include "kiv.h"
#include "platform/platform.h"
#include "stream/packing.h"
#include "support/compare.h"
#include "support/files.h"

namespace {

using kiv::bench::Side;

// Compares the library's TIFF and AVI savers with plain writes of the same payload. Each benchmark
// builds one random frame and its stored form before timing, so the baseline only writes, while
// the library side starts from the caller's frame. A timed call opens a file, saves eight pages or
// frames and closes it. The library's save and close calls take no handle, so open, save and close
// must run in that order, one sequence at a time.
constexpr uint32_t kWidth = 1920, kHeight = 1080, kPages = 8, kFrames = 8;

std::string TempFile(const char* name) { return kiv::bench::BenchFile(name).string(); }
// Copies each byte into one wchar_t without decoding, so the path has to be ASCII.
std::wstring WideOf(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void EnsureInit() {
    static bool done = false;
    if (!done) {
        uint32_t r;
        KIV_Init(&r);
        done = true;
    }
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Stored page rows as libtiff gets them from the writer.
std::vector<uint8_t> StoredRows(int bits, const std::vector<uint8_t>& frame) {
    if (bits == 8) return frame;
    const auto* samples = reinterpret_cast<const uint16_t*>(frame.data());
    if (bits == 16) {  // 12-bit samples moved up to bit 15
        std::vector<uint8_t> out(frame.size());
        auto* o = reinterpret_cast<uint16_t*>(out.data());
        // 0x0ABC becomes 0xABC0. The top four bits must be clear on input, or the shift would push
        // them out.
        for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) o[i] = static_cast<uint16_t>(samples[i] << 4);
        return out;
    }
    // 1920 samples of 12 bits are 23,040 bits, exactly 2880 bytes. This must equal libtiff's
    // scanline size, because PlainTiff finds rows in the result by that size.
    const size_t rowBytes = kiv::stream::PackedRowBytes(kWidth, 12);
    std::vector<uint8_t> out(rowBytes * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) kiv::stream::PackRow12Scalar(samples + size_t{y} * kWidth, &out[y * rowBytes], kWidth);
    return out;
}

// The plain libtiff loop: the same tags, strips of the same bytes, one
// directory per page.
void PlainTiff(const std::string& path, int bits, const std::vector<uint8_t>& stored) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    for (uint32_t p = 0; p < kPages; ++p) {
        // TIFFWriteDirectory leaves a fresh directory behind, so the tags are set again for every
        // page.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // The request counts as less than one when read as signed, which makes libtiff choose its
        // default strip height. That depends on the scanline size, so width, depth and samples per
        // pixel must be set first.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0xFFFFFFFFu));
        const tmsize_t line = TIFFScanlineSize(t);
        uint32_t rows = 0;
        TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rows);
        for (uint32_t row = 0; row < kHeight; row += rows) {
            // Clips the last strip: with 7 rows per strip, the one starting at row 1078 gets n =
            // 2. Without this the write would read past the end of stored.
            const uint32_t n = rows < kHeight - row ? rows : kHeight - row;
            TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, row, 0), const_cast<uint8_t*>(&stored[row * line]), n * line);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// bits: stored bits (8, 12 packed, 16).
void BM_MultiPageTiff(benchmark::State& state, Side side, int bits) {
    EnsureInit();
    // Stored widths 12 and 16 both start from 12-bit samples in 16-bit words; bits only selects
    // the form in the file.
    const bool sixteen = bits != 8;
    const KIV_ImageDesc desc = {kWidth, kHeight, sixteen ? 2 * kWidth : kWidth, static_cast<uint16_t>(sixteen ? 12 : 8),
                                KIV_COLOR_MONO};
    std::vector<uint8_t> frame = RandomBytes(size_t{desc.lineBytes} * kHeight, 1);
    if (sixteen) {
        auto* s = reinterpret_cast<uint16_t*>(frame.data());
        // Random words become valid 12-bit samples, as the shift in StoredRows needs.
        for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) s[i] &= 0x0FFF;
    }
    const std::vector<uint8_t> stored = StoredRows(bits, frame);
    const std::string basePath = TempFile("kiv-bench-plain.tif");
    const std::wstring path = WideOf(TempFile("kiv-bench-mtiff.tif"));
    // The work is counted in stored bytes, so it differs by width: 12 bits give 2880 x 1080 x 8 =
    // 24,883,200 bytes per call.
    kiv::bench::Compare(
        state, side, static_cast<double>(stored.size()) * kPages, [&] { PlainTiff(basePath, bits, stored); },
        [&] {
            uint32_t r;
            if (sixteen) {
                KIV_MTIFF16FileSaveOpenW(path.c_str(), &desc, bits == 12 ? 1 : 2, 0, 0, &r);
                for (uint32_t p = 0; p < kPages; ++p) {
                    KIV_MTIFF16FileSave(reinterpret_cast<const uint16_t*>(frame.data()), nullptr, &r);
                }
            } else {
                KIV_MTIFFFileSaveOpenW(path.c_str(), &desc, 0, &r);
                for (uint32_t p = 0; p < kPages; ++p) KIV_MTIFFFileSave(frame.data(), nullptr, &r);
            }
            // The same close call ends both the 8-bit and the 16-bit sequence.
            KIV_MTIFFFileSaveClose(&r);
        });
}

// colorOrder of the caller's frames: 1 B,G,R as stored; 2 R,G,B exchanged.
void BM_AviColourFrames(benchmark::State& state, Side side, uint32_t colorOrder) {
    EnsureInit();
    const KIV_ImageDesc desc = {kWidth, kHeight, 3 * kWidth, 24, colorOrder};
    const std::vector<uint8_t> frame = RandomBytes(size_t{desc.lineBytes} * kHeight, 2);
    // A DIB row is padded to a multiple of four bytes; 3 x 1920 = 5760 already is one, so this
    // width needs no padding.
    const uint64_t dibBytes = kiv::container::ComputeAviLayout(desc).frameBytes;
    std::vector<uint8_t> dib(dibBytes);
    // Built once, outside the timing; the flag asks for the red and blue exchange when the
    // caller's frame is RGB.
    kiv::container::BuildDibFrame(frame.data(), desc, desc.colorOrder == KIV_COLOR_RGB, dib.data());
    const std::wstring basePath = WideOf(TempFile("kiv-bench-plain.dib"));
    const std::wstring path = WideOf(TempFile("kiv-bench.avi"));
    kiv::bench::Compare(
        state, side, static_cast<double>(dibBytes) * kFrames,
        [&] {
            kiv::os::File* f = kiv::os::CreateForWrite(basePath.c_str(), false);
            for (uint32_t i = 0; i < kFrames; ++i) kiv::os::Write(f, dib.data(), dib.size());
            kiv::os::Close(f);
        },
        [&] {
            uint32_t r, bytes;
            KIV_AVIFileSaveOpenW(path.c_str(), &desc, 500, nullptr, &r);
            for (uint32_t i = 0; i < kFrames; ++i) KIV_AVIFileSave(i, frame.data(), &bytes, &r);
            KIV_AVIFileSaveClose();
        });
}
const bool registered = [] {
    // The loop variables are captured by value, since the callables run after these loops have
    // ended.
    for (const int bits : {8, 12, 16}) {
        kiv::bench::RegisterPair("MultiPageTiff/bits:" + std::to_string(bits), kiv::bench::Threads::All,
                                 [=](benchmark::State& s, Side side) { BM_MultiPageTiff(s, side, bits); });
    }
    for (const uint32_t order : {uint32_t{KIV_COLOR_BGR}, uint32_t{KIV_COLOR_RGB}}) {
        kiv::bench::RegisterPair(std::string("AviColourFrames/") + (order == KIV_COLOR_BGR ? "bgr" : "rgb"), kiv::bench::Threads::All,
                                 [=](benchmark::State& s, Side side) { BM_AviColourFrames(s, side, order); });
    }
    return true;
}();

}  // namespace
