// Writes that the system completes in short pieces: with every system
// write and positioned write cut to odd sizes by the platform layer's
// switch, the bytes on disk are those asked for, for the plain and the
// gathered write, the positioned write, the mapped view's flush and store,
// and the files of the MRAW, TIFF and AVI writers (byte for byte the files
// written without the switch; libtiff reads the TIFF files).
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "container/avi_files.h"
#include "kiv.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "support/test_files.h"
#include "support/tiff_pages.h"

namespace kiv::test {
namespace {

// Short writes for the life of the guard.
struct ShortWrites {
    ShortWrites() { os::fault::ShortWrites(true); }
    ~ShortWrites() { os::fault::ShortWrites(false); }
    ShortWrites(const ShortWrites&) = delete;
    ShortWrites& operator=(const ShortWrites&) = delete;
};

// Bytes that differ at every position within a long span, so that a piece
// written from the wrong place shows.
std::vector<uint8_t> Numbered(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 11 ^ i);
    return v;
}

// The first offset where got and want differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    const auto at = std::mismatch(got.begin(), got.end(), want.begin());
    return at.first == got.end() ? "none" : "at byte " + std::to_string(at.first - got.begin());
}

class ShortWritesTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureInit(); }
    os::File* Create(const std::string& name, bool readWrite = false) {
        path_ = dir_.File(name);
        return os::CreateForWrite(Wide(path_).c_str(), readWrite);
    }
    TempDir dir_;
    std::string path_;
};

TEST_F(ShortWritesTest, PlainAndGatheredWritesGoOnAfterEachPiece) {
    const std::vector<uint8_t> data = Numbered(300001, 1);
    // Lines of 1001 bytes, 1200 apart: the gathered write of separate lines.
    constexpr size_t kLine = 1001, kPitch = 1200, kRows = 150;
    std::vector<uint8_t> lines;
    for (size_t r = 0; r < kRows; ++r) lines.insert(lines.end(), &data[r * kPitch], &data[r * kPitch] + kLine);
    {
        ShortWrites on;
        os::File* f = Create("plain.bin");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(os::Write(f, data.data(), data.size()), data.size());
        EXPECT_EQ(os::WriteLines(f, data.data(), kPitch, kLine, kRows), kLine * kRows);
        EXPECT_TRUE(os::Close(f));
    }
    std::vector<uint8_t> want = data;
    want.insert(want.end(), lines.begin(), lines.end());
    const std::vector<uint8_t> got = ReadFileBytes(path_);
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
}

TEST_F(ShortWritesTest, PositionedWriteGoesOnAfterEachPiece) {
    const std::vector<uint8_t> a = Numbered(70001, 2), b = Numbered(9, 3), c = Numbered(131075, 4);
    const os::WritePiece pieces[] = {{a.data(), a.size()}, {nullptr, 0}, {b.data(), b.size()}, {c.data(), c.size()}};
    constexpr uint64_t kAt = 12345;
    {
        ShortWrites on;
        os::File* f = Create("positioned.bin");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(os::WriteAt(f, kAt, pieces, std::size(pieces)));
        EXPECT_TRUE(os::Close(f));
    }
    std::vector<uint8_t> want(kAt, 0);
    for (const auto* v : {&a, &b, &c}) want.insert(want.end(), v->begin(), v->end());
    const std::vector<uint8_t> got = ReadFileBytes(path_);
    EXPECT_TRUE(got == want) << FirstDifference(got, want);
}

TEST_F(ShortWritesTest, MappedViewFlushAndStoreGoOnAfterEachPiece) {
    const uint64_t unit = os::AllocationGranularity();
    const size_t length = 200003;
    const std::vector<uint8_t> first = Numbered(length, 5), second = Numbered(length, 6);
    const uint64_t secondAt = 64 * unit;
    const size_t from = 777;  // the flush brings bytes from here on
    {
        ShortWrites on;
        os::File* f = Create("mapped.bin", true);
        ASSERT_NE(f, nullptr);
        os::Mapping* m = os::CreateMapping(f, secondAt + length);
        ASSERT_NE(m, nullptr);
        void* view = os::MapView(m, 0, length);
        ASSERT_NE(view, nullptr);
        std::memcpy(view, first.data(), length);
        EXPECT_TRUE(os::FlushView(m, view, from, length));
        EXPECT_TRUE(os::UnmapView(m, view, length));
        view = os::MapView(m, secondAt, length);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(os::StoreInView(m, view, 0, second.data(), length));
        EXPECT_TRUE(os::UnmapView(m, view, length));
        os::CloseMapping(m);
        EXPECT_TRUE(os::Close(f));
    }
    const std::vector<uint8_t> got = ReadFileBytes(path_);
    ASSERT_EQ(got.size(), secondAt + length);
    const std::vector<uint8_t> flushed(got.begin() + from, got.begin() + length);
    EXPECT_TRUE(flushed == std::vector<uint8_t>(first.begin() + from, first.end())) << FirstDifference(flushed, {first.begin() + from, first.end()});
    const std::vector<uint8_t> stored(got.begin() + static_cast<ptrdiff_t>(secondAt), got.end());
    EXPECT_TRUE(stored == second) << FirstDifference(stored, second);
}

// The writers' files: the same calls with and without short writes give the
// same bytes.
TEST_F(ShortWritesTest, WritersFilesAreTheSameInShortPieces) {
    const KIV_ImageDesc grey{301, 203, 301, 8, KIV_COLOR_MONO};
    const KIV_ImageDesc wide{257, 129, 514, 12, KIV_COLOR_MONO};
    std::vector<std::vector<uint8_t>> frames8;
    std::vector<std::vector<uint16_t>> frames16;
    for (uint32_t i = 0; i < 5; ++i) {
        frames8.push_back(Numbered(size_t{grey.lineBytes} * grey.height, 10 + i));
        std::vector<uint16_t> f(size_t{wide.width} * wide.height);
        for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<uint16_t>((k * 40503u + i * 977u) & 0xFFF);
        frames16.push_back(f);
    }
    struct Writer {
        const char* what;
        bool (*write)(const std::wstring& path, const std::vector<std::vector<uint8_t>>& f8,
                      const std::vector<std::vector<uint16_t>>& f16, const KIV_ImageDesc& grey, const KIV_ImageDesc& wide);
        bool tiff;
    };
    const Writer writers[] = {
        {"MRAW of 8 bits, pre-sized (mapped)",
         [](const std::wstring& p, const auto& f8, const auto&, const KIV_ImageDesc& g, const KIV_ImageDesc&) {
             uint32_t r = 0;
             KIV_MRAWHandle h{};
             if (!KIV_MRAWFileSaveOpenWithW(&h, p.c_str(), &g, 8, &r)) return false;
             bool ok = true;
             for (const auto& f : f8) ok = KIV_MRAWFileSaveWith(&h, f.data(), &r) && ok;
             return KIV_MRAWFileSaveCloseWith(&h, &r) && ok;
         },
         false},
        {"MRAW of 12 bits packed, through the file pointer",
         [](const std::wstring& p, const auto&, const auto& f16, const KIV_ImageDesc&, const KIV_ImageDesc& w) {
             uint32_t r = 0;
             KIV_MRAWHandle h{};
             if (!KIV_MRAW16FileSaveOpenWithW(&h, p.c_str(), &w, KIV_DEPTH_12_PACKED, 1, 0, &r)) return false;
             bool ok = true;
             for (const auto& f : f16) ok = KIV_MRAW16FileSaveWith(&h, f.data(), &r) && ok;
             return KIV_MRAWFileSaveCloseWith(&h, &r) && ok;
         },
         false},
        {"TIFF of 8 bits, PackBits",
         [](const std::wstring& p, const auto& f8, const auto&, const KIV_ImageDesc& g, const KIV_ImageDesc&) {
             uint32_t r = 0, bytes = 0;
             if (!KIV_MTIFFFileSaveOpenW(p.c_str(), &g, 1, &r)) return false;
             bool ok = true;
             for (const auto& f : f8) ok = KIV_MTIFFFileSave(f.data(), &bytes, &r) && ok;
             return KIV_MTIFFFileSaveClose(&r) && ok;
         },
         true},
        // The library's own AVI writer: its chunks, indexes and header go
        // through the positioned write.
        {"AVI of 8 bits",
         [](const std::wstring& p, const auto& f8, const auto&, const KIV_ImageDesc& g, const KIV_ImageDesc&) {
             uint32_t r = 0, bytes = 0;
             if (!KIV_AVIFileSaveOpenW(p.c_str(), &g, 25, nullptr, &r)) return false;
             bool ok = true;
             for (uint32_t i = 0; i < f8.size(); ++i) ok = KIV_AVIFileSave(i < 3 ? i : i + 6, f8[i].data(), &bytes, &r) && ok;
             KIV_AVIFileSaveClose();
             return ok;
         },
         false},
        {"TIFF of 16 bits",
         [](const std::wstring& p, const auto&, const auto& f16, const KIV_ImageDesc&, const KIV_ImageDesc& w) {
             uint32_t r = 0, bytes = 0;
             if (!KIV_MTIFF16FileSaveOpenW(p.c_str(), &w, 2, 1, 0, &r)) return false;
             bool ok = true;
             for (const auto& f : f16) ok = KIV_MTIFF16FileSave(f.data(), &bytes, &r) && ok;
             return KIV_MTIFFFileSaveClose(&r) && ok;
         },
         true},
    };
    // The library's own AVI writer on every system (on Windows the system's
    // would write the file otherwise).
    container::UseAviFilesForTests(&container::RiffAviFile());
    struct Restore {
        ~Restore() { container::UseAviFilesForTests(nullptr); }
    } restore;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        const std::string whole = dir_.File("whole"), pieces = dir_.File("pieces");
        ASSERT_TRUE(w.write(Wide(whole), frames8, frames16, grey, wide));
        {
            ShortWrites on;
            ASSERT_TRUE(w.write(Wide(pieces), frames8, frames16, grey, wide));
        }
        const std::vector<uint8_t> want = ReadFileBytes(whole), got = ReadFileBytes(pieces);
        EXPECT_GT(want.size(), 100000u);
        EXPECT_TRUE(got == want) << FirstDifference(got, want);
        if (w.tiff) {
            bool clean = false;
            EXPECT_EQ(ReadTiffPages(pieces, &clean).size(), 5u);
            EXPECT_TRUE(clean);
        }
    }
}

}  // namespace
}  // namespace kiv::test
