// The MRAW and RAW readers and the load enhancement: round trips through
// the writer, frame counts, the checks made before anything is read, and
// the enhancement's worked numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/sanitizers.h"
#include "kiv.h"
#include "platform/platform.h"
#include "stream/enhance.h"
#include "stream/packing.h"
#include "support/test_files.h"

namespace {

using kiv::test::EnsureInit;
using kiv::test::ReadFileBytes;
using kiv::test::TempDir;
using kiv::test::Wide;
using Bytes = std::vector<uint8_t>;

KIV_ImageDesc Desc(uint32_t w, uint32_t h, uint32_t line, uint16_t bits, uint32_t order = KIV_COLOR_MONO) {
    return KIV_ImageDesc{w, h, line, bits, order};
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Readers : public ::testing::Test {
protected:
    void SetUp() override { EnsureInit(); }
    TempDir dir;
};

// Written by the writer (both modes), read back by both readers at a wider
// pitch and in both colour orders: the caller's samples come back.
TEST_F(Readers, RoundTripEveryDepth) {
    std::mt19937 rng(3);
    struct Case {
        uint32_t depth;
        uint16_t bitDepth;
        uint32_t order;
    };
    const Case cases[] = {{0, 8, 0}, {0, 24, 1}, {0, 24, 2}, {1, 10, 0}, {2, 12, 0}, {2, 36, 1}, {1, 30, 2}, {3, 16, 0}, {3, 48, 1}};
    const uint32_t w = 29, h = 11, frames = 4;
    for (const Case& c : cases) {
        for (int32_t maxFrames : {0, 9}) {
            SCOPED_TRACE(testing::Message() << "depth " << c.depth << " bitDepth " << c.bitDepth << " order " << c.order << " max "
                                            << maxFrames);
            const uint32_t samples = w * (c.order ? 3 : 1), bytesPer = c.depth == 0 ? 1 : 2;
            const uint32_t line = samples * bytesPer;
            const KIV_ImageDesc d = Desc(w, h, line, c.bitDepth, c.order);
            const unsigned bits = c.bitDepth / (c.order ? 3 : 1);
            std::vector<Bytes> written;
            const std::string path = dir.File("rt.mraw");
            const std::wstring wpath = Wide(path);
            uint32_t r = 0;
            if (c.depth == 0) {
                ASSERT_EQ(KIV_MRAWFileSaveOpenW(wpath.c_str(), &d, maxFrames, &r), 1);
            } else {
                ASSERT_EQ(KIV_MRAW16FileSaveOpenW(wpath.c_str(), &d, c.depth, 1, maxFrames, &r), 1);
            }
            for (uint32_t n = 0; n < frames; ++n) {
                Bytes f(size_t{line} * h);
                if (c.depth == 0) {
                    for (auto& v : f) v = static_cast<uint8_t>(rng());
                    ASSERT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
                } else {
                    for (size_t i = 0; i < f.size(); i += 2) {
                        const uint16_t v = static_cast<uint16_t>(rng() & ((1u << bits) - 1));
                        std::memcpy(&f[i], &v, 2);
                    }
                    ASSERT_EQ(KIV_MRAW16FileSave(reinterpret_cast<const uint16_t*>(f.data()), &r), 1);
                }
                written.push_back(f);
            }
            ASSERT_EQ(KIV_MRAWFileSaveClose(&r), 1);

            KIV_MRAWHandle handle{};
            ASSERT_EQ(KIV_MRAWFileLoadOpenW(wpath.c_str(), &d, &handle, c.depth, &r), 1) << r;
            EXPECT_EQ(handle.frameCount, frames);
            const uint32_t pad = 6;
            handle.desc.lineBytes = line + pad;
            for (int idx = frames - 1; idx >= 0; --idx) {  // descending order
                Bytes got(size_t{line + pad} * h, 0xCD);
                ASSERT_EQ(KIV_MRAWFileLoad(&handle, got.data(), idx, &r), 1) << r;
                for (uint32_t y = 0; y < h; ++y) {
                    ASSERT_EQ(0, std::memcmp(&got[size_t{y} * (line + pad)], &written[idx][size_t{y} * line], line)) << "row " << y;
                    for (uint32_t k = 0; k < pad; ++k) ASSERT_EQ(got[size_t{y} * (line + pad) + line + k], 0xCD);
                }
            }
            if (c.order != 0) {
                // Read in the other order: the first and third samples trade places.
                handle.desc.lineBytes = line;
                handle.desc.colorOrder = c.order == 1 ? 2 : 1;
                Bytes got(size_t{line} * h);
                ASSERT_EQ(KIV_MRAWFileLoad(&handle, got.data(), 0, &r), 1);
                EXPECT_EQ(0, std::memcmp(&got[0], &written[0][2 * bytesPer], bytesPer));
                EXPECT_EQ(0, std::memcmp(&got[2 * bytesPer], &written[0][0], bytesPer));
            }
            EXPECT_EQ(KIV_MRAWFileLoad(&handle, written[0].data(), static_cast<int32_t>(frames), &r), 0);
            EXPECT_EQ(r, 13u);
            EXPECT_EQ(KIV_MRAWFileLoadClose(&handle, &r), 1);
            EXPECT_EQ(KIV_MRAWFileLoadClose(&handle, &r), 1);

            // The RAW reader reads frame 0 of the same file.
            Bytes raw(size_t{line} * h);
            ASSERT_EQ(KIV_RAWFileLoadA(path.c_str(), &d, c.depth, raw.data(), &r), 1) << r;
            EXPECT_EQ(raw, written[0]);
        }
    }
}

TEST_F(Readers, FrameCountsAndChecks) {
    const KIV_ImageDesc d = Desc(10, 10, 10, 8);
    const std::string path = dir.File("ten.mraw");
    Bytes bytes(1000 + 5);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 100);
    WriteFile(path, bytes);
    const std::wstring w = Wide(path);
    KIV_MRAWHandle h{};
    uint32_t r = 0;
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &h, 0, &r), 1);
    EXPECT_EQ(h.frameCount, 10u);
    Bytes f(100);
    EXPECT_EQ(KIV_MRAWFileLoad(&h, f.data(), 10, &r), 0);
    EXPECT_EQ(r, 13u);
    EXPECT_EQ(KIV_MRAWFileLoad(&h, f.data(), -1, &r), 0);
    EXPECT_EQ(r, 3u);
    h.desc.colorOrder = 1;  // colour order on a mono stream
    EXPECT_EQ(KIV_MRAWFileLoad(&h, f.data(), 0, &r), 0);
    EXPECT_EQ(r, 3u);
    h.desc.colorOrder = 0;
    h.desc.lineBytes = 9;
    EXPECT_EQ(KIV_MRAWFileLoad(&h, f.data(), 0, &r), 0);
    EXPECT_EQ(r, 7u);
    h.desc.lineBytes = 10;
    ASSERT_EQ(KIV_MRAWFileLoad(&h, f.data(), 7, &r), 1);
    EXPECT_EQ(f, Bytes(100, 7));
    // A run of loads through the working buffer commits once.
    h.desc.lineBytes = 12;
    Bytes g(120);
    ASSERT_EQ(KIV_MRAWFileLoad(&h, g.data(), 1, &r), 1);
    const uint64_t commits = kiv::os::CommitCount();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(KIV_MRAWFileLoad(&h, g.data(), i, &r), 1);
    EXPECT_EQ(kiv::os::CommitCount(), commits);
    EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1);
    EXPECT_EQ(h.stream, nullptr);
    EXPECT_EQ(KIV_MRAWFileLoad(&h, f.data(), 0, &r), 0);
    EXPECT_EQ(r, 3u);

    // Descriptors are validated as the writer's; depth codes above 3 refused.
    const KIV_ImageDesc zero = Desc(0, 10, 10, 8), deep = Desc(10, 10, 10, 16);
    EXPECT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &zero, &h, 0, &r), 0);
    EXPECT_EQ(r, 7u);
    EXPECT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &deep, &h, 0, &r), 0);
    EXPECT_EQ(r, 7u);
    EXPECT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &h, 4, &r), 0);
    EXPECT_EQ(r, 3u);
    const std::wstring missing = Wide(dir.File("missing.mraw"));
    EXPECT_EQ(KIV_MRAWFileLoadOpenW(missing.c_str(), &d, &h, 0, &r), 0);
    EXPECT_EQ(r, 13u);
    EXPECT_EQ(h.stream, nullptr);

    // An empty file has no frames.
    WriteFile(dir.File("empty.mraw"), {});
    const std::wstring empty = Wide(dir.File("empty.mraw"));
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(empty.c_str(), &d, &h, 0, &r), 1);
    EXPECT_EQ(h.frameCount, 0u);
    EXPECT_EQ(KIV_MRAWFileLoad(&h, f.data(), 0, &r), 0);
    EXPECT_EQ(r, 13u);
    EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1);

    // RAW reader: a longer file reads its first frame, a short one fails.
    EXPECT_EQ(KIV_RAWFileLoadW(w.c_str(), &d, 0, f.data(), &r), 1);
    EXPECT_EQ(f, Bytes(100, 0));
    WriteFile(dir.File("short.raw"), Bytes(99));
    const std::wstring shortPath = Wide(dir.File("short.raw"));
    EXPECT_EQ(KIV_RAWFileLoadW(shortPath.c_str(), &d, 0, f.data(), &r), 0);
    EXPECT_EQ(r, 13u);
    EXPECT_EQ(KIV_RAWFileLoadW(missing.c_str(), &d, 0, f.data(), &r), 0);
    EXPECT_EQ(r, 13u);
    const KIV_LoadParam badJustify{0, 1, 12, 2, 0};
    const KIV_ImageDesc d12 = Desc(10, 10, 20, 12);
    EXPECT_EQ(KIV_RAWFileLoad2W(w.c_str(), &d12, 2, f.data(), &badJustify, &r), 0);
    EXPECT_EQ(r, 3u);
}

// Packed frames large enough to be read in several bands by several
// threads (with and without a slot per thread), with the file pointer
// moved between loads: each load equals the scalar unpacking of the stored
// rows, and a frame cut short by one byte fails with 13.
TEST_F(Readers, LargePackedFrames) {
    struct Case {
        uint32_t width, height, depth;
        uint16_t bitDepth;
        uint32_t order;
    };
    const Case cases[] = {{2001, 1003, 2, 12, 0}, {999, 301, 1, 10, 0}, {667, 499, 2, 36, 1}, {1283, 517, 1, 30, 2}};
    std::mt19937 rng(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bitDepth " << c.bitDepth);
        const uint32_t channels = c.order ? 3 : 1, samples = c.width * channels, bits = c.depth == 1 ? 10 : 12;
        const size_t rowBytes = kiv::stream::PackedRowBytes(samples, bits), frameBytes = rowBytes * c.height;
        Bytes stored(frameBytes * 2);
        for (auto& b : stored) b = static_cast<uint8_t>(rng());
        const std::string path = dir.File("packed.mraw");
        WriteFile(path, stored);
        const uint32_t line = samples * 2;
        const KIV_ImageDesc d = Desc(c.width, c.height, line, c.bitDepth, c.order);
        std::vector<std::vector<uint16_t>> expected(2, std::vector<uint16_t>(size_t{samples} * c.height));
        for (size_t f = 0; f < 2; ++f) {
            for (size_t y = 0; y < c.height; ++y) {
                uint16_t* row = &expected[f][y * samples];
                const uint8_t* in = &stored[f * frameBytes + y * rowBytes];
                (bits == 10 ? kiv::stream::UnpackRow10Scalar : kiv::stream::UnpackRow12Scalar)(in, row, samples);
                if (c.order == 1) {
                    for (size_t x = 0; x < c.width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
                }
            }
        }
        KIV_MRAWHandle h{};
        uint32_t r = 0;
        const std::wstring w = Wide(path);
        ASSERT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &h, c.depth, &r), 1) << r;
        ASSERT_EQ(h.frameCount, 2u);
        std::vector<uint16_t> got(size_t{samples} * c.height);
        for (int idx : {1, 0, 1}) {
            ASSERT_EQ(KIV_MRAWFileLoad(&h, got.data(), idx, &r), 1) << r;
            ASSERT_EQ(got, expected[static_cast<size_t>(idx)]) << "frame " << idx;
        }
        EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1);
        ASSERT_EQ(KIV_RAWFileLoadW(w.c_str(), &d, c.depth, got.data(), &r), 1) << r;
        EXPECT_EQ(got, expected[0]);
        WriteFile(path, Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(frameBytes - 1)));
        EXPECT_EQ(KIV_RAWFileLoadW(w.c_str(), &d, c.depth, got.data(), &r), 0);
        EXPECT_EQ(r, 13u);
    }
}

TEST_F(Readers, WriterHoldsTheFile) {
    const KIV_ImageDesc d = Desc(8, 8, 8, 8);
    const std::wstring w = Wide(dir.File("held.mraw"));
    uint32_t r = 0;
    for (int32_t maxFrames : {0, 4}) {
        ASSERT_EQ(KIV_MRAWFileSaveOpenW(w.c_str(), &d, maxFrames, &r), 1);
        KIV_MRAWHandle h{};
        EXPECT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &h, 0, &r), 0);
        EXPECT_EQ(r, 13u);
        Bytes f(64);
        EXPECT_EQ(KIV_RAWFileLoadW(w.c_str(), &d, 0, f.data(), &r), 0);
        EXPECT_EQ(r, 13u);
        ASSERT_EQ(KIV_MRAWFileSaveClose(&r), 1);
        // Two readers share the file.
        KIV_MRAWHandle a{}, b{};
        EXPECT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &a, 0, &r), 1);
        EXPECT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &b, 0, &r), 1);
        KIV_MRAWFileLoadClose(&a, &r);
        KIV_MRAWFileLoadClose(&b, &r);
    }
}

// ---------------------------------------------------------------- handles

// An open on a handle that already holds a stream is refused with 16 and
// leaves the handle and its stream as they were: nothing leaks, so the
// file is free for a writer once the handle is closed.
TEST_F(Readers, OpenOnAnOpenHandleIsRefused) {
    const KIV_ImageDesc d = Desc(10, 10, 10, 8);
    const std::string path = dir.File("ten.mraw");
    Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 100);
    WriteFile(path, bytes);
    const std::wstring w = Wide(path);
    const std::string narrow = kiv::test::Narrow(path);
    const KIV_LoadParam param{0, 1, 8, 1, 0};
    KIV_MRAWHandle h{};
    uint32_t r = 0;
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &h, 0, &r), 1);
    h.desc.lineBytes = 12;  // the caller's pitch for the loads
    const KIV_MRAWHandle before = h;
    const KIV_ImageDesc other = Desc(5, 5, 5, 8);
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        const int ok = i % 4 == 0   ? KIV_MRAWFileLoadOpenW(w.c_str(), &other, &h, 0, &r)
                       : i % 4 == 1 ? KIV_MRAWFileLoadOpenA(narrow.c_str(), &other, &h, 0, &r)
                       : i % 4 == 2 ? KIV_MRAWFileLoadOpen2W(w.c_str(), &other, &h, 0, &param, &r)
                                    : KIV_MRAWFileLoadOpen2A(narrow.c_str(), &other, &h, 0, &param, &r);
        ASSERT_EQ(ok, 0);
        ASSERT_EQ(r, static_cast<uint32_t>(KIV_RESULT_ALREADY_OPEN));
        ASSERT_EQ(std::memcmp(&h, &before, sizeof h), 0) << "the handle changed";
    }
    Bytes f(120);
    ASSERT_EQ(KIV_MRAWFileLoad(&h, f.data(), 4, &r), 1);
    EXPECT_EQ(f[0], 4);
    EXPECT_EQ(f[12], 4);  // the next row, at the pitch the handle gives
    ASSERT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(w.c_str(), &d, 0, &r), 1) << "a reader left open holds the file: " << r;
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1);
}

// The reader's close on a writer's handle is refused with 8 and leaves the
// writer open, as the writer's close does with a reader's handle.
TEST_F(Readers, CloseOfTheOtherKindIsRefused) {
    const KIV_ImageDesc d = Desc(4, 4, 4, 8);
    const std::wstring w = Wide(dir.File("w.mraw"));
    KIV_MRAWHandle h{};
    uint32_t r = 0;
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&h, w.c_str(), &d, 0, &r), 1);
    const Bytes f(16, 9);
    ASSERT_EQ(KIV_MRAWFileSaveWith(&h, f.data(), &r), 1);
    const KIV_MRAWHandle before = h;
    EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 0);
    EXPECT_EQ(r, static_cast<uint32_t>(KIV_RESULT_NOT_OPEN));
    EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
    Bytes got(16);
    EXPECT_EQ(KIV_MRAWFileLoad(&h, got.data(), 0, &r), 0);
    EXPECT_EQ(r, static_cast<uint32_t>(KIV_RESULT_INVALID_ARGUMENT));
    ASSERT_EQ(KIV_MRAWFileSaveWith(&h, f.data(), &r), 1);
    ASSERT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1);
    EXPECT_EQ(ReadFileBytes(dir.File("w.mraw")), Bytes(32, 9));

    ASSERT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &h, 0, &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 0);
    EXPECT_EQ(r, static_cast<uint32_t>(KIV_RESULT_NOT_OPEN));
    EXPECT_EQ(KIV_MRAWFileSaveWith(&h, f.data(), &r), 0);
    EXPECT_EQ(r, static_cast<uint32_t>(KIV_RESULT_NOT_OPEN));
    ASSERT_EQ(KIV_MRAWFileLoad(&h, got.data(), 1, &r), 1);
    EXPECT_EQ(got, Bytes(16, 9));
    EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1);
}

// A copy of a handle whose stream was closed through another copy, and a
// handle whose stream pointer this library never gave out, find no stream:
// loads give 3, writer saves and closes 8, the reader's close 1 (the handle
// counts as closed) and the writer's open 16 (the handle is not empty).
// Nothing is read through the pointer, and a stream opened since at the
// same place is not reached through the stale copy.
TEST_F(Readers, CopiedAndForeignHandlesFindNoStream) {
    const KIV_ImageDesc d = Desc(4, 4, 4, 8);
    const std::string path = dir.File("r.mraw");
    WriteFile(path, Bytes(64, 5));
    const std::wstring w = Wide(path);
    uint32_t r = 0;
    Bytes f(16);
    const Bytes frame(16, 7);

    KIV_MRAWHandle reader{};
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &reader, 0, &r), 1);
    KIV_MRAWHandle staleReader = reader;
    ASSERT_EQ(KIV_MRAWFileLoadClose(&reader, &r), 1);
    // Open another reader and a writer, which may take the place of the
    // record just freed.
    KIV_MRAWHandle other{};
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &other, 0, &r), 1);
    KIV_MRAWHandle writer{};
    const std::wstring out = Wide(dir.File("w.mraw"));
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&writer, out.c_str(), &d, 0, &r), 1);
    KIV_MRAWHandle staleWriter = writer;
    ASSERT_EQ(KIV_MRAWFileSaveWith(&writer, frame.data(), &r), 1);
    ASSERT_EQ(KIV_MRAWFileSaveCloseWith(&writer, &r), 1);
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&writer, out.c_str(), &d, 0, &r), 1);

    alignas(64) unsigned char foreignBytes[4096] = {};
    KIV_MRAWHandle foreign{};
    foreign.stream = reinterpret_cast<KIV_FrameStream*>(foreignBytes);

    // A copy of a closed handle is not open (8); a value the library never
    // gave out is refused with 16. Either way the handle is left as it was.
    struct Case {
        const char* name;
        KIV_MRAWHandle* handle;
        uint32_t code;
    };
    for (const Case& c : {Case{"stale reader", &staleReader, KIV_RESULT_NOT_OPEN},
                          Case{"stale writer", &staleWriter, KIV_RESULT_NOT_OPEN},
                          Case{"foreign", &foreign, KIV_RESULT_ALREADY_OPEN}}) {
        SCOPED_TRACE(c.name);
        KIV_MRAWHandle copy = *c.handle;
        EXPECT_EQ(KIV_MRAWFileLoad(&copy, f.data(), 0, &r), 0);
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(KIV_MRAWFileSaveWith(&copy, frame.data(), &r), 0);
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&copy, &r), 0);
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(KIV_MRAWFileLoadClose(&copy, &r), 0);
        EXPECT_EQ(r, c.code);
        EXPECT_EQ(KIV_MRAWFileSaveOpenWithW(&copy, out.c_str(), &d, 0, &r), 0);
        EXPECT_EQ(r, static_cast<uint32_t>(KIV_RESULT_ALREADY_OPEN));
        EXPECT_EQ(copy.stream, c.handle->stream);
        // A reader open does not look at what the handle held before.
        EXPECT_EQ(KIV_MRAWFileLoadOpenW(w.c_str(), &d, &copy, 0, &r), 1);
        EXPECT_EQ(KIV_MRAWFileLoadClose(&copy, &r), 1);
        EXPECT_EQ(copy.stream, nullptr);
    }
    for (unsigned char b : foreignBytes) ASSERT_EQ(b, 0) << "the library wrote through a pointer it never made";

    // The streams opened in between are untouched.
    ASSERT_EQ(KIV_MRAWFileLoad(&other, f.data(), 3, &r), 1);
    EXPECT_EQ(f, Bytes(16, 5));
    ASSERT_EQ(KIV_MRAWFileLoadClose(&other, &r), 1);
    ASSERT_EQ(KIV_MRAWFileSaveWith(&writer, frame.data(), &r), 1);
    ASSERT_EQ(KIV_MRAWFileSaveCloseWith(&writer, &r), 1);
    EXPECT_EQ(ReadFileBytes(dir.File("w.mraw")), frame);
}

// ---------------------------------------------------------------- enhancement

TEST(Enhancement, SensorTypes) {
    const uint32_t enhanced[] = {23, 24, 25, 26, 28, 29, 30, 31, 32, 34, 36, 37, 38, 39, 40, 42, 43, 44};
    int count = 0;
    for (uint32_t t = 0; t < 100; ++t) count += kiv::stream::IsEnhancedSensor(t);
    EXPECT_EQ(count, 18);
    for (uint32_t t : enhanced) EXPECT_TRUE(kiv::stream::IsEnhancedSensor(t)) << t;
    EXPECT_FALSE(kiv::stream::IsEnhancedSensor(0xFFFFFFFFu));
}

TEST(Enhancement, WorkedNumbers8) {
    EnsureInit();
    const uint32_t w = 7, h = 7;
    const KIV_ImageDesc d = Desc(w, h, w, 8);
    Bytes src(w * h, 0), smooth(w * h), sharp(w * h);
    src[3 * w + 3] = 100;
    kiv::stream::EdgeSmooth8(smooth.data(), src.data(), w, h, 6, 255);
    EXPECT_EQ(smooth, src);
    kiv::stream::LaplaceSharpen8(d, sharp.data(), smooth.data(), 4);
    EXPECT_EQ(sharp[3 * w + 3], 125);
    EXPECT_EQ(sharp[3 * w + 2], 0);
    EXPECT_EQ(sharp[2 * w + 3], 0);
    Bytes out(w * h);
    uint32_t r = 0;
    ASSERT_TRUE(kiv::stream::EnhanceFrame8(d, src.data(), out.data(), 8, 0, &r));
    EXPECT_EQ(out[3 * w + 3], 115);
    EXPECT_EQ(out[3 * w + 4], 0);

    // Threshold 6: differences of 2 count fully, 3 to 5 half, 6 not at all.
    const uint32_t s = 3;
    for (int diff : {2, 3, 5, 6}) {
        Bytes field(s * s, 50), o(s * s);
        field[1 * s + 2] = static_cast<uint8_t>(50 + diff);  // right edge neighbour, full weight 4
        kiv::stream::EdgeSmooth8(o.data(), field.data(), s, s, 6, 255);
        const int weight = diff < 3 ? 4 : diff < 6 ? 2 : 0;
        EXPECT_EQ(o[4], (8 * 50 + 20 * 50 + weight * (50 + diff)) / (28 + weight)) << diff;
    }
    // Uniform frames and frame edges pass unchanged.
    Bytes uniform(w * h, 77);
    ASSERT_TRUE(kiv::stream::EnhanceFrame8(d, uniform.data(), out.data(), 8, 0, &r));
    EXPECT_EQ(out, uniform);
}

TEST(Enhancement, Uniform16AndJustify) {
    EnsureInit();
    const uint32_t w = 9, h = 6;
    uint32_t r = 0;
    struct Case {
        uint16_t bitDepth, value;
        uint32_t sensorBits, justify;
    };
    for (const Case& c : {Case{16, 40000, 16, 1}, Case{12, 1000, 12, 1}, Case{12, 1000 << 4, 12, 0}}) {
        const KIV_ImageDesc d = Desc(w, h, 2 * w, c.bitDepth);
        std::vector<uint16_t> src(w * h, c.value), out(w * h);
        ASSERT_TRUE(kiv::stream::EnhanceFrame16(d, src.data(), out.data(), c.sensorBits, c.justify, &r));
        EXPECT_EQ(out, std::vector<uint16_t>(w * h, c.value)) << c.value;
    }
    // A loaded sample above M weighs as M: no wrap-around.
    const KIV_ImageDesc d = Desc(3, 3, 6, 12);
    std::vector<uint16_t> src(9, 5000), out(9);
    ASSERT_TRUE(kiv::stream::EnhanceFrame16(d, src.data(), out.data(), 12, 1, &r));
    EXPECT_EQ(out[4], 5000);  // full weight on the loaded sample
}

// The readers refuse enhancement parameters without a defined result and
// deliver colour frames unenhanced.
TEST_F(Readers, EnhancedLoads) {
    const uint32_t w = 7, h = 7;
    const KIV_ImageDesc d = Desc(w, h, w, 8);
    Bytes frame(w * h, 0);
    frame[3 * w + 3] = 100;
    const std::string path = dir.File("e.raw");
    WriteFile(path, frame);
    const std::wstring wp = Wide(path);
    uint32_t r = 0;
    const KIV_LoadParam on{23, 0, 8, 1, 0};
    Bytes out(w * h);
    ASSERT_EQ(KIV_RAWFileLoad2W(wp.c_str(), &d, 0, out.data(), &on, &r), 1) << r;
    EXPECT_EQ(out[3 * w + 3], 115);
    const KIV_LoadParam off{23, 1, 8, 1, 0};
    ASSERT_EQ(KIV_RAWFileLoad2W(wp.c_str(), &d, 0, out.data(), &off, &r), 1);
    EXPECT_EQ(out, frame);

    KIV_MRAWHandle hd{};
    ASSERT_EQ(KIV_MRAWFileLoadOpen2W(wp.c_str(), &d, &hd, 0, &on, &r), 1);
    ASSERT_EQ(KIV_MRAWFileLoad(&hd, out.data(), 0, &r), 1);
    EXPECT_EQ(out[3 * w + 3], 115);
    hd.desc.lineBytes = w + 1;  // the planes need rows of exactly width samples
    Bytes wide((w + 1) * h);
    EXPECT_EQ(KIV_MRAWFileLoad(&hd, wide.data(), 0, &r), 0);
    EXPECT_EQ(r, 7u);
    KIV_MRAWFileLoadClose(&hd, &r);

    const KIV_LoadParam refused[] = {
        {23, 0, 0, 1, 0},   // sensorBits 0
        {23, 0, 17, 1, 0},  // above 16
        {23, 0, 8, 1, 8},   // 8-bit blend with thresholdShift not below sensorBits
    };
    for (const KIV_LoadParam& p : refused) {
        EXPECT_EQ(KIV_RAWFileLoad2W(wp.c_str(), &d, 0, out.data(), &p, &r), 0);
        EXPECT_EQ(r, 3u);
        EXPECT_EQ(KIV_MRAWFileLoadOpen2W(wp.c_str(), &d, &hd, 0, &p, &r), 0);
        EXPECT_EQ(r, 3u);
    }
    const KIV_ImageDesc d10 = Desc(4, 4, 8, 10);
    const KIV_LoadParam packedJustify0{23, 0, 10, 0, 0};
    EXPECT_EQ(KIV_RAWFileLoad2W(wp.c_str(), &d10, 1, out.data(), &packedJustify0, &r), 0);
    EXPECT_EQ(r, 3u);

    // A colour frame is delivered as loaded.
    const KIV_ImageDesc dc = Desc(4, 4, 12, 24, KIV_COLOR_RGB);
    Bytes colour(48);
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<uint8_t>(i * 5);
    WriteFile(dir.File("c.raw"), colour);
    const std::wstring cp = Wide(dir.File("c.raw"));
    Bytes got(48);
    ASSERT_EQ(KIV_RAWFileLoad2W(cp.c_str(), &dc, 0, got.data(), &on, &r), 1);
    EXPECT_EQ(got, colour);
}

}  // namespace

namespace {

// Frames delivered as u16 words need word-aligned rows: an odd pitch is
// refused as an image (7), an odd buffer address as an argument (3), and
// byte frames keep any pitch.
TEST_F(Readers, WordRowsMustBeAligned) {
    const uint32_t w = 6, h = 2;
    WriteFile(dir.File("f.raw16"), Bytes(size_t{w} * h * 2, 0x11));
    WriteFile(dir.File("f.raw"), Bytes(size_t{w} * h, 0x22));
    std::vector<uint16_t> storage(64);
    auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
    uint32_t result = 0;
    const KIV_ImageDesc odd16 = Desc(w, h, 2 * w + 1, 16);
    EXPECT_EQ(KIV_RAWFileLoadW(Wide(dir.File("f.raw16")).c_str(), &odd16, KIV_DEPTH_16, bytes, &result), 0);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_INVALID_IMAGE));
    const KIV_ImageDesc even16 = Desc(w, h, 2 * w, 16);
    EXPECT_EQ(KIV_RAWFileLoadW(Wide(dir.File("f.raw16")).c_str(), &even16, KIV_DEPTH_16, bytes + 1, &result), 0);
    EXPECT_EQ(result, static_cast<uint32_t>(KIV_RESULT_INVALID_ARGUMENT));
    EXPECT_EQ(KIV_RAWFileLoadW(Wide(dir.File("f.raw16")).c_str(), &even16, KIV_DEPTH_16, bytes, &result), 1);
    const KIV_ImageDesc odd8 = Desc(w, h, w + 1, 8);
    EXPECT_EQ(KIV_RAWFileLoadW(Wide(dir.File("f.raw")).c_str(), &odd8, KIV_DEPTH_8, bytes + 1, &result), 1);
    EXPECT_EQ(bytes[1 + w + 1], 0x22);
}

}  // namespace

#ifndef _WIN32

namespace {

// A packed file that changes under an open reader: packed frames are
// unpacked in place from the file's mapping, where a page the file no
// longer holds would end the process instead of failing the load.
class ChangingFiles : public Readers {
protected:
    static constexpr uint32_t kW = 1000, kH = 600, kFrames = 4;
    const size_t rowBytes = kiv::stream::PackedRowBytes(kW, 12), frameBytes = rowBytes * kH;
    const KIV_ImageDesc desc = Desc(kW, kH, 2 * kW, 12);
    std::string path = dir.File("changing.mraw");
    Bytes stored;
    std::vector<uint16_t> Expected(size_t frame) const {
        std::vector<uint16_t> out(size_t{kW} * kH);
        for (size_t y = 0; y < kH; ++y) {
            kiv::stream::UnpackRow12Scalar(&stored[frame * frameBytes + y * rowBytes], &out[y * kW], kW);
        }
        return out;
    }
    void SetUp() override {
        Readers::SetUp();
        stored.resize(frameBytes * kFrames);
        std::mt19937 rng(23);
        for (auto& b : stored) b = static_cast<uint8_t>(rng());
        WriteFile(path, stored);
    }
};

// Cut between loads: frames the file still holds load as before, the rest
// fail with 13; another process holding the file open for writing makes
// the loads read the frame instead, with the same result.
TEST_F(ChangingFiles, CutOrWrittenBetweenLoads) {
    KIV_MRAWHandle h{};
    uint32_t r = 0;
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(Wide(path).c_str(), &desc, &h, KIV_DEPTH_12_PACKED, &r), 1) << r;
    std::vector<uint16_t> got(size_t{kW} * kH);
    ASSERT_EQ(KIV_MRAWFileLoad(&h, got.data(), 3, &r), 1) << r;
    EXPECT_EQ(got, Expected(3));
    {
        std::ofstream writer(path, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(writer.is_open());
        ASSERT_EQ(KIV_MRAWFileLoad(&h, got.data(), 2, &r), 1) << r;
        EXPECT_EQ(got, Expected(2));
    }
    // Half of frame 1 stays.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(frameBytes + frameBytes / 2)), 0);
    for (int32_t frame : {1, 3}) {
        EXPECT_EQ(KIV_MRAWFileLoad(&h, got.data(), frame, &r), 0) << "frame " << frame;
        EXPECT_EQ(r, static_cast<uint32_t>(KIV_RESULT_READ_ERROR));
    }
    ASSERT_EQ(KIV_MRAWFileLoad(&h, got.data(), 0, &r), 1) << r;
    EXPECT_EQ(got, Expected(0));
    EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1);
}

// Another process cuts the file and sizes it again, over and over, while
// loads run: every load delivers or fails with 13, and the process lives.
TEST_F(ChangingFiles, CutByAnotherProcessDuringLoads) {
    KIV_MRAWHandle h{};
    uint32_t r = 0;
#if defined(KIV_TEST_TSAN)
    // A page that vanishes is replaced on the thread that met it while
    // other threads may still read it: those reads belong to a load that is
    // read again, but the thread sanitizer counts them as a race. One thread
    // meets every page itself.
    uint32_t cap = 0, threads = 0;
    ASSERT_EQ(KIV_GetMaxThreads(&cap, &threads, &r), 1);
    ASSERT_EQ(KIV_SetMaxThreads(1, &r), 1);
    struct RestoreCap {
        uint32_t cap;
        ~RestoreCap() {
            uint32_t ignored;
            KIV_SetMaxThreads(cap, &ignored);
        }
    } restore{cap};
#endif
    ASSERT_EQ(KIV_MRAWFileLoadOpenW(Wide(path).c_str(), &desc, &h, KIV_DEPTH_12_PACKED, &r), 1) << r;
    std::vector<uint16_t> got(size_t{kW} * kH);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t cutter = ::fork();
    ASSERT_GE(cutter, 0);
    if (cutter == 0) {
        ::close(ready[0]);
        const char go = 1;
        if (::write(ready[1], &go, 1) != 1) ::_exit(2);
        for (int i = 0; i < 400; ++i) {
            if (::truncate(path.c_str(), static_cast<off_t>(frameBytes / 3)) != 0) ::_exit(3);
            if (::truncate(path.c_str(), static_cast<off_t>(frameBytes * kFrames)) != 0) ::_exit(3);
            ::usleep(200);  // long enough for loads to start on the whole file
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    int delivered = 0, failed = 0, status = 0;
    while (::waitpid(cutter, &status, WNOHANG) == 0) {
        for (int32_t frame = 0; frame < static_cast<int32_t>(kFrames); ++frame) {
            if (KIV_MRAWFileLoad(&h, got.data(), frame, &r) == 1) {
                ++delivered;
            } else {
                ASSERT_EQ(r, static_cast<uint32_t>(KIV_RESULT_READ_ERROR)) << "frame " << frame;
                ++failed;
            }
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cutter failed";
    EXPECT_GT(delivered + failed, 0);
    EXPECT_EQ(KIV_MRAWFileLoadClose(&h, &r), 1);
}

}  // namespace
#endif
