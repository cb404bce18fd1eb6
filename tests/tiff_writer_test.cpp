// The multi-page TIFF writer, read back with libtiff (its API and
// tiffinfo/tiffdump) and Python's imaging library: every page's tags and
// pixels, the page byte estimates, packed rows, justification, colour
// order, strip layout, and pages cut short by the file-size limit.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <vector>

#include "container/tiff_writer.h"
#include "kiv.h"
#include "stream/packing.h"
#include "support/media_readers.h"
#include "support/test_files.h"
#include "support/tiff_pages.h"

namespace kiv::test {
namespace {

using Page = TiffPage;

std::vector<Page> ReadPages(const std::string& path, bool* clean = nullptr) { return ReadTiffPages(Narrow(path), clean); }

// Pixels of every page as PIL reads them (tobytes, hex), and the modes.
std::vector<std::string> PilPages(const std::string& path, std::vector<std::string>* modes = nullptr) {
    const std::string script =
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "for i in range(im.n_frames):\n    im.seek(i)\n    print(im.mode, im.tobytes().hex())\n";
    std::string out;
    RunCommand(PythonWithPil() + " -c " + Quote(script) + " " + Quote(path) + " 2>&1", &out);
    std::vector<std::string> pages;
    std::istringstream lines(out);
    std::string mode, hex;
    while (lines >> mode >> hex) {
        pages.push_back(hex);
        if (modes) modes->push_back(mode);
    }
    return pages;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::vector<uint8_t> Random8(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint16_t> Random16(size_t n, uint32_t seed, unsigned bits) {
    std::vector<uint16_t> v(n);
    std::mt19937 rng(seed);
    for (auto& s : v) s = static_cast<uint16_t>(rng() & ((1u << bits) - 1));
    return v;
}

// The stored rows of a caller frame: `width` pixels of each line, colour
// exchanged into R, G, B.
template <class Sample>
std::vector<Sample> StoredSamples(const KIV_ImageDesc& d, const Sample* frame, unsigned spp) {
    std::vector<Sample> out;
    const size_t pitch = d.lineBytes / sizeof(Sample);
    for (uint32_t y = 0; y < d.height; ++y) {
        for (uint32_t x = 0; x < d.width; ++x) {
            const Sample* p = frame + y * pitch + x * spp;
            for (unsigned c = 0; c < spp; ++c) {
                const unsigned from = spp == 3 && d.colorOrder == KIV_COLOR_BGR ? 2 - c : c;
                out.push_back(p[from]);
            }
        }
    }
    return out;
}

std::vector<uint8_t> Bytes16(const std::vector<uint16_t>& v) {
    std::vector<uint8_t> b;
    for (uint16_t s : v) {
        b.push_back(static_cast<uint8_t>(s));
        b.push_back(static_cast<uint8_t>(s >> 8));
    }
    return b;
}

// Packed rows of samples, row by row, with the shared reference kernels.
std::vector<uint8_t> PackedRows(const std::vector<uint16_t>& samples, size_t perRow, unsigned bits) {
    const size_t rowBytes = stream::PackedRowBytes(perRow, bits);
    std::vector<uint8_t> out(samples.size() / perRow * rowBytes);
    for (size_t r = 0; r < samples.size() / perRow; ++r) {
        if (bits == 10) stream::PackRow10Scalar(&samples[r * perRow], &out[r * rowBytes], perRow);
        else stream::PackRow12Scalar(&samples[r * perRow], &out[r * rowBytes], perRow);
    }
    return out;
}

class TiffWriter : public ::testing::Test {
protected:
    void SetUp() override { EnsureInit(); }
    void TearDown() override {
        uint32_t r;
        KIV_MTIFFFileSaveClose(&r);
    }
    bool Open8(const std::string& name, const KIV_ImageDesc& d, uint32_t compress = 0) {
        path_ = dir_.File(name);
        return KIV_MTIFFFileSaveOpenW(Wide(path_).c_str(), &d, compress, &result_) == 1;
    }
    bool Open16(const std::string& name, const KIV_ImageDesc& d, uint32_t packing, uint32_t justify,
                uint32_t compress = 0) {
        path_ = dir_.File(name);
        return KIV_MTIFF16FileSaveOpenW(Wide(path_).c_str(), &d, packing, justify, compress, &result_) == 1;
    }
    bool Close() { return KIV_MTIFFFileSaveClose(&result_) == 1; }

    TempDir dir_;
    std::string path_;
    uint32_t result_ = 0;
    uint32_t pageBytes_ = 0;
};

TEST_F(TiffWriter, StateErrors) {
    const KIV_ImageDesc d8{4, 3, 4, 8, KIV_COLOR_MONO};
    const KIV_ImageDesc d16{4, 3, 8, 12, KIV_COLOR_MONO};
    const std::vector<uint8_t> f8(12, 1);
    const std::vector<uint16_t> f16(12, 1);
    EXPECT_EQ(KIV_MTIFFFileSave(f8.data(), nullptr, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_IMAGE);
    EXPECT_EQ(KIV_MTIFF16FileSave(f16.data(), nullptr, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_IMAGE);
    EXPECT_TRUE(Close());
    EXPECT_EQ(result_, KIV_RESULT_SUCCEEDED);

    ASSERT_TRUE(Open8("first.tif", d8));
    const std::string first = path_;
    ASSERT_EQ(KIV_MTIFFFileSave(f8.data(), nullptr, &result_), 1);
    EXPECT_FALSE(Open16("second.tif", d16, 2, 0));
    EXPECT_EQ(result_, KIV_RESULT_ALREADY_OPEN);
    // A save of the other family is refused and the writer stays open.
    EXPECT_EQ(KIV_MTIFF16FileSave(f16.data(), nullptr, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_IMAGE);
    EXPECT_EQ(KIV_MTIFFFileSave(nullptr, nullptr, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    ASSERT_EQ(KIV_MTIFFFileSave(f8.data(), nullptr, &result_), 1);
    EXPECT_TRUE(Close());
    EXPECT_EQ(ReadPages(first).size(), 2u);

    ASSERT_TRUE(Open16("sixteen.tif", d16, 2, 0));
    EXPECT_EQ(KIV_MTIFFFileSave(f8.data(), nullptr, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_IMAGE);
    EXPECT_EQ(KIV_MTIFF16FileSave(f16.data(), nullptr, &result_), 1);
    EXPECT_TRUE(Close());

    // Argument checks of the opens, and the narrow paths.
    EXPECT_EQ(KIV_MTIFFFileSaveOpenW(nullptr, &d8, 0, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(Open8("c.tif", d8, 2));
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(Open16("p.tif", d16, 3, 0));
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(Open16("j.tif", d16, 2, 2));
    EXPECT_EQ(result_, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_FALSE(Open8("d.tif", d16));
    EXPECT_EQ(result_, KIV_RESULT_INVALID_IMAGE);
    EXPECT_FALSE(Open8("no/such/dir.tif", d8));
    EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
#if !defined(_WIN32)  // a Windows code page converts every byte string
    EXPECT_EQ(KIV_MTIFFFileSaveOpenA("\xff.tif", &d8, 0, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_PATH_CONVERSION);
#endif
    const std::string narrow = dir_.File("narrow-\xc3\xa9.tif");
    ASSERT_EQ(KIV_MTIFF16FileSaveOpenA(Narrow(narrow).c_str(), &d16, 1, 0, 0, &result_), 1);
    ASSERT_EQ(KIV_MTIFF16FileSave(f16.data(), nullptr, &result_), 1);
    EXPECT_TRUE(Close());
    EXPECT_EQ(ReadPages(narrow).size(), 1u);
    ASSERT_EQ(KIV_MTIFFFileSaveOpenA(Narrow(narrow).c_str(), &d8, 0, &result_), 1);
    EXPECT_TRUE(Close());
}

TEST_F(TiffWriter, PageByteEstimates) {
    const KIV_ImageDesc d{100, 10, 100, 8, KIV_COLOR_MONO};
    ASSERT_TRUE(Open8("estimate.tif", d));
    const std::vector<uint8_t> f(1000, 3);
    const uint32_t expected[] = {1160, 1152, 1152};
    for (uint32_t e : expected) {
        pageBytes_ = 7;  // stored, not added to
        ASSERT_EQ(KIV_MTIFFFileSave(f.data(), &pageBytes_, &result_), 1);
        EXPECT_EQ(pageBytes_, e);
    }
    EXPECT_TRUE(Close());

    // N + 8 per strip + 144 (+8 on the first page), N by the stored depth.
    EXPECT_EQ(container::PageImageBytes(100, 10, 1, 8), 1000u);
    EXPECT_EQ(container::PageImageBytes(100, 10, 3, 16), 6000u);
    EXPECT_EQ(container::PageImageBytes(3, 1, 1, 12), 4u);   // 3 x 24 / 16
    EXPECT_EQ(container::PageImageBytes(5, 3, 3, 10), 56u);  // 45 x 20 / 16
    EXPECT_EQ(container::PageByteEstimate(1000, 1000, false), 1152u);
    EXPECT_EQ(container::PageByteEstimate(1000, 300, true), 1000u + 32 + 144 + 8);
}

// 8-bit pages: tags and pixels of grey and colour pages, with and without
// PackBits, read back by libtiff, tiffdump and PIL.
TEST_F(TiffWriter, EightBitPages) {
    struct Case {
        KIV_ImageDesc desc;
        uint32_t compress;
        const char* pilMode;
    } cases[] = {{{7, 5, 9, 8, KIV_COLOR_MONO}, 0, "L"},
                 {{64, 40, 64, 8, KIV_COLOR_MONO}, 1, "L"},
                 {{5, 4, 16, 24, KIV_COLOR_BGR}, 0, "RGB"},
                 {{6, 3, 18, 24, KIV_COLOR_RGB}, 1, "RGB"}};
    for (const Case& c : cases) {
        const KIV_ImageDesc& d = c.desc;
        const unsigned spp = d.bitDepth == 24 ? 3 : 1;
        ASSERT_TRUE(Open8("eight.tif", d, c.compress));
        std::vector<std::vector<uint8_t>> stored;
        for (uint32_t i = 0; i < 3; ++i) {
            std::vector<uint8_t> f = Random8(size_t{d.lineBytes} * d.height, 10 + i);
            if (c.compress) std::fill(f.begin(), f.begin() + d.lineBytes, uint8_t{9});  // a run to compress
            ASSERT_EQ(KIV_MTIFFFileSave(f.data(), nullptr, &result_), 1);
            stored.push_back(StoredSamples(d, f.data(), spp));
        }
        ASSERT_TRUE(Close());

        bool clean = false;
        const std::vector<Page> pages = ReadPages(path_, &clean);
        EXPECT_TRUE(clean);
        ASSERT_EQ(pages.size(), 3u);
        std::vector<std::string> modes;
        const std::vector<std::string> pil = PilPages(path_, &modes);
        ASSERT_EQ(pil.size(), 3u) << PythonWithPil();
        for (size_t i = 0; i < 3; ++i) {
            const Page& p = pages[i];
            EXPECT_EQ(p.width, d.width);
            EXPECT_EQ(p.height, d.height);
            EXPECT_EQ(p.bits, 8);
            EXPECT_EQ(p.samples, spp);
            EXPECT_EQ(p.compression, c.compress ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
            EXPECT_EQ(p.photometric, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
            EXPECT_EQ(p.orientation, ORIENTATION_TOPLEFT);
            EXPECT_EQ(p.planar, PLANARCONFIG_CONTIG);
            EXPECT_EQ(p.data, stored[i]);
            EXPECT_EQ(modes[i], c.pilMode);
            EXPECT_EQ(pil[i], Hex(stored[i]));
        }
        std::string dump;
        ASSERT_EQ(RunCommand("tiffdump " + Quote(path_), &dump), 0);
        EXPECT_NE(dump.find(c.compress ? "Compression (259) SHORT (3) 1<32773>" : "Compression (259) SHORT (3) 1<1>"),
                  std::string::npos)
            << dump;
        EXPECT_NE(dump.find("Orientation (274) SHORT (3) 1<1>"), std::string::npos);
    }
}

// 16-bit pages: justification moves samples up to bit 15; colour goes out
// as R, G, B; compress 1 still stores uncompressed pages.
TEST_F(TiffWriter, SixteenBitPages) {
    struct Case {
        KIV_ImageDesc desc;
        uint32_t justify;
        unsigned shift;
    } cases[] = {{{5, 4, 10, 12, KIV_COLOR_MONO}, 0, 4},  {{5, 4, 12, 12, KIV_COLOR_MONO}, 1, 0},
                 {{3, 4, 18, 36, KIV_COLOR_BGR}, 0, 4},   {{3, 4, 20, 30, KIV_COLOR_RGB}, 0, 6},
                 {{3, 2, 18, 48, KIV_COLOR_BGR}, 1, 0},   {{4, 3, 8, 16, KIV_COLOR_MONO}, 0, 0},
                 {{4, 3, 8, 8, KIV_COLOR_MONO}, 0, 8}};
    for (const Case& c : cases) {
        const KIV_ImageDesc& d = c.desc;
        const unsigned spp = d.bitDepth > 16 ? 3 : 1;
        const unsigned bits = spp == 3 ? d.bitDepth / 3u : d.bitDepth;
        ASSERT_TRUE(Open16("sixteen.tif", d, 2, c.justify, 1));
        std::vector<std::vector<uint16_t>> stored;
        for (uint32_t i = 0; i < 2; ++i) {
            std::vector<uint16_t> f = Random16(d.lineBytes / 2 * d.height, 20 + i, bits);
            f[0] = static_cast<uint16_t>(0x0ABC & ((1u << bits) - 1));
            ASSERT_EQ(KIV_MTIFF16FileSave(f.data(), nullptr, &result_), 1);
            std::vector<uint16_t> s = StoredSamples(d, f.data(), spp);
            for (auto& v : s) v = static_cast<uint16_t>(v << c.shift);
            stored.push_back(s);
        }
        ASSERT_TRUE(Close());
        bool clean = false;
        const std::vector<Page> pages = ReadPages(path_, &clean);
        EXPECT_TRUE(clean);
        ASSERT_EQ(pages.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(pages[i].bits, 16);
            EXPECT_EQ(pages[i].samples, spp);
            EXPECT_EQ(pages[i].compression, COMPRESSION_NONE);
            EXPECT_EQ(pages[i].data, Bytes16(stored[i])) << d.bitDepth << " justify " << c.justify;
        }
        if (spp == 1) {
            const std::vector<std::string> pil = PilPages(path_);
            ASSERT_EQ(pil.size(), 2u);
            EXPECT_EQ(pil[0], Hex(Bytes16(stored[0])));
        }
    }
    // The worked example: 0x0ABC at 12 bits is stored as 0xABC0 with
    // justify 0 and as 0x0ABC with justify 1.
    const KIV_ImageDesc one{1, 1, 2, 12, KIV_COLOR_MONO};
    const uint16_t sample = 0x0ABC;
    for (uint32_t justify : {0u, 1u}) {
        ASSERT_TRUE(Open16("one.tif", one, 2, justify));
        ASSERT_EQ(KIV_MTIFF16FileSave(&sample, nullptr, &result_), 1);
        ASSERT_TRUE(Close());
        const std::vector<Page> pages = ReadPages(path_);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].data, justify == 0 ? (std::vector<uint8_t>{0xC0, 0xAB}) : (std::vector<uint8_t>{0xBC, 0x0A}));
    }
}

// Packed pages: the MRAW bit stream, rows on byte boundaries, only the low
// bits of each sample, colour as R, G, B, justify without effect.
TEST_F(TiffWriter, PackedPages) {
    // 12-bit, width 3: each row 5 bytes, four zero bits at the end.
    const KIV_ImageDesc w3{3, 2, 6, 12, KIV_COLOR_MONO};
    const uint16_t rows12[] = {0xABC, 0x123, 0x456, 0xFFF, 0x000, 0x789};
    ASSERT_TRUE(Open16("w3.tif", w3, 1, 0));
    ASSERT_EQ(KIV_MTIFF16FileSave(rows12, &pageBytes_, &result_), 1);
    EXPECT_EQ(pageBytes_, 9u + 8 + 144 + 8);  // 6 x 24 / 16 = 9
    ASSERT_TRUE(Close());
    std::vector<Page> pages = ReadPages(path_);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bits, 12);
    EXPECT_EQ(pages[0].scanline, 5);
    EXPECT_EQ(pages[0].data, (std::vector<uint8_t>{0xAB, 0xC1, 0x23, 0x45, 0x60, 0xFF, 0xF0, 0x00, 0x78, 0x90}));

    // 10-bit keeps the low ten bits: 0x07FF is stored as 0x3FF.
    const KIV_ImageDesc w4{4, 1, 8, 16, KIV_COLOR_MONO};
    const uint16_t rows10[] = {0x07FF, 0x0000, 0x0155, 0x02AA};
    ASSERT_TRUE(Open16("w4.tif", w4, 0, 0));
    ASSERT_EQ(KIV_MTIFF16FileSave(rows10, nullptr, &result_), 1);
    ASSERT_TRUE(Close());
    pages = ReadPages(path_);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bits, 10);
    EXPECT_EQ(pages[0].data, (std::vector<uint8_t>{0xFF, 0xC0, 0x05, 0x56, 0xAA}));

    // Larger frames, grey and colour in both orders, odd pitches.
    struct Case {
        KIV_ImageDesc desc;
        uint32_t packing;
    } cases[] = {{{37, 9, 80, 12, KIV_COLOR_MONO}, 1},  {{37, 9, 75, 10, KIV_COLOR_MONO}, 0},
                 {{11, 7, 70, 36, KIV_COLOR_BGR}, 1},   {{11, 7, 66, 30, KIV_COLOR_RGB}, 0},
                 {{13, 5, 78, 30, KIV_COLOR_BGR}, 0},   {{700, 30, 1400, 12, KIV_COLOR_MONO}, 1}};
    for (const Case& c : cases) {
        const KIV_ImageDesc& d = c.desc;
        const unsigned spp = d.bitDepth > 16 ? 3 : 1;
        const unsigned bits = c.packing == 0 ? 10 : 12;
        ASSERT_TRUE(Open16("packed.tif", d, c.packing, 0));
        std::vector<std::vector<uint8_t>> expected;
        for (uint32_t i = 0; i < 2; ++i) {
            // Odd pitches put the rows off u16 boundaries: samples are read
            // from the bytes as they lie.
            std::vector<uint8_t> bytes = Random8(size_t{d.lineBytes} * d.height, 40 + i);
            std::vector<uint16_t> f((bytes.size() + 1) / 2);
            std::memcpy(f.data(), bytes.data(), bytes.size());
            ASSERT_EQ(KIV_MTIFF16FileSave(f.data(), nullptr, &result_), 1);
            std::vector<uint16_t> samples;
            for (uint32_t y = 0; y < d.height; ++y) {
                for (uint32_t x = 0; x < d.width * spp; ++x) {
                    const uint8_t* p = &bytes[size_t{y} * d.lineBytes + 2 * x];
                    samples.push_back(static_cast<uint16_t>(p[0] | p[1] << 8));
                }
                if (spp == 3 && d.colorOrder == KIV_COLOR_BGR) {
                    for (uint32_t x = 0; x < d.width; ++x) std::swap(samples[samples.size() - 3 * d.width + 3 * x],
                                                                    samples[samples.size() - 3 * d.width + 3 * x + 2]);
                }
            }
            expected.push_back(PackedRows(samples, size_t{d.width} * spp, bits));
        }
        ASSERT_TRUE(Close());
        bool clean = false;
        pages = ReadPages(path_, &clean);
        EXPECT_TRUE(clean);
        ASSERT_EQ(pages.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(pages[i].bits, bits);
            EXPECT_EQ(pages[i].samples, spp);
            EXPECT_EQ(pages[i].photometric, spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
            EXPECT_EQ(pages[i].data, expected[i]) << d.width << "x" << d.height << " bits " << bits;
        }
    }
}

// Whatever rows per strip libtiff picks (one row, several, more than the
// frame has), the strips put together are the page's rows.
TEST_F(TiffWriter, PagesDoNotDependOnRowsPerStrip) {
    const uint32_t widths[] = {1, 3, 333, 5000, 20000};
    std::vector<uint32_t> rowsSeen;
    for (uint32_t w : widths) {
        const KIV_ImageDesc d{w, 9, w * 3, 24, KIV_COLOR_BGR};
        ASSERT_TRUE(Open8("strips.tif", d));
        const std::vector<uint8_t> f = Random8(size_t{d.lineBytes} * d.height, w);
        ASSERT_EQ(KIV_MTIFFFileSave(f.data(), nullptr, &result_), 1);
        ASSERT_TRUE(Close());
        const std::vector<Page> pages = ReadPages(path_);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].data, StoredSamples(d, f.data(), 3)) << w;
        rowsSeen.push_back(pages[0].rowsPerStrip);
    }
    EXPECT_GT(rowsSeen.front(), 9u);  // one strip for the whole page
    EXPECT_EQ(rowsSeen.back(), 1u);   // a strip per row
}

// A file that another user holds is left as it is: the open reports 12,
// and the holder goes on undisturbed.
TEST_F(TiffWriter, RefusesAFileThatIsHeld) {
    const KIV_ImageDesc mono{10, 10, 10, 8, KIV_COLOR_MONO};
    const KIV_ImageDesc d16{10, 10, 20, 12, KIV_COLOR_MONO};
    const std::vector<uint8_t> recording = Random8(1000, 70);
    const std::string held = dir_.File("held.mraw");
    {
        std::FILE* f = std::fopen(held.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(recording.data(), 1, recording.size(), f);
        std::fclose(f);
    }
    KIV_MRAWHandle reader{};
    ASSERT_EQ(KIV_MRAWFileLoadOpenA(Narrow(held).c_str(), &mono, &reader, KIV_DEPTH_8, &result_), 1);
    EXPECT_EQ(KIV_MTIFF16FileSaveOpenA(Narrow(held).c_str(), &d16, 1, 0, 0, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
    EXPECT_EQ(KIV_MTIFFFileSaveOpenW(Wide(held).c_str(), &mono, 0, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
    EXPECT_EQ(ReadFileBytes(held), recording);
    std::vector<uint8_t> frame(100);
    ASSERT_EQ(KIV_MRAWFileLoad(&reader, frame.data(), 9, &result_), 1);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), recording.begin() + 900));
    ASSERT_EQ(KIV_MRAWFileLoadClose(&reader, &result_), 1);

    // A caller-held MRAW writer holds its file in the same way.
    const std::string written = dir_.File("written.mraw");
    KIV_MRAWHandle writer{};
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&writer, Wide(written).c_str(), &mono, 0, &result_), 1);
    ASSERT_EQ(KIV_MRAWFileSaveWith(&writer, recording.data(), &result_), 1);
    EXPECT_FALSE(Open8("written.mraw", mono));
    EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
    ASSERT_EQ(KIV_MRAWFileSaveWith(&writer, recording.data() + 100, &result_), 1);
    ASSERT_EQ(KIV_MRAWFileSaveCloseWith(&writer, &result_), 1);
    EXPECT_EQ(ReadFileBytes(written), std::vector<uint8_t>(recording.begin(), recording.begin() + 200));
    // Free again once the holder has closed it.
    ASSERT_TRUE(Open8("written.mraw", mono));
    EXPECT_TRUE(Close());
}

#if !defined(_WIN32)
// Two processes writing one TIFF file: the second open is refused with 12
// while the first holds the file, and the first keeps exactly its pages.
TEST_F(TiffWriter, ASecondProcessCannotOpenTheSameFile) {
    const KIV_ImageDesc d{32, 8, 32, 8, KIV_COLOR_MONO};
    const std::vector<uint8_t> f = Random8(256, 71);
    path_ = dir_.File("shared.tif");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    // The child is forked before this process opens its writer, so that it
    // starts with no writer of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 0;
        if (read(go[0], &c, 1) != 1) _exit(99);
        uint32_t r = 0;
        const int ok = KIV_MTIFFFileSaveOpenW(Wide(path_).c_str(), &d, 0, &r);
        if (ok == 1) {
            for (int i = 0; i < 5; ++i) KIV_MTIFFFileSave(f.data(), nullptr, &r);
            KIV_MTIFFFileSaveClose(&r);
            _exit(100);
        }
        _exit(static_cast<int>(r));
    }
    ASSERT_TRUE(Open8("shared.tif", d));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(KIV_MTIFFFileSave(f.data(), nullptr, &result_), 1);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(KIV_RESULT_FILE_ERROR));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(KIV_MTIFFFileSave(f.data(), nullptr, &result_), 1);
    EXPECT_TRUE(Close());
    close(go[0]);
    close(go[1]);
    bool clean = false;
    EXPECT_EQ(ReadPages(path_, &clean).size(), 5u);
    EXPECT_TRUE(clean);
}
#endif

// The file-size limit cuts a page short: that save reports 12 and closes
// the writer; the pages before it stay readable, without errors.
TEST_F(TiffWriter, PagesCutShortByTheFileSizeLimit) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no per-process file size limit (RLIMIT_FSIZE) to cut the file short";
#else
    std::signal(SIGXFSZ, SIG_IGN);
    const KIV_ImageDesc d{100, 30, 100, 8, KIV_COLOR_MONO};  // 3000-byte pages in one strip
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < 8; ++i) frames.push_back(Random8(3000, 50 + i));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Limits that fall inside a strip, just after one, and inside a
    // directory.
    for (rlim_t limit : {10000u, 9400u, 9300u, 6300u, 6200u}) {
        ASSERT_TRUE(Open8("cut.tif", d));
        rlimit lim{limit, old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        uint32_t saved = 0;
        for (; saved < frames.size(); ++saved) {
            if (KIV_MTIFFFileSave(frames[saved].data(), nullptr, &result_) != 1) break;
        }
        EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR) << limit;
        EXPECT_LT(saved, frames.size());
        EXPECT_EQ(KIV_MTIFFFileSave(frames[0].data(), nullptr, &result_), 0);
        EXPECT_EQ(result_, KIV_RESULT_INVALID_IMAGE);  // the writer is gone
        EXPECT_TRUE(Close());
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

        bool clean = false;
        const std::vector<Page> pages = ReadPages(path_, &clean);
        EXPECT_TRUE(clean) << limit;
        // The page whose save failed is gone; every page saved before it
        // is there.
        EXPECT_EQ(pages.size(), saved) << limit;
        for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].data, frames[i]) << limit << " page " << i;
        std::string info;
        EXPECT_EQ(RunCommand("tiffinfo " + Quote(path_) + " 2>&1", &info), 0);
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        EXPECT_EQ(PilPages(path_).size(), pages.size());
    }
#endif
}

// A save returns once its page is whole in the file, directory included:
// a file-size limit reached right after a save takes nothing from the
// pages saved, and the close has nothing left to write.
TEST_F(TiffWriter, ASavedPageIsWholeBeforeTheNextSave) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no per-process file size limit (RLIMIT_FSIZE) to cut the file short";
#else
    std::signal(SIGXFSZ, SIG_IGN);
    const KIV_ImageDesc d{100, 30, 100, 8, KIV_COLOR_MONO};
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t i = 0; i < 3; ++i) frames.push_back(Random8(3000, 60 + i));
    ASSERT_TRUE(Open8("last.tif", d));
    for (const auto& f : frames) ASSERT_EQ(KIV_MTIFFFileSave(f.data(), nullptr, &result_), 1);
    bool clean = false;
    EXPECT_EQ(ReadPages(path_, &clean).size(), 3u) << "read while the writer is open";
    EXPECT_TRUE(clean);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto size = static_cast<rlim_t>(ReadFileBytes(path_).size());
    rlimit lim{size, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    EXPECT_EQ(KIV_MTIFFFileSave(frames[0].data(), nullptr, &result_), 0);
    EXPECT_EQ(result_, KIV_RESULT_FILE_ERROR);
    EXPECT_TRUE(Close());  // the failed save closed the writer
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    const std::vector<Page> pages = ReadPages(path_, &clean);
    EXPECT_TRUE(clean);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].data, frames[i]) << "page " << i;
#endif
}

}  // namespace
}  // namespace kiv::test
