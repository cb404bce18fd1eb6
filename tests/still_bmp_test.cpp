// BMP files: exact bytes of the header, padding and line order for each
// layout rule, and the same files read back by Python PIL.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "still/bitmap_header.h"
#include "kiv.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "support/library_state.h"
#include "support/test_files.h"

namespace {

using kiv::test::ReadFileBytes;
using Bytes = std::vector<uint8_t>;

// Saves frames with KIV_BMPFileSaveW and compares the file on disk with bytes that ExpectedBmp
// lays out on its own from the descriptor and the frame. Counting supplies the pixel pattern, and
// the BmpSave fixture initialises the library, wraps the call in Save and provides a temporary
// directory. Some tests depend on state that outlives one save: the shared header block, the kept
// scratch buffer with its commit counter, and the armed fault count, which TearDown clears. The
// order of the calls inside those tests therefore matters. The last test has PIL decode the files
// and compares pixels instead of bytes.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 11 + 3);
    return b;
}

void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The whole file the writer must produce, built from the format's rules
// independently of the writer's code.
Bytes ExpectedBmp(const KIV_ImageDesc& d, const Bytes& frame) {
    const uint32_t bytesPerPixel = d.bitDepth / 8;
    // Lines are rounded up to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes, and (15 +
    // 3) & ~3 = 16.
    const uint32_t padded = (bytesPerPixel * d.width + 3) & ~3u;
    // A pitch beyond the padded length is cut, a shorter one is filled with zeros below. With 15
    // bytes of pixels padded to 16, pitch 15 gives one zero, while pitch 20 copies 16 bytes, the
    // last of them from the caller's own padding.
    const uint32_t copy = std::min(d.lineBytes, padded);
    // 14 bytes of file header and 40 of info header make 54; the 8-bit palette adds 256 x 4 =
    // 1024.
    const uint32_t offBits = d.bitDepth == 8 ? 1078 : 54;
    Bytes b{'B', 'M'};
    Put32(b, padded * d.height + offBits);
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    Put32(b, d.width);
    // A positive height means that the lines are stored from the bottom up, which the loop below
    // follows.
    Put32(b, d.height);
    Put16(b, 1);
    Put16(b, d.bitDepth);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 2048);
    Put32(b, 2048);
    // Colours used and colours important: 0 stands for the full palette, so 8-bit files keep 0
    // here as well.
    Put32(b, 0);
    Put32(b, 0);
    if (d.bitDepth == 8) {
        for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    }
    for (uint32_t i = 0; i < d.height; ++i) {
        // Widening to size_t before the multiplication keeps the offset from wrapping at 32 bits.
        const uint8_t* src = &frame[size_t{d.height - 1 - i} * d.lineBytes];
        Bytes line(src, src + copy);
        line.resize(padded, 0);
        if (d.bitDepth == 24 && d.colorOrder == KIV_COLOR_RGB) {
            // The file stores blue first. The loop stops at the last pixel, so padding bytes keep
            // their place.
            for (uint32_t x = 0; x < d.width; ++x) std::swap(line[3 * x], line[3 * x + 2]);
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

class BmpSave : public ::testing::Test {
protected:
    void SetUp() override { kiv::test::EnsureInit(); }
    void TearDown() override { kiv::os::fault::FailNth(0); }

    uint32_t Save(const std::string& path, const KIV_ImageDesc& d, const Bytes& frame) {
        uint32_t result = 0;
        const int ok = KIV_BMPFileSaveW(kiv::test::Wide(path).c_str(), &d, frame.data(), &result);
        EXPECT_EQ(ok, result == KIV_RESULT_SUCCEEDED ? 1 : 0);
        return result;
    }

    kiv::test::TempDir dir_;
};

// The literal sizes are worked out apart from ExpectedBmp, so a mistake in its padding shows too.
// The cases share one file name, so a save must also cut down the longer file before it: 1110
// bytes, then 102.
TEST_F(BmpSave, ExactBytes) {
    struct Case {
        const char* what;
        KIV_ImageDesc desc;
        size_t fileSize;
    };
    const Case cases[] = {
        {"8-bit width 1: three bytes of padding per line", {1, 3, 1, 8, 0}, 4 * 3 + 1078},
        {"8-bit width 6 with a pitch of 9", {6, 4, 9, 8, 0}, 8 * 4 + 1078},
        {"24-bit width 5, pitch 15, R,G,B: one padding byte", {5, 3, 15, 24, 2}, 16 * 3 + 54},
        {"24-bit width 5, pitch 20: 16 bytes of the line, no padding", {5, 3, 20, 24, 2}, 16 * 3 + 54},
        {"24-bit width 4, pitch 12: no padding", {4, 2, 12, 24, 2}, 12 * 2 + 54},
        {"24-bit B,G,R is written without exchange", {5, 3, 15, 24, 1}, 16 * 3 + 54},
        {"24-bit wide frame, exchange in parallel", {1001, 131, 3007, 24, 2}, 3004 * 131 + 54},
    };
    for (const Case& c : cases) {
        const Bytes frame = Counting(size_t{c.desc.height} * c.desc.lineBytes);
        const std::string path = dir_.File("x.bmp");
        ASSERT_EQ(Save(path, c.desc, frame), KIV_RESULT_SUCCEEDED) << c.what;
        const Bytes file = ReadFileBytes(path);
        EXPECT_EQ(file.size(), c.fileSize) << c.what;
        EXPECT_EQ(file, ExpectedBmp(c.desc, frame)) << c.what;
    }
}

TEST_F(BmpSave, FirstFileLineIsTheCallersLastLine) {
    const KIV_ImageDesc d{4, 3, 4, 8, KIV_COLOR_MONO};
    const Bytes frame = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    const std::string path = dir_.File("order.bmp");
    ASSERT_EQ(Save(path, d, frame), KIV_RESULT_SUCCEEDED);
    const Bytes file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 1078u + 12);
    EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST_F(BmpSave, SizeFieldsAreZeroAfterAnotherWriterSetThem) {
    // The AVI writer fills biSizeImage and biClrUsed in the shared block.
    kiv::still::SetBitmapHeader(10, 10, 24, 300, 7);
    const KIV_ImageDesc d{2, 2, 2, 8, KIV_COLOR_MONO};
    const std::string path = dir_.File("fields.bmp");
    // ExpectedBmp has zeros in these fields, so a 300 or 7 left from the call above would make the
    // files differ.
    ASSERT_EQ(Save(path, d, Counting(4)), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(path), ExpectedBmp(d, Counting(4)));
}

TEST_F(BmpSave, RefusalsCreateNoFile) {
    const std::string path = dir_.File("never.bmp");
    // Just 64 bytes, far less than the two large descriptors below claim: they must be refused
    // before any pixel is read.
    const Bytes frame = Counting(64);
    const KIV_ImageDesc mono16{4, 2, 8, 16, KIV_COLOR_MONO};
    EXPECT_EQ(Save(path, mono16, frame), KIV_RESULT_INVALID_IMAGE);
    // 3 x 715827882 bytes fit below 2^31, but padded to 4 they reach it.
    const KIV_ImageDesc padded{715827882u, 1, 2147483646u, 24, KIV_COLOR_RGB};
    EXPECT_EQ(Save(path, padded, frame), KIV_RESULT_INVALID_IMAGE);
    // Padding of a tall frame: 1 x 2^29 bytes of frame, 4 x 2^29 of image.
    const KIV_ImageDesc tall{1, 1u << 29, 1, 8, KIV_COLOR_MONO};
    EXPECT_EQ(Save(path, tall, frame), KIV_RESULT_INVALID_IMAGE);
    EXPECT_FALSE(kiv::test::FileExists(path));
}

TEST_F(BmpSave, FailuresReportTheirCodes) {
    const KIV_ImageDesc d{300001, 2, 900003, 24, KIV_COLOR_RGB};
    const Bytes frame = Counting(2 * 900003);
    const std::string path = dir_.File("fail.bmp");
    // A buffer kept from an earlier save would leave nothing to commit, and the fault would hit a
    // later step.
    kiv::test::EmptyScratchCache();
    kiv::os::fault::FailNth(1);  // the general buffer
    EXPECT_EQ(Save(path, d, frame), KIV_RESULT_OUT_OF_MEMORY);
    EXPECT_FALSE(kiv::test::FileExists(path));

    const KIV_ImageDesc small{4, 2, 12, 24, KIV_COLOR_RGB};
    ASSERT_EQ(Save(path, small, Counting(24)), KIV_RESULT_SUCCEEDED);  // the buffer is there now
    // With the buffer kept, the counted calls start at the create. Fired confirms that the n-th
    // call was reached, so one counted call more or fewer in the writer shifts these numbers.
    for (uint64_t n = 2; n <= 4; ++n) {  // 1: create, then the three writes
        kiv::os::fault::FailNth(n);
        EXPECT_EQ(Save(path, small, Counting(24)), KIV_RESULT_FILE_ERROR) << n;
        EXPECT_TRUE(kiv::os::fault::Fired());
        EXPECT_TRUE(kiv::test::FileExists(path));
    }
    // Disarmed, so that the missing directory alone causes the error.
    kiv::os::fault::FailNth(0);
    EXPECT_EQ(Save(dir_.File("no/such/dir.bmp"), small, Counting(24)), KIV_RESULT_FILE_ERROR);
}

TEST_F(BmpSave, SecondSaveOfASmallerFrameCommitsNothing) {
    const KIV_ImageDesc big{640, 480, 1920, 24, KIV_COLOR_RGB};
    const KIV_ImageDesc small{63, 47, 189, 24, KIV_COLOR_RGB};
    const Bytes frame = Counting(1920 * 480);
    ASSERT_EQ(Save(dir_.File("big.bmp"), big, frame), KIV_RESULT_SUCCEEDED);
    // Read after the big save has sized the buffer. The small save must not shrink it, or the
    // second big save would commit again.
    const uint64_t commits = kiv::os::CommitCount();
    ASSERT_EQ(Save(dir_.File("small.bmp"), small, frame), KIV_RESULT_SUCCEEDED);
    ASSERT_EQ(Save(dir_.File("big.bmp"), big, frame), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(kiv::os::CommitCount(), commits);
}

// PIL reads each file and prints its mode, size and every pixel as R,G,B
// (or the grey value) from the top line down; the test compares that with
// the caller's frame.
TEST_F(BmpSave, PythonPilReadsTheFiles) {
    if (kiv::test::RunCommand(std::string(KIV_TEST_PYTHON) + " -c 'import PIL' 2>/dev/null") != 0) {
        GTEST_SKIP() << "Python PIL is not installed";
    }
    struct Case {
        KIV_ImageDesc desc;
        const char* mode;
    };
    const Case cases[] = {
        {{7, 5, 9, 8, KIV_COLOR_MONO}, "L"},
        {{5, 4, 16, 24, KIV_COLOR_RGB}, "RGB"},
        {{6, 3, 18, 24, KIV_COLOR_BGR}, "RGB"},
    };
    for (const Case& c : cases) {
        const KIV_ImageDesc& d = c.desc;
        const Bytes frame = Counting(size_t{d.height} * d.lineBytes);
        const std::string path = dir_.File("pil.bmp");
        ASSERT_EQ(Save(path, d, frame), KIV_RESULT_SUCCEEDED);
        std::string out;
        // The script sits in double quotes on the command line, so its own strings use single
        // quotes. Palette images are converted to L, which turns indices into grey values.
        const std::string script =
            "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
            "print(im.format, im.mode, im.size[0], im.size[1]); "
            "px = im.convert('L' if im.mode in ('L', 'P') else 'RGB'); "
            "print(' '.join(str(v) if isinstance(v, int) else ','.join(map(str, v)) for v in px.getdata()))";
        ASSERT_EQ(kiv::test::RunCommand(std::string(KIV_TEST_PYTHON) + " -c \"" + script + "\" " + path, &out), 0)
            << out;
        std::string expected = std::string("BMP ") + (d.bitDepth == 8 ? "P" : "RGB") + " " + std::to_string(d.width) +
                               " " + std::to_string(d.height) + "\n";
        std::string pixels;
        for (uint32_t y = 0; y < d.height; ++y) {
            for (uint32_t x = 0; x < d.width; ++x) {
                if (!pixels.empty()) pixels += ' ';
                if (d.bitDepth == 8) {
                    pixels += std::to_string(frame[size_t{y} * d.lineBytes + x]);
                    continue;
                }
                const uint8_t* p = &frame[size_t{y} * d.lineBytes + 3 * x];
                const bool rgb = d.colorOrder == KIV_COLOR_RGB;
                // Red is printed first: in a B,G,R frame it is the third byte of the pixel.
                pixels += std::to_string(rgb ? p[0] : p[2]) + "," + std::to_string(p[1]) + "," +
                          std::to_string(rgb ? p[2] : p[0]);
            }
        }
        // PIL opens an 8-bit file with a grey palette as "P" or "L" depending
        // on its version; accept either.
        if (d.bitDepth == 8 && out.rfind("BMP L ", 0) == 0) expected.replace(4, 1, "L");
        EXPECT_EQ(out, expected + pixels + "\n") << c.mode;
    }
}

}  // namespace
