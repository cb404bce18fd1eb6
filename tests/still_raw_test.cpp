// RAW and RAW16 files: exact bytes for each layout rule, the order of the
// opening checks, the narrow variants, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kiv.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "support/library_state.h"
#include "support/test_files.h"

namespace {

using kiv::test::ReadFileBytes;
using Bytes = std::vector<uint8_t>;

// Saves frames with the RAW and RAW16 writers and compares the files with bytes that the tests
// derive from the same frame: lines without their pitch padding, colour as R,G,B, 16-bit samples
// low byte first. Save8 and Save16 call the wide writers and check that return value and result
// code agree; tests with unusual arguments, unaligned frames or narrow paths call the library
// directly. The fault count, the scratch buffers and the commit counter outlive one save, so
// TearDown disarms the fault, and some tests empty the cache or save once before they count.
class RawSave : public ::testing::Test {
protected:
    void SetUp() override { kiv::test::EnsureInit(); }
    void TearDown() override { kiv::os::fault::FailNth(0); }

    // The same path in two forms: File for the helpers that read the disk and for the narrow
    // writers, WFile for the wide writers.
    std::string File(const char* name) const { return dir_.File(name); }
    std::wstring WFile(const char* name) const { return kiv::test::Wide(dir_.File(name)); }

    // Saves with the wide RAW writer; returns the result code, and checks
    // that the return value agrees with it.
    uint32_t Save8(const char* name, const KIV_ImageDesc& d, const Bytes& frame) {
        uint32_t result = 0;
        const int ok = KIV_RAWFileSaveW(WFile(name).c_str(), &d, frame.data(), &result);
        EXPECT_EQ(ok, result == KIV_RESULT_SUCCEEDED ? 1 : 0);
        return result;
    }
    // A justify of 0 shifts samples up until they fill 16 bits, 1 writes them as given, and 2 is
    // refused. The descriptor's pitch counts bytes, not samples.
    uint32_t Save16(const char* name, const KIV_ImageDesc& d, const std::vector<uint16_t>& frame, uint32_t justify) {
        uint32_t result = 0;
        const int ok = KIV_RAW16FileSaveW(WFile(name).c_str(), &d, frame.data(), justify, &result);
        EXPECT_EQ(ok, result == KIV_RESULT_SUCCEEDED ? 1 : 0);
        return result;
    }

    kiv::test::TempDir dir_;
};

Bytes Counting(size_t n) {
    Bytes b(n);
    // The step 7 is odd, so values repeat only after 256 bytes. A shorter buffer is the start of a
    // longer one: both begin 1, 8, 15.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

// Builds the bytes by shifts, so the expected file does not depend on the host's byte order:
// 0xFFF0 becomes F0 FF.
Bytes LittleEndian(const std::vector<uint16_t>& words) {
    Bytes b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

TEST_F(RawSave, Mono8DropsThePitchPadding) {
    const KIV_ImageDesc d{5, 3, 8, 8, KIV_COLOR_MONO};
    const Bytes frame = Counting(3 * 8);
    ASSERT_EQ(Save8("a.raw", d, frame), KIV_RESULT_SUCCEEDED);
    Bytes expected;
    // Takes 5 of the 8 bytes per line: offsets 0 to 4, 8 to 12 and 16 to 20, which makes 15 bytes
    // in the file.
    for (int y = 0; y < 3; ++y) expected.insert(expected.end(), frame.begin() + y * 8, frame.begin() + y * 8 + 5);
    EXPECT_EQ(ReadFileBytes(File("a.raw")), expected);
}

TEST_F(RawSave, Colour24InRgbOrderIsWrittenAsGiven) {
    const KIV_ImageDesc d{4, 2, 12, 24, KIV_COLOR_RGB};
    const Bytes frame = Counting(24);
    ASSERT_EQ(Save8("rgb.raw", d, frame), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(File("rgb.raw")), frame);
}

TEST_F(RawSave, Colour24InBgrOrderIsExchangedLineByLine) {
    // A pitch that is not a multiple of 3: every line starts afresh at its
    // own first pixel. Many lines and a wide line also cover the runs.
    for (const KIV_ImageDesc d : {KIV_ImageDesc{5, 3, 16, 24, KIV_COLOR_BGR}, KIV_ImageDesc{3001, 97, 9010, 24, KIV_COLOR_BGR}}) {
        const Bytes frame = Counting(size_t{d.height} * d.lineBytes);
        ASSERT_EQ(Save8("bgr.raw", d, frame), KIV_RESULT_SUCCEEDED);
        Bytes expected;
        for (size_t y = 0; y < d.height; ++y) {
            for (size_t x = 0; x < d.width; ++x) {
                const uint8_t* p = &frame[y * d.lineBytes + 3 * x];
                // Red is the third byte of a B,G,R pixel and goes first. The loop visits pixels
                // alone, so the 1 byte after the narrow frame's 15 and the 7 bytes after the wide
                // frame's 9003 stay out of the file.
                expected.insert(expected.end(), {p[2], p[1], p[0]});
            }
        }
        EXPECT_EQ(ReadFileBytes(File("bgr.raw")), expected) << d.width;
    }
}

TEST_F(RawSave, OneLineFrame) {
    const KIV_ImageDesc d{7, 1, 7, 8, KIV_COLOR_MONO};
    const Bytes frame = Counting(7);
    ASSERT_EQ(Save8("one.raw", d, frame), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(File("one.raw")), frame);
}

TEST_F(RawSave, ReplacesAnExistingFile) {
    const KIV_ImageDesc big{100, 10, 100, 8, KIV_COLOR_MONO};
    ASSERT_EQ(Save8("r.raw", big, Counting(1000)), KIV_RESULT_SUCCEEDED);
    const KIV_ImageDesc small{3, 1, 3, 8, KIV_COLOR_MONO};
    // Both patterns start with the same bytes, so it is the file's length that shows whether the
    // earlier 1000 bytes were dropped.
    ASSERT_EQ(Save8("r.raw", small, Counting(3)), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(File("r.raw")), Counting(3));
}

// The shift is 16 minus the depth, and bits pushed past the top are lost: at 12 bits 0x1FFF << 4
// is 0x1FFF0, stored as 0xFFF0, and at 8 bits 0x0100 becomes 0. With justify 1 such excess bits
// reach the file unchanged.
TEST_F(RawSave, Raw16JustifyRules) {
    struct Case {
        const char* what;
        uint16_t depth;
        uint32_t justify;
        std::vector<uint16_t> in, out;
    };
    const Case cases[] = {
        {"12-bit justified", 12, 0, {0x0FFF, 0x1FFF, 0x0001, 0x0800}, {0xFFF0, 0xFFF0, 0x0010, 0x8000}},
        {"16-bit justified is unchanged", 16, 0, {0xFFFF, 0x1234, 0x0001, 0x8000}, {0xFFFF, 0x1234, 0x0001, 0x8000}},
        {"8-bit justified", 8, 0, {0x00AB, 0x0001, 0x00FF, 0x0100}, {0xAB00, 0x0100, 0xFF00, 0x0000}},
        {"10-bit justified", 10, 0, {0x03FF, 0x0001, 0x0200, 0x0000}, {0xFFC0, 0x0040, 0x8000, 0x0000}},
        {"14-bit justified", 14, 0, {0x3FFF, 0x0001, 0x2000, 0x0000}, {0xFFFC, 0x0004, 0x8000, 0x0000}},
        {"12-bit as given", 12, 1, {0x0FFF, 0x1FFF, 0x0001, 0x0800}, {0x0FFF, 0x1FFF, 0x0001, 0x0800}},
    };
    for (const Case& c : cases) {
        const KIV_ImageDesc d{2, 2, 4, c.depth, KIV_COLOR_MONO};
        ASSERT_EQ(Save16("j.raw16", d, c.in, c.justify), KIV_RESULT_SUCCEEDED) << c.what;
        EXPECT_EQ(ReadFileBytes(File("j.raw16")), LittleEndian(c.out)) << c.what;
    }
}

TEST_F(RawSave, Raw16ColourIsExchangedThenShifted) {
    // 36-bit colour (12 bits a sample), B,G,R in the caller's words, a pitch
    // of 7 words for 2 pixels (6 words) so that one word per line is skipped.
    const KIV_ImageDesc d{2, 2, 14, 36, KIV_COLOR_BGR};
    const std::vector<uint16_t> frame = {0x001, 0x002, 0x003, 0x004, 0x005, 0xFFF, 0xEEE,
                                         0x010, 0x020, 0x030, 0x040, 0x050, 0x060, 0xEEE};
    ASSERT_EQ(Save16("c.raw16", d, frame, 0), KIV_RESULT_SUCCEEDED);
    // The first pixel 001 002 003 is turned into 003 002 001, then shifted by 16 - 12 = 4 bits to
    // 030 020 010. The shift applies to a sample, not to the 36 bits of a pixel.
    EXPECT_EQ(ReadFileBytes(File("c.raw16")), LittleEndian({0x030, 0x020, 0x010, 0xFFF0, 0x050, 0x040,
                                                            0x300, 0x200, 0x100, 0x600, 0x500, 0x400}));
    // Justify 1 turns off the shift but not the exchange.
    ASSERT_EQ(Save16("c1.raw16", d, frame, 1), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(File("c1.raw16")), LittleEndian({0x003, 0x002, 0x001, 0xFFF, 0x005, 0x004,
                                                             0x030, 0x020, 0x010, 0x060, 0x050, 0x040}));
    const KIV_ImageDesc rgb{2, 2, 14, 36, KIV_COLOR_RGB};
    ASSERT_EQ(Save16("c2.raw16", rgb, frame, 1), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(ReadFileBytes(File("c2.raw16")), LittleEndian({0x001, 0x002, 0x003, 0x004, 0x005, 0xFFF,
                                                             0x010, 0x020, 0x030, 0x040, 0x050, 0x060}));
}

TEST_F(RawSave, Raw16OddPitchAndManyLines) {
    // An odd byte pitch leaves the caller's u16 samples unaligned; enough lines
    // to need several runs of the justify buffer.
    const uint32_t width = 1000, height = 300, pitch = 2 * width + 3;
    Bytes storage(size_t{height} * pitch + 2);
    for (size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<uint8_t>(i * 13);
    const KIV_ImageDesc d{width, height, pitch, 10, KIV_COLOR_MONO};
    uint32_t result = 0;
    const auto* frame = reinterpret_cast<const uint16_t*>(storage.data() + 1);
    // Called directly, since Save16 takes a vector of samples and could not pass this offset.
    ASSERT_EQ(KIV_RAW16FileSaveW(WFile("odd.raw16").c_str(), &d, frame, 0, &result), 1);
    Bytes expected;
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = storage.data() + 1 + y * pitch + 2 * x;
            // Put together from bytes, as the sample may be unaligned. Bits above the tenth drop
            // out in the cast: the first bytes 0D 1A give 0x1A0D << 6 = 0x68340, cut to 0x8340 and
            // written as 40 83.
            const auto v = static_cast<uint16_t>((p[0] | p[1] << 8) << 6);
            expected.insert(expected.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        }
    }
    EXPECT_EQ(ReadFileBytes(File("odd.raw16")), expected);
}

// A null path, frame or descriptor gives 3, ahead of a bad descriptor's 7. In RAW16 the justify
// value is checked after the descriptor: 2 gives 3 with a good descriptor and 7 with a bad one.
TEST_F(RawSave, ChecksComeInOrderAndCreateNoFile) {
    const Bytes frame = Counting(64);
    const std::vector<uint16_t> frame16(64);
    const KIV_ImageDesc good{4, 2, 4, 8, KIV_COLOR_MONO};
    const KIV_ImageDesc bad{0, 2, 4, 8, KIV_COLOR_MONO};
    const KIV_ImageDesc good16{4, 2, 8, 12, KIV_COLOR_MONO};
    const std::wstring path = WFile("never.raw");
    struct Case {
        const char* what;
        uint32_t expected;
        int (*call)(const wchar_t*, const KIV_ImageDesc*, const void*);
        const wchar_t* path;
        const KIV_ImageDesc* desc;
        const void* frame;
    };
    // Static, so that the lambdas can use it without a capture. With a capture they would no
    // longer convert to the plain function pointer in Case.
    static uint32_t result;
    auto raw = [](const wchar_t* p, const KIV_ImageDesc* d, const void* f) {
        return KIV_RAWFileSaveW(p, d, static_cast<const uint8_t*>(f), &result);
    };
    auto bmp = [](const wchar_t* p, const KIV_ImageDesc* d, const void* f) {
        return KIV_BMPFileSaveW(p, d, static_cast<const uint8_t*>(f), &result);
    };
    auto raw16 = [](const wchar_t* p, const KIV_ImageDesc* d, const void* f) {
        return KIV_RAW16FileSaveW(p, d, static_cast<const uint16_t*>(f), 0, &result);
    };
    auto raw16j2 = [](const wchar_t* p, const KIV_ImageDesc* d, const void* f) {
        return KIV_RAW16FileSaveW(p, d, static_cast<const uint16_t*>(f), 2, &result);
    };
    const Case cases[] = {
        {"RAW null path before a bad descriptor", 3, raw, nullptr, &bad, frame.data()},
        {"RAW null frame", 3, raw, path.c_str(), &good, nullptr},
        {"RAW null descriptor", 3, raw, path.c_str(), nullptr, frame.data()},
        {"RAW bad descriptor", 7, raw, path.c_str(), &bad, frame.data()},
        {"RAW 16-bit descriptor", 7, raw, path.c_str(), &good16, frame.data()},
        {"BMP null frame before a bad descriptor", 3, bmp, path.c_str(), &bad, nullptr},
        {"BMP 16-bit descriptor", 7, bmp, path.c_str(), &good16, frame.data()},
        {"RAW16 null path", 3, raw16, nullptr, &good16, frame16.data()},
        {"RAW16 bad descriptor", 7, raw16, path.c_str(), &bad, frame16.data()},
        {"RAW16 justify 2", 3, raw16j2, path.c_str(), &good16, frame16.data()},
        {"RAW16 justify 2 with a bad descriptor", 7, raw16j2, path.c_str(), &bad, frame16.data()},
    };
    for (const Case& c : cases) {
        // Cleared so that the code of the case before cannot pass for this one's.
        result = 0;
        EXPECT_EQ(c.call(c.path, c.desc, c.frame), 0) << c.what;
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_FALSE(kiv::test::FileExists(File("never.raw"))) << c.what;
    }
}

TEST_F(RawSave, NarrowVariants) {
    const Bytes frame = Counting(8);
    const std::vector<uint16_t> frame16(8, 0x0ABC);
    const KIV_ImageDesc d{4, 2, 4, 8, KIV_COLOR_MONO};
    const KIV_ImageDesc d16{4, 2, 8, 12, KIV_COLOR_MONO};
    const KIV_ImageDesc bad{0, 2, 4, 8, KIV_COLOR_MONO};
    // More than 256 characters with the directory, so too long for the conversion buffer.
    const std::string tooLong = dir_.path() + "/" + std::string(256, 'x');
    uint32_t result = 0;

    // The RAW narrow writer checks before converting and reports 13 for a
    // path it cannot convert.
    EXPECT_EQ(KIV_RAWFileSaveA(nullptr, &bad, frame.data(), &result), 0);
    EXPECT_EQ(result, KIV_RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(KIV_RAWFileSaveA(tooLong.c_str(), &bad, frame.data(), &result), 0);
    EXPECT_EQ(result, KIV_RESULT_INVALID_IMAGE);
    EXPECT_EQ(KIV_RAWFileSaveA(tooLong.c_str(), &d, frame.data(), &result), 0);
    EXPECT_EQ(result, KIV_RESULT_READ_ERROR);
#if !defined(_WIN32)  // a Windows code page converts every byte string
    EXPECT_EQ(KIV_RAWFileSaveA("bad\xFF.raw", &d, frame.data(), &result), 0);
    EXPECT_EQ(result, KIV_RESULT_READ_ERROR);
#endif

    // The RAW16 narrow writer checks nothing before converting.
    EXPECT_EQ(KIV_RAW16FileSaveA(nullptr, &d16, frame16.data(), 0, &result), 0);
    EXPECT_EQ(result, KIV_RESULT_PATH_CONVERSION);
    // Null descriptor, null frame and justify 7 go unreported because the path fails first.
    EXPECT_EQ(KIV_RAW16FileSaveA(tooLong.c_str(), nullptr, nullptr, 7, &result), 0);
    EXPECT_EQ(result, KIV_RESULT_PATH_CONVERSION);
    // A path that converts hands over to the wide writer, whose null check then answers.
    EXPECT_EQ(KIV_RAW16FileSaveA(File("n.raw16").c_str(), &d16, nullptr, 0, &result), 0);
    EXPECT_EQ(result, KIV_RESULT_INVALID_ARGUMENT);

    // Converted paths reach the wide writers: UTF-8 names included.
    const std::string name = File("caf\xC3\xA9.raw");
    // The name holds the two-byte UTF-8 form of one accented letter. Narrow prepares it for the
    // library, while the file is read back under the original name.
    ASSERT_EQ(KIV_RAWFileSaveA(kiv::test::Narrow(name).c_str(), &d, frame.data(), &result), 1);
    EXPECT_EQ(ReadFileBytes(name), frame);
    ASSERT_EQ(KIV_RAW16FileSaveA(File("n.raw16").c_str(), &d16, frame16.data(), 0, &result), 1);
    EXPECT_EQ(ReadFileBytes(File("n.raw16")), LittleEndian(std::vector<uint16_t>(8, 0xABC0)));
    // 255 characters fit the conversion buffer (the file name itself is too
    // long for the file system, so the create fails with 12).
    const std::string longest = dir_.path() + "/" + std::string(254 - dir_.path().size(), 'y');
    ASSERT_EQ(longest.size(), 255u);
    KIV_RAWFileSaveA(longest.c_str(), &d, frame.data(), &result);
    EXPECT_NE(result, KIV_RESULT_READ_ERROR);
}

TEST_F(RawSave, UncreatableFileReportsFileError) {
    const KIV_ImageDesc d{4, 2, 4, 8, KIV_COLOR_MONO};
    uint32_t result = 0;
    EXPECT_EQ(KIV_RAWFileSaveW(WFile("missing/dir/a.raw").c_str(), &d, Counting(8).data(), &result), 0);
    EXPECT_EQ(result, KIV_RESULT_FILE_ERROR);
    const std::vector<uint16_t> frame16(8);
    const KIV_ImageDesc d16{4, 2, 8, 12, KIV_COLOR_MONO};
    EXPECT_EQ(KIV_RAW16FileSaveW(WFile("missing/dir/a.raw16").c_str(), &d16, frame16.data(), 0, &result), 0);
    EXPECT_EQ(result, KIV_RESULT_FILE_ERROR);
}

TEST_F(RawSave, ShortWriteClosesAndLeavesThePartialFile) {
    // A padded pitch (gathered writes) and a justified RAW16 (runs) fail on
    // their first write and leave an empty file.
    const KIV_ImageDesc d{4, 8, 6, 8, KIV_COLOR_MONO};
    kiv::os::fault::FailNth(2);  // 1: create, 2: the write
    EXPECT_EQ(Save8("short.raw", d, Counting(48)), KIV_RESULT_FILE_ERROR);
    EXPECT_TRUE(kiv::os::fault::Fired());
    EXPECT_TRUE(kiv::test::FileExists(File("short.raw")));
    EXPECT_TRUE(ReadFileBytes(File("short.raw")).empty());

    const KIV_ImageDesc d16{4, 2, 8, 12, KIV_COLOR_MONO};
    kiv::os::fault::FailNth(3);  // 1: run buffer commit, 2: create, 3: the write
    EXPECT_EQ(Save16("short.raw16", d16, std::vector<uint16_t>(8), 0), KIV_RESULT_FILE_ERROR);
    EXPECT_TRUE(kiv::os::fault::Fired());
    EXPECT_TRUE(kiv::test::FileExists(File("short.raw16")));
}

TEST_F(RawSave, BufferThatCannotBeCommittedReportsOutOfMemoryAndWritesNothing) {
    const KIV_ImageDesc bgr{90001, 2, 270003, 24, KIV_COLOR_BGR};
    const KIV_ImageDesc mono16{140001, 2, 280002, 12, KIV_COLOR_MONO};
    const KIV_ImageDesc bgr16{50001, 2, 300006, 36, KIV_COLOR_BGR};
    const Bytes frame = Counting(2 * 300006);
    const auto* frame16 = reinterpret_cast<const uint16_t*>(frame.data());
    uint32_t result = 0;

    // From an empty cache every save below has to commit its buffer.
    kiv::test::EmptyScratchCache();
    // With true the fault stays armed, so one call covers the three saves below; without it a
    // single call fails.
    kiv::os::fault::FailNth(1, true);
    EXPECT_EQ(Save8("oom.raw", bgr, frame), KIV_RESULT_OUT_OF_MEMORY);
    EXPECT_EQ(KIV_RAW16FileSaveW(WFile("oom.raw16").c_str(), &mono16, frame16, 0, &result), 0);
    EXPECT_EQ(result, KIV_RESULT_OUT_OF_MEMORY);
    // Justify 1 needs no shift, but the B,G,R exchange still needs the buffer.
    EXPECT_EQ(KIV_RAW16FileSaveW(WFile("oom.raw16").c_str(), &bgr16, frame16, 1, &result), 0);
    EXPECT_EQ(result, KIV_RESULT_OUT_OF_MEMORY);
    kiv::os::fault::FailNth(0);
    // The buffer is committed before the file is created, so a failed commit leaves no file.
    EXPECT_FALSE(kiv::test::FileExists(File("oom.raw")));
    EXPECT_FALSE(kiv::test::FileExists(File("oom.raw16")));

    // The entry was left empty: the next save commits a new buffer.
    const uint64_t before = kiv::os::CommitCount();
    ASSERT_EQ(Save8("after.raw", bgr, frame), KIV_RESULT_SUCCEEDED);
    // One commit serves the whole save. A failed attempt recorded as a usable buffer would leave
    // the count unchanged.
    EXPECT_EQ(kiv::os::CommitCount(), before + 1);
}

TEST_F(RawSave, SecondSaveOfASmallerFrameCommitsNothing) {
    // B,G,R order here and justify 0 below make both writers work through a buffer, so there is
    // something to reuse.
    const KIV_ImageDesc big{640, 480, 1920, 24, KIV_COLOR_BGR};
    const KIV_ImageDesc small{64, 48, 192, 24, KIV_COLOR_BGR};
    const KIV_ImageDesc big16{640, 480, 1280, 12, KIV_COLOR_MONO};
    const KIV_ImageDesc small16{64, 48, 128, 12, KIV_COLOR_MONO};
    const Bytes frame = Counting(1920 * 480);
    const std::vector<uint16_t> frame16(640 * 480, 7);
    ASSERT_EQ(Save8("big.raw", big, frame), KIV_RESULT_SUCCEEDED);
    ASSERT_EQ(Save16("big.raw16", big16, frame16, 0), KIV_RESULT_SUCCEEDED);
    // Read once both writers have seen their big frame. The last save repeats the big frame after
    // the small ones, so a buffer that had been shrunk would commit again.
    const uint64_t commits = kiv::os::CommitCount();
    ASSERT_EQ(Save8("small.raw", small, frame), KIV_RESULT_SUCCEEDED);
    ASSERT_EQ(Save16("small.raw16", small16, frame16, 0), KIV_RESULT_SUCCEEDED);
    ASSERT_EQ(Save8("big.raw", big, frame), KIV_RESULT_SUCCEEDED);
    EXPECT_EQ(kiv::os::CommitCount(), commits);
}

}  // namespace
