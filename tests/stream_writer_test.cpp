// The MRAW writer: exact file bytes in both writing modes, frame limits,
// caller-held writers, the family check, and failures that must keep the
// frames already stored.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <vector>

#include "kiv.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "stream/frame_stream.h"
#include "stream/mraw_writer.h"
#include "support/library_state.h"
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

// Writes frames with the 16-bit family through the global writer.
Bytes Save16(const std::string& path, const KIV_ImageDesc& d, uint32_t depth, uint32_t justify, int32_t maxFrames,
             const std::vector<std::vector<uint16_t>>& frames) {
    uint32_t r = 0;
    const std::wstring w = Wide(path);
    EXPECT_EQ(KIV_MRAW16FileSaveOpenW(w.c_str(), &d, depth, justify, maxFrames, &r), 1) << r;
    for (const auto& f : frames) EXPECT_EQ(KIV_MRAW16FileSave(f.data(), &r), 1) << r;
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1) << r;
    return ReadFileBytes(path);
}

Bytes Save8(const std::string& path, const KIV_ImageDesc& d, int32_t maxFrames, const std::vector<Bytes>& frames) {
    uint32_t r = 0;
    const std::wstring w = Wide(path);
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(w.c_str(), &d, maxFrames, &r), 1) << r;
    for (const auto& f : frames) EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 1) << r;
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1) << r;
    return ReadFileBytes(path);
}

class MrawWriter : public ::testing::Test {
protected:
    void SetUp() override { EnsureInit(); }
    TempDir dir;
};

TEST(FrameStream, Geometry) {
    struct Case {
        uint32_t width;
        uint16_t bitDepth;
        uint32_t storedBits;
        uint32_t rowBytes;
    };
    const Case cases[] = {{3, 10, 10, 4}, {5, 12, 12, 8}, {1, 36, 12, 5}, {7, 24, 8, 21}, {7, 16, 16, 14}, {4, 48, 16, 24}};
    for (const Case& c : cases) {
        KIV_FrameStream s;
        kiv::stream::FrameStreamClear(&s);
        kiv::stream::FrameStreamSetup(&s, Desc(c.width, 3, 1000, c.bitDepth, c.bitDepth > 16 ? 2 : 0), c.storedBits, 1, false);
        EXPECT_EQ(s.rowBytes, c.rowBytes) << c.width << "x" << c.bitDepth;
        EXPECT_EQ(s.frameBytes, 3 * c.rowBytes);
    }
}

// The view arithmetic: a view starts at the granularity below the frame and
// ends exactly at its last byte, at 64-bit offsets.
TEST(FrameStream, ViewOffsets) {
    TempDir dir;
    const std::wstring path = Wide(dir.File("views.mraw"));
    struct Case {
        uint32_t frameBytes, granularity, index;
        uint64_t base;
        uint32_t viewOffset;
    };
    const Case cases[] = {{100000, 65536, 1, 65536, 34464}, {100000, 65536, 0, 0, 0}, {8388608, 4096, 600, 5033164800, 0}};
    for (const Case& c : cases) {
        KIV_FrameStream s;
        kiv::stream::FrameStreamClear(&s);
        s.useMapping = 1;
        s.frameBytes = c.frameBytes;
        s.granularity = c.granularity;
        s.file = kiv::os::CreateForWrite(path.c_str(), true);
        ASSERT_NE(s.file, nullptr);
        // A sparse mapping large enough for every case.
        s.mapping = kiv::os::CreateMapping(s.file, uint64_t{c.frameBytes} * (c.index + 1));
        ASSERT_NE(s.mapping, nullptr);
        uint32_t r = 0;
        const bool positioned = kiv::stream::FrameStreamPosition(&s, c.index, &r);
        EXPECT_TRUE(positioned) << "frame " << c.index << ", view at " << c.base;
        EXPECT_EQ(r, 1u);
        EXPECT_EQ(s.viewOffset, c.viewOffset);
        EXPECT_EQ(s.viewLength, size_t{c.viewOffset} + c.frameBytes);
        EXPECT_EQ(s.nextIndex, c.index + 1);
        // The view lies at base: the frame's first and last bytes, stored
        // through it, are found in the file at base + viewOffset.
        const uint8_t first = static_cast<uint8_t>(0xA0 + c.index % 50), last = 0x5C;
        if (positioned) {
            s.view[s.viewOffset] = first;
            s.view[s.viewOffset + c.frameBytes - 1] = last;
            EXPECT_TRUE(kiv::os::FlushView(s.mapping, s.view, s.viewOffset, s.viewLength));
        }
        kiv::stream::FrameStreamRelease(&s);
        if (!positioned) continue;
        kiv::os::File* in = kiv::os::OpenForRead(path.c_str(), true);
        ASSERT_NE(in, nullptr);
        uint8_t got[2] = {0, 0};
        EXPECT_TRUE(kiv::os::Seek(in, c.base + c.viewOffset));
        EXPECT_EQ(kiv::os::Read(in, &got[0], 1), 1u);
        EXPECT_TRUE(kiv::os::Seek(in, c.base + c.viewOffset + c.frameBytes - 1));
        EXPECT_EQ(kiv::os::Read(in, &got[1], 1), 1u);
        kiv::os::Close(in);
        EXPECT_EQ(got[0], first) << "frame " << c.index;
        EXPECT_EQ(got[1], last) << "frame " << c.index;
    }
    // A view beyond the sized file fails with 12 and leaves nextIndex alone.
    KIV_FrameStream s;
    kiv::stream::FrameStreamClear(&s);
    s.useMapping = 1;
    s.frameBytes = 4096;
    s.granularity = 4096;
    s.nextIndex = 7;
    s.file = kiv::os::CreateForWrite(path.c_str(), true);
    s.mapping = kiv::os::CreateMapping(s.file, 2 * 4096);
    uint32_t r = 0;
    EXPECT_FALSE(kiv::stream::FrameStreamPosition(&s, 2, &r));
    EXPECT_EQ(r, 12u);
    EXPECT_EQ(s.nextIndex, 7u);
    kiv::stream::FrameStreamRelease(&s);
}

TEST_F(MrawWriter, PackedBytesBothModes) {
    const KIV_ImageDesc d = Desc(3, 2, 6, 10);
    const std::vector<uint16_t> f(6, 0x3FF);
    for (int32_t maxFrames : {0, 4}) {
        EXPECT_EQ(Save16(dir.File("a.mraw"), d, KIV_DEPTH_10_PACKED, 1, maxFrames, {f}),
                  (Bytes{0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 0xFC}));
        // 12-bit: only the low 12 bits reach the file; justify is ignored.
        const KIV_ImageDesc d12 = Desc(2, 1, 4, 12);
        EXPECT_EQ(Save16(dir.File("b.mraw"), d12, KIV_DEPTH_12_PACKED, 0, maxFrames, {{0xFABC, 0x1123}}),
                  (Bytes{0xAB, 0xC1, 0x23}));
    }
}

// Every layout the writer prepares, in both modes: identical files, rows
// without gaps, colour in R, G, B order, justified samples.
TEST_F(MrawWriter, BothModesGiveTheSameBytes) {
    std::mt19937 rng(5);
    struct Case {
        uint32_t depth;  // 0 = 8-bit family
        uint16_t bitDepth;
        uint32_t order;
        uint32_t justify;
        uint32_t extraPitch;
        bool wide = false;  // frames stored in several pieces of rows, each written on its own
    };
    const Case cases[] = {{0, 8, 0, 1, 0},        {0, 8, 0, 1, 5},        {0, 24, 1, 1, 3},  {0, 24, 2, 1, 0},
                          {3, 12, 0, 0, 0},       {3, 16, 0, 1, 0},       {3, 36, 1, 1, 4},  {3, 36, 2, 0, 2},
                          {1, 10, 0, 1, 2},       {2, 12, 0, 1, 0},       {2, 36, 1, 1, 6},  {1, 30, 2, 1, 0},
                          {2, 12, 0, 1, 10},      {3, 8, 0, 0, 0},        {0, 24, 1, 1, 3, true},
                          {3, 36, 1, 0, 2, true}, {1, 30, 1, 1, 0, true}, {2, 36, 1, 1, 6, true}};
    for (const Case& c : cases) {
        const uint32_t w = c.wide ? 4000 : 37, h = c.wide ? 260 : 23;
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " bitDepth " << c.bitDepth << " order " << c.order
                                        << " justify " << c.justify << " pad " << c.extraPitch << " width " << w);
        const bool colour = c.order != 0;
        const uint32_t samples = w * (colour ? 3 : 1);
        const uint32_t sampleBytes = c.depth == 0 ? 1 : 2;
        const uint32_t line = samples * sampleBytes + c.extraPitch * sampleBytes;
        const KIV_ImageDesc d = Desc(w, h, line, c.bitDepth, c.order);
        const unsigned sampleBits = c.bitDepth / (colour ? 3 : 1);
        std::vector<Bytes> frames8;
        std::vector<std::vector<uint16_t>> frames16;
        Bytes expect;
        for (int n = 0; n < 3; ++n) {
            Bytes f8(size_t{line} * h);
            std::vector<uint16_t> f16(size_t{line} * h / 2 + 1);
            for (auto& v : f8) v = static_cast<uint8_t>(rng());
            for (auto& v : f16) v = static_cast<uint16_t>(rng() & ((1u << sampleBits) - 1));
            // The expected stored frame, from first principles.
            for (uint32_t y = 0; y < h; ++y) {
                std::vector<uint32_t> row(samples);
                for (uint32_t i = 0; i < samples; ++i) {
                    uint32_t src = i;
                    if (c.order == 1) src = i % 3 == 0 ? i + 2 : i % 3 == 2 ? i - 2 : i;
                    const size_t at = size_t{y} * line / sampleBytes + src;
                    row[i] = c.depth == 0 ? f8[at] : f16[at];
                }
                if (c.depth == 0) {
                    for (uint32_t v : row) expect.push_back(static_cast<uint8_t>(v));
                } else if (c.depth == 3) {
                    for (uint32_t v : row) {
                        const uint16_t s = static_cast<uint16_t>(c.justify == 0 ? v << (16 - sampleBits) : v);
                        expect.push_back(static_cast<uint8_t>(s));
                        expect.push_back(static_cast<uint8_t>(s >> 8));
                    }
                } else {
                    const unsigned bits = c.depth == 1 ? 10 : 12;
                    Bytes packed((samples * bits + 7) / 8, 0);
                    for (uint32_t i = 0; i < samples; ++i) {
                        for (unsigned b = 0; b < bits; ++b) {
                            const size_t bit = size_t{i} * bits + b;
                            if ((row[i] >> (bits - 1 - b)) & 1) packed[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                        }
                    }
                    expect.insert(expect.end(), packed.begin(), packed.end());
                }
            }
            frames8.push_back(f8);
            frames16.push_back(f16);
        }
        for (int32_t maxFrames : {0, 3, 50}) {
            // Appended piece by piece: GCC 12 at -O3 takes "m" + std::string
            // for an overlapping copy (-Wrestrict).
            std::string name = "m";
            name += std::to_string(maxFrames);
            name += ".mraw";
            const std::string path = dir.File(name);
            const Bytes got = c.depth == 0 ? Save8(path, d, maxFrames, frames8)
                                           : Save16(path, d, c.depth, c.justify, maxFrames, frames16);
            ASSERT_TRUE(got == expect) << "maxFrames " << maxFrames << ": " << got.size() << " bytes, expected " << expect.size();
        }
    }
}

TEST_F(MrawWriter, FrameLimits) {
    const KIV_ImageDesc d = Desc(16, 4, 16, 8);
    const Bytes f(64, 7);
    const std::wstring path = Wide(dir.File("limit.mraw"));
    uint32_t r = 0;
    // maxFrames 2 and three saves: the third fails, the writer is closed.
    ASSERT_EQ(KIV_MRAWFileSaveOpenW(path.c_str(), &d, 2, &r), 1);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 0);
    EXPECT_EQ(r, 12u);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 0);
    EXPECT_EQ(r, 8u);
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 0);
    EXPECT_EQ(r, 8u);
    EXPECT_EQ(ReadFileBytes(dir.File("limit.mraw")).size(), 128u);

    // maxFrames 10 and three saves: cut to three frames.
    ASSERT_EQ(KIV_MRAWFileSaveOpenW(path.c_str(), &d, 10, &r), 1);
    EXPECT_EQ(std::filesystem::file_size(dir.File("limit.mraw")), 640u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1);
    EXPECT_EQ(std::filesystem::file_size(dir.File("limit.mraw")), 192u);

    // Open and close with no save leaves an empty file, with and without a limit.
    for (int32_t maxFrames : {0, 5}) {
        ASSERT_EQ(KIV_MRAWFileSaveOpenW(path.c_str(), &d, maxFrames, &r), 1);
        EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1);
        EXPECT_EQ(std::filesystem::file_size(dir.File("limit.mraw")), 0u);
    }

    // A negative limit: no mapping, no file.
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(path.c_str(), &d, -3, &r), 0);
    EXPECT_EQ(r, 12u);
    EXPECT_FALSE(kiv::test::FileExists(dir.File("limit.mraw")));
}

TEST_F(MrawWriter, ArgumentChecksAndStates) {
    const KIV_ImageDesc d8 = Desc(4, 4, 4, 8), d16 = Desc(4, 4, 8, 12);
    const std::wstring a = Wide(dir.File("a.mraw")), b = Wide(dir.File("b.mraw"));
    uint32_t r = 0;
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(nullptr, &d8, 0, &r), 0);
    EXPECT_EQ(r, 3u);
    const KIV_ImageDesc zero = Desc(0, 4, 4, 8);
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(a.c_str(), &zero, 0, &r), 0);
    EXPECT_EQ(r, 7u);
    EXPECT_EQ(KIV_MRAW16FileSaveOpenW(a.c_str(), &d16, 0, 1, 0, &r), 0);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_MRAW16FileSaveOpenW(a.c_str(), &d16, 4, 1, 0, &r), 0);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_MRAW16FileSaveOpenW(a.c_str(), &d16, 3, 2, 0, &r), 0);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_MRAWFileSaveOpenA(std::string(300, 'x').c_str(), &d8, 0, &r), 0);
    EXPECT_EQ(r, 25u);
    EXPECT_EQ(KIV_MRAWFileSave(nullptr, &r), 0);
    EXPECT_EQ(r, 3u);

    // A second global open is refused and the first keeps working; a save of
    // the other family is refused with 3 and writes nothing.
    ASSERT_EQ(KIV_MRAW16FileSaveOpenA(dir.File("a.mraw").c_str(), &d16, 3, 1, 0, &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(b.c_str(), &d8, 0, &r), 0);
    EXPECT_EQ(r, 16u);
    const Bytes f8(16, 1);
    const std::vector<uint16_t> f16(16, 2);
    EXPECT_EQ(KIV_MRAWFileSave(f8.data(), &r), 0);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_MRAW16FileSave(f16.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1);
    EXPECT_EQ(ReadFileBytes(dir.File("a.mraw")).size(), 32u);

    KIV_MRAWHandle h{};
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 0);
    EXPECT_EQ(r, 8u);
    EXPECT_EQ(KIV_MRAWFileSaveWith(&h, f8.data(), &r), 0);
    EXPECT_EQ(r, 8u);
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithA(&h, dir.File("b.mraw").c_str(), &d8, 7, &r), 1);
    EXPECT_EQ(h.frameCount, 7u);
    EXPECT_EQ(KIV_MRAWFileSaveOpenWithW(&h, b.c_str(), &d8, 0, &r), 0);
    EXPECT_EQ(r, 16u);
    EXPECT_EQ(KIV_MRAW16FileSaveWith(&h, f16.data(), &r), 0);
    EXPECT_EQ(r, 3u);
    EXPECT_EQ(KIV_MRAWFileSaveWith(&h, f8.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h, &r), 1);
    EXPECT_EQ(h.stream, nullptr);
    EXPECT_EQ(h.frameCount, 7u);
    EXPECT_EQ(ReadFileBytes(dir.File("b.mraw")), f8);
}

TEST_F(MrawWriter, InterleavedCallerHeldWriters) {
    const KIV_ImageDesc d = Desc(8, 2, 8, 8);
    KIV_MRAWHandle h1{}, h2{};
    uint32_t r = 0;
    const std::wstring p1 = Wide(dir.File("1.mraw")), p2 = Wide(dir.File("2.mraw"));
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&h1, p1.c_str(), &d, 0, &r), 1);
    ASSERT_EQ(KIV_MRAWFileSaveOpenWithW(&h2, p2.c_str(), &d, 4, &r), 1);
    Bytes want1, want2;
    for (uint8_t i = 0; i < 3; ++i) {
        const Bytes a(16, static_cast<uint8_t>(10 + i)), b(16, static_cast<uint8_t>(20 + i));
        EXPECT_EQ(KIV_MRAWFileSaveWith(&h1, a.data(), &r), 1);
        EXPECT_EQ(KIV_MRAWFileSaveWith(&h2, b.data(), &r), 1);
        want1.insert(want1.end(), a.begin(), a.end());
        want2.insert(want2.end(), b.begin(), b.end());
    }
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h1, &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveCloseWith(&h2, &r), 1);
    EXPECT_EQ(ReadFileBytes(dir.File("1.mraw")), want1);
    EXPECT_EQ(ReadFileBytes(dir.File("2.mraw")), want2);
}

// A failed caller-held save closes that writer only.
TEST_F(MrawWriter, FailedWithSaveLeavesGlobalWriter) {
    const KIV_ImageDesc d = Desc(8, 2, 16, 12);
    const std::vector<uint16_t> f(16, 0x123);
    uint32_t r = 0;
    const std::wstring g = Wide(dir.File("g.mraw")), c = Wide(dir.File("c.mraw"));
    ASSERT_EQ(KIV_MRAW16FileSaveOpenW(g.c_str(), &d, 2, 1, 0, &r), 1);
    KIV_MRAWHandle h{};
    ASSERT_EQ(KIV_MRAW16FileSaveOpenWithW(&h, c.c_str(), &d, 2, 1, 1, &r), 1);
    EXPECT_EQ(KIV_MRAW16FileSaveWith(&h, f.data(), &r), 1);
    EXPECT_EQ(KIV_MRAW16FileSaveWith(&h, f.data(), &r), 0);
    EXPECT_EQ(r, 12u);
    EXPECT_EQ(h.stream, nullptr);
    EXPECT_EQ(KIV_MRAW16FileSave(f.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1);
    EXPECT_EQ(ReadFileBytes(dir.File("g.mraw")).size(), 24u);
    EXPECT_EQ(ReadFileBytes(dir.File("c.mraw")).size(), 24u);
}

TEST_F(MrawWriter, CallerFrameIsUntouchedAndEqualFramesAllocateOnce) {
    const KIV_ImageDesc d = Desc(64, 32, 128, 12);
    std::vector<uint16_t> f(64 * 32);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(i & 0xFFF);
    const auto before = f;
    for (uint32_t depth : {2u, 3u}) {
        for (int32_t maxFrames : {0, 20}) {
            uint32_t r = 0;
            const std::wstring p = Wide(dir.File("j.mraw"));
            ASSERT_EQ(KIV_MRAW16FileSaveOpenW(p.c_str(), &d, depth, 0, maxFrames, &r), 1);
            ASSERT_EQ(KIV_MRAW16FileSave(f.data(), &r), 1);
            const uint64_t commits = kiv::os::CommitCount();
            for (int i = 0; i < 10; ++i) ASSERT_EQ(KIV_MRAW16FileSave(f.data(), &r), 1);
            EXPECT_EQ(kiv::os::CommitCount(), commits);
            EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 1);
            EXPECT_EQ(f, before);
        }
    }
}

// A flush or write that fails ends the writer with 12 and keeps the frames
// stored before it; a working buffer that cannot be committed fails the
// save with 4 and leaves the writer open.
TEST_F(MrawWriter, FailuresKeepEarlierFrames) {
    const KIV_ImageDesc d = Desc(8, 8, 24, 24, KIV_COLOR_BGR);
    Bytes f(24 * 8);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i);
    const std::string path = dir.File("fail.mraw");
    const std::wstring w = Wide(path);
    uint32_t r = 0;

    // File-pointer mode: the first save commits the writers' buffer, which
    // outlives each writer, from an empty cache.
    kiv::test::EmptyScratchCache();
    ASSERT_EQ(KIV_MRAWFileSaveOpenW(w.c_str(), &d, 0, &r), 1);
    kiv::os::fault::FailNth(1);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 0);
    kiv::os::fault::FailNth(0);
    EXPECT_EQ(r, 4u);
    ASSERT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
    ASSERT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
    kiv::os::fault::FailNth(1);  // the write of the third frame
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 0);
    kiv::os::fault::FailNth(0);
    EXPECT_EQ(r, 12u);
    EXPECT_EQ(KIV_MRAWFileSaveClose(&r), 0);
    EXPECT_EQ(r, 8u);
    // Read once the failure has closed the writer: while it holds the file
    // no one else can open it (no sharing on Windows).
    const Bytes stored = ReadFileBytes(path);
    ASSERT_EQ(stored.size(), 2u * 192);

    // Mapped mode: a view that cannot be mapped (1) or a flush that fails (2).
    for (uint64_t nth : {1u, 2u}) {
        ASSERT_EQ(KIV_MRAWFileSaveOpenW(w.c_str(), &d, 8, &r), 1);
        ASSERT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
        ASSERT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
        kiv::os::fault::FailNth(nth);
        EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 0);
        kiv::os::fault::FailNth(0);
        EXPECT_EQ(r, 12u);
        EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 0);
        EXPECT_EQ(r, 8u);
        EXPECT_EQ(ReadFileBytes(path), stored) << nth;
    }
}

// The file-size limit cuts a frame short: the save reports 12, the frames
// before it stay whole and the file ends after them.
TEST_F(MrawWriter, FileSizeLimit) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no per-process file size limit (RLIMIT_FSIZE); FailuresKeepEarlierFrames covers short writes";
#else
    std::signal(SIGXFSZ, SIG_IGN);
    const KIV_ImageDesc d = Desc(256, 16, 256, 8);
    Bytes f(256 * 16);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7);
    // Only the soft limit is lowered, and it is put back afterwards, so the
    // tests that follow in the same process write files of any size.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit limit{10000, old.rlim_max};  // two frames and a half
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    struct Restore {
        rlimit saved;
        ~Restore() { setrlimit(RLIMIT_FSIZE, &saved); }
    } restore{old};
    const std::string path = dir.File("limit.mraw");
    const std::wstring w = Wide(path);
    uint32_t r = 0;
    ASSERT_EQ(KIV_MRAWFileSaveOpenW(w.c_str(), &d, 0, &r), 1);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 1);
    EXPECT_EQ(KIV_MRAWFileSave(f.data(), &r), 0);
    EXPECT_EQ(r, 12u);
    Bytes two = f;
    two.insert(two.end(), f.begin(), f.end());
    EXPECT_EQ(ReadFileBytes(path), two);
    // With a frame limit beyond the size limit the file cannot be sized.
    EXPECT_EQ(KIV_MRAWFileSaveOpenW(w.c_str(), &d, 3, &r), 0);
    EXPECT_EQ(r, 12u);
    EXPECT_FALSE(kiv::test::FileExists(path));
#endif
}

// Frame 600 of 8 MiB frames starts above 4 GiB; it lands at its exact
// offset in both modes (a sparse file).
TEST_F(MrawWriter, FramesAboveFourGiB) {
    constexpr uint32_t kW = 4096, kH = 2048;  // 8 MiB
    const KIV_ImageDesc d = Desc(kW, kH, kW, 8);
    const std::string path = dir.File("big.mraw");
    std::error_code ec;
    const auto space = std::filesystem::space(dir.path(), ec);
    if (ec || space.available < (uint64_t{64} << 20)) GTEST_SKIP() << "no room";
    Bytes f(size_t{kW} * kH);
    for (size_t i = 0; i < f.size(); i += 4096) f[i] = static_cast<uint8_t>(i >> 12);
    for (int32_t maxFrames : {0, 601}) {
        KIV_FrameStream s;
        uint32_t r = 0;
        const std::wstring w = Wide(path);
        ASSERT_TRUE(kiv::stream::MrawCreate(&s, w.c_str(), d, 8, 1, maxFrames, &r)) << r;
        s.frameCounter = 600;  // skip the 600 frames before it: the file stays sparse
        ASSERT_EQ(kiv::stream::MrawSaveFrame8(&s, f.data()), kiv::stream::SaveOutcome::Stored);
        kiv::stream::MrawFinish(&s);
        ASSERT_EQ(std::filesystem::file_size(path), uint64_t{601} * f.size());
        kiv::os::File* in = kiv::os::OpenForRead(w.c_str());
        ASSERT_NE(in, nullptr);
        ASSERT_TRUE(kiv::os::Seek(in, uint64_t{600} * f.size()));
        Bytes back(f.size());
        EXPECT_EQ(kiv::os::Read(in, back.data(), back.size()), back.size());
        kiv::os::Close(in);
        EXPECT_EQ(back, f) << "maxFrames " << maxFrames;
        std::filesystem::remove(path);
    }
}

}  // namespace
