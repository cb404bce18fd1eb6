// The Tavrix2 header reader on synthetic recordings: the file series and its
// rotation, the header block and its checks, the defect list, the start
// value and the markers, and damaged files.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kiv.h"
#include "platform/platform.h"
#include "recording/tavrix2_header.h"
#include "support/tavrix2_builder.h"
#include "support/test_files.h"

namespace {

using kiv::test::MapPixels;
using kiv::test::Tavrix2File;
using kiv::test::Tavrix2Name;
using kiv::test::TempDir;
using kiv::test::Wide;

// Bundles the record, the info that points to it and the result code, so that one Read fills all
// three. The info keeps a pointer into this same object, so a copied Reader would still refer to
// the header of the one it was copied from. The three list methods trust the counts in the header
// and are meaningful only after a Read that got as far as clearing or filling the record.
struct Reader {
    KIV_Tavrix2Header header;
    KIV_Tavrix2Info info;
    uint32_t result = 0;
    Reader() {
        // Both records start with non-zero patterns, so a zero found after a Read was written by
        // the reader, and a field it left alone still shows the pattern.
        std::memset(&header, 0xA5, sizeof header);
        std::memset(&info, 0x5A, sizeof info);
        // This has to follow the memset of info, which would otherwise overwrite the pointer.
        info.header = &header;
    }
    int Read(const std::string& path) { return KIV_Tavrix2FileGetHeaderW(Wide(path).c_str(), &info, &result); }
    std::vector<uint32_t> Files() const { return {header.files, header.files + header.fileCount}; }
    std::vector<uint32_t> Defects() const { return {header.defects, header.defects + header.defectCount}; }
    // Markers are signed because one that lies before the reference marker comes out negative,
    // such as 5000 - 7000 = -2000.
    std::vector<int32_t> Markers() const { return {header.markers, header.markers + header.markerCount}; }
};

// ---------------------------------------------------------------- series

TEST(Tavrix2Series, RotatesByTheLastFileIndexOfTheFirstFile) {
    // The series starts at r = lastIndex + 1 when r lies inside the list, and the files before r
    // move to the end. With six files, lastIndex 2 gives r = 3 and the order 3, 4, 5, 0, 1, 2.
    // When r falls outside the list the order stays ascending.
    struct Case {
        uint32_t lastIndex;
        std::vector<uint32_t> files;
    };
    const Case cases[] = {
        {2, {3, 4, 5, 0, 1, 2}},
        {0, {1, 2, 3, 4, 5, 0}},
        {4, {5, 0, 1, 2, 3, 4}},
        {5, {0, 1, 2, 3, 4, 5}},           // r = 6 is not below the count
        {9, {0, 1, 2, 3, 4, 5}},
        {0x7FFFFFFF, {0, 1, 2, 3, 4, 5}},  // r negative: no rotation
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps files of the previous case out of the series.
        TempDir dir;
        kiv::test::WriteSeries(dir.path(), {0, 1, 2, 3, 4, 5}, Tavrix2File().LastFileIndex(c.lastIndex));
        Reader rd;
        // The path given is the fourth of six files, so the reader has to collect files on both
        // sides of it: 0 to 2 before it, and 4 and 5 after it.
        ASSERT_EQ(rd.Read(Tavrix2Name(dir.path(), 3)), 1) << c.lastIndex;
        EXPECT_EQ(rd.result, 1u);
        EXPECT_EQ(rd.Files(), c.files) << c.lastIndex;
        // The first entry after rotation supplies the header, whichever file was named in the
        // call. The check works because word 1540 tells the files of a series apart.
        EXPECT_EQ(rd.header.word1540, c.files[0]) << "header read from the oldest file";
    }
}

TEST(Tavrix2Series, LastFileIndexComesFromTheFirstFileThatHasOne) {
    TempDir dir;
    // 0xFFFFFFFF means that a file has no last file index, so the search goes on to file 1. That
    // one has 0, which gives r = 1 and turns 0, 1, 2 into 1, 2, 0.
    kiv::test::WriteSeries(dir.path(), {0}, Tavrix2File().LastFileIndex(0xFFFFFFFF));
    kiv::test::WriteSeries(dir.path(), {1, 2}, Tavrix2File().LastFileIndex(0));
    Reader rd;
    ASSERT_EQ(rd.Read(Tavrix2Name(dir.path(), 0)), 1);
    EXPECT_EQ(rd.Files(), (std::vector<uint32_t>{1, 2, 0}));
}

TEST(Tavrix2Series, BackwardProbeStopsAtAGap) {
    TempDir dir;
    // File 2 is absent, so going back from file 4 ends at 3, and files 0 and 1 are not part of the
    // series although they exist. Index 7 gives r = 8, which is not below the count of two, so no
    // rotation hides the result.
    kiv::test::WriteSeries(dir.path(), {0, 1, 3, 4}, Tavrix2File().LastFileIndex(7));
    Reader rd;
    ASSERT_EQ(rd.Read(Tavrix2Name(dir.path(), 4)), 1);
    EXPECT_EQ(rd.Files(), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(rd.header.word1540, 3u);
}

TEST(Tavrix2Series, NumberFollowsTheFirstLetterL) {
    EXPECT_EQ(kiv::recording::SeriesNumber(L"fil0007"), 7);
    // Without an "l" the digits are taken from the start of the name, and a name that does not
    // start with a digit gives 0.
    EXPECT_EQ(kiv::recording::SeriesNumber(L"12abc"), 12);
    EXPECT_EQ(kiv::recording::SeriesNumber(L"lil9"), 0);  // the first "l" is followed by "i"
    EXPECT_EQ(kiv::recording::SeriesNumber(L"name"), 0);
    // A number too large for 32 bits stops at the largest value and does not wrap round to some
    // other file's number.
    EXPECT_EQ(kiv::recording::SeriesNumber(L"fil99999999999999"), INT32_MAX);

    kiv::recording::PathParts parts;
    // The directory itself contains a dot, so the extension must be searched for in the last path
    // component only.
    kiv::recording::SplitPath(L"/data/run.1/fil0003.dat", &parts);
    EXPECT_STREQ(parts.drive, L"");
    EXPECT_STREQ(parts.dir, L"/data/run.1/");
    EXPECT_STREQ(parts.name, L"fil0003");
    EXPECT_STREQ(parts.ext, L".dat");
    wchar_t name[64];
    // The number is padded to four digits, and a longer one is written in full, not cut: 12
    // becomes 0012 while 123456 stays as it is.
    ASSERT_TRUE(kiv::recording::SeriesFileName(parts, 12, name, 64));
    EXPECT_STREQ(name, L"/data/run.1/fil0012.dat");
    ASSERT_TRUE(kiv::recording::SeriesFileName(parts, 123456, name, 64));
    EXPECT_STREQ(name, L"/data/run.1/fil123456.dat");
    // The full name needs 23 characters and a terminator, so a buffer of 10 is refused. The buffer
    // is left as an empty string, not as a shortened path that could name another file.
    EXPECT_FALSE(kiv::recording::SeriesFileName(parts, 1, name, 10)) << "a name that does not fit";
    EXPECT_STREQ(name, L"");

    // The same parts object is used again, so the directory and extension of the earlier path must
    // be replaced by empty strings.
    kiv::recording::SplitPath(L"fil0001", &parts);
    EXPECT_STREQ(parts.dir, L"");
    EXPECT_STREQ(parts.ext, L"");
}

TEST(Tavrix2Series, SeriesFlagReadsThePathItself) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 3);
    // Files 0 to 2 stand next to the path that is read, so a reader that ignored the flag would
    // report a series and a non-zero fileCount.
    kiv::test::WriteSeries(dir.path(), {0, 1, 2}, Tavrix2File());
    Tavrix2File file;
    file.U32(1540, 3).U32(48, 0x1234).U32(1544, 77).U32(1608, 8).U32(1612, 12).U32(1644, 44).U32(1716, 16);

    file.SeriesFlag(1).Write(path);
    Reader one;
    ASSERT_EQ(one.Read(path), 1);
    EXPECT_EQ(one.header.fileCount, 0u);
    EXPECT_EQ(one.header.word1540, 3u);
    // With flag 1 the value comes from offset 48 and not from 1544, where the file holds 77. With
    // flag 2, below, the 77 is used.
    EXPECT_EQ(one.header.word1544, 0x1234u);
    EXPECT_EQ(one.info.word1544, 0x1234u);
    // The OR is zero only if each of the four words is zero, although the file holds a non-zero
    // value for each of them.
    EXPECT_EQ(one.header.word1608 | one.header.word1612 | one.header.word1644 | one.header.word1716, 0u);

    // The builder keeps what was set before, so the second file differs from the first in its flag
    // alone.
    file.SeriesFlag(2).Write(path);
    Reader two;
    ASSERT_EQ(two.Read(path), 1);
    EXPECT_EQ(two.header.fileCount, 0u);
    EXPECT_EQ(two.header.word1544, 77u);
    EXPECT_EQ(two.info.word1544, 77u);
    EXPECT_EQ(two.header.word1608, 8u);
}

TEST(Tavrix2Series, WithoutACollectedFileTheGivenPathIsRead) {
    TempDir dir;
    // "recording" has no "l": number 0, and no fil0000 exists.
    const std::string path = dir.File("recording.dat");
    Tavrix2File().U32(1540, 42).Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    EXPECT_EQ(rd.header.fileCount, 0u);
    EXPECT_EQ(rd.header.word1540, 42u);

    Reader missing;
    EXPECT_EQ(missing.Read(dir.File("fil0009.dat")), 0);
    EXPECT_EQ(missing.result, 13u);
    // The count started out as 0xA5A5A5A5, so a zero here shows that the record is cleared even
    // when no file can be read.
    EXPECT_EQ(missing.header.fileCount, 0u) << "the record is cleared";
    EXPECT_EQ(missing.header.magic, 0u);
}

// ---------------------------------------------------------------- header block

TEST(Tavrix2Block, DerivesTheDescriptor) {
    // The descriptor follows from format1 and the width: format 3 gives 16 bits and 1280 x 16 / 8
    // = 2560 bytes a line. Format 2 gives a depth and line size of 0, yet the read still succeeds
    // and sampleBits is 8.
    struct Case {
        uint16_t format1;
        uint16_t bitDepth;
        uint32_t lineBytes;
        uint32_t sampleBits;
    };
    for (const Case& c : {Case{1, 8, 1280, 8}, Case{3, 16, 2560, 16}, Case{2, 0, 0, 8}}) {
        TempDir dir;
        const std::string path = Tavrix2Name(dir.path(), 0);
        Tavrix2File().Geometry(1280, 1024).Heads(1, c.format1, 0).Write(path);
        Reader rd;
        ASSERT_EQ(rd.Read(path), 1);
        EXPECT_EQ(rd.header.desc.width, 1280u);
        EXPECT_EQ(rd.header.desc.height, 1024u);
        EXPECT_EQ(rd.header.desc.bitDepth, c.bitDepth);
        EXPECT_EQ(rd.header.desc.lineBytes, c.lineBytes);
        EXPECT_EQ(rd.header.desc.colorOrder, 0u);
        EXPECT_EQ(rd.header.sampleBits, c.sampleBits);
        EXPECT_EQ(rd.header.one[0], 1u);
        EXPECT_EQ(rd.header.one[1], 1u);
        EXPECT_EQ(rd.header.reserved[0] | rd.header.reserved[1] | rd.header.reserved[2], 0u);
        EXPECT_EQ(std::memcmp(&rd.info.desc, &rd.header.desc, sizeof rd.info.desc), 0);
        EXPECT_EQ(rd.info.reserved[0] | rd.info.reserved[1] | rd.info.reserved[2], 0u);
    }
}

TEST(Tavrix2Block, EveryWordLandsInItsField) {
    // Each 32-bit word of the block holds its own offset; the record must
    // show the offset of the word each field is named after.
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    Tavrix2File file;
    for (uint32_t at = 1540; at < 1796; at += 4) file.U32(at, at);
    // These words can't hold their own offset because the reader checks or interprets them. Head
    // configuration 1 matters most: with 2, the values of head 2 would replace those in the head-1
    // fields and the offsets would no longer match.
    file.Geometry(640, 480).U16(1588, 1).U16(1590, 5).U16(1776, 3).U16(1778, 6).U32(1792, 1).U32(1680, 0);
    file.U32(1744, 4096).U32(1740, 0xFFFFFFFF);
    file.Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    const KIV_Tavrix2Header& h = rd.header;
    EXPECT_EQ(h.magic, 0x4C4C4554u);
    EXPECT_EQ(h.word1540, 1540u);
    EXPECT_EQ(h.word1552, 1552u);
    EXPECT_EQ(h.word1568, 1568u);
    EXPECT_EQ(h.markerOrigin, 1572u);
    EXPECT_EQ(h.word1584, 1584u);
    EXPECT_EQ(h.format1, 1u);
    EXPECT_EQ(h.colour1, 5u);
    EXPECT_EQ(h.word1600, 1600u);
    EXPECT_EQ(h.word1620, 1620u);
    EXPECT_EQ(h.word1644, 1644u);
    EXPECT_EQ(h.gainR1, 1688u);
    EXPECT_EQ(h.gainB2, 1764u);
    EXPECT_EQ(h.word1772, 1772u);
    EXPECT_EQ(h.format2, 3u);
    EXPECT_EQ(h.colour2, 6u);
    EXPECT_EQ(h.rotationStep, 1780u);
    EXPECT_EQ(h.word1784, 1784u);
    EXPECT_EQ(h.word1788, 1788u);
    EXPECT_EQ(h.headConfig, 1u);
    // All 33 words of the run from 1644, in file order.
    const auto* record = reinterpret_cast<const uint8_t*>(&h);
    for (uint32_t i = 0; i < 33; ++i) {
        const uint32_t at = 1644 + 4 * i;
        // These three words were given other values above. The remaining overrides lie outside the
        // run, which ends at 1644 + 4 x 32 = 1772.
        if (at == 1680 || at == 1740 || at == 1744) continue;
        uint32_t word;
        // The word is fetched by its byte position in the record, so this also requires the 33
        // fields to lie next to each other in file order, with no gap between them. Moving or
        // inserting a field in the struct breaks it.
        std::memcpy(&word, record + offsetof(KIV_Tavrix2Header, word1644) + 4 * i, 4);
        EXPECT_EQ(word, at);
    }
}

// The fields are filled in file order and reading stops at the first one that fails its check,
// which is why the expected values below depend only on the offset of the damaged field.
TEST(Tavrix2Block, RefusesAnUnrecognisedHeaderAndKeepsTheFieldsReadSoFar) {
    struct Case {
        const char* what;
        uint32_t at;
        bool halfWord;
    };
    const Case cases[] = {
        {"magic", 1536, false}, {"word1544", 1544, false}, {"word1548", 1548, false},
        {"height", 1564, true}, {"width", 1566, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = Tavrix2Name(dir.path(), 0);
        Tavrix2File file;
        file.U32(1540, 9).U32(1552, 52).U32(1568, 68);
        // Height and width are 16-bit neighbours in one word, so only the half under test is
        // zeroed. A 32-bit write at 1564 would clear both.
        if (c.halfWord) file.U16(c.at, 0);
        else file.U32(c.at, c.at == 1536 ? 0x4C4C4555 : 0);
        file.Write(path);
        Reader rd;
        KIV_Tavrix2Info before = rd.info;
        EXPECT_EQ(rd.Read(path), 0) << c.what;
        EXPECT_EQ(rd.result, 3u) << c.what;
        EXPECT_EQ(std::memcmp(&before, &rd.info, sizeof before), 0) << c.what << ": info untouched";
        // For a bad word1544 the field at 1540 has already been read and stays 9, while the one at
        // 1552 is still 0 from the clearing. For a bad magic both are 0.
        EXPECT_EQ(rd.header.word1540, c.at > 1540 ? 9u : 0u) << c.what;
        EXPECT_EQ(rd.header.word1552, c.at > 1552 ? 52u : 0u) << c.what;
        EXPECT_EQ(rd.header.word1568, 0u) << c.what << ": nothing after the failed field";
        // The series is collected before the header is examined, so its count remains after the
        // refusal.
        EXPECT_EQ(rd.header.fileCount, 1u) << c.what;
    }
}

TEST(Tavrix2Block, HeadTwoOnlyIsFoundInTheHeadOneFields) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    // Each head gets its own gains and formats, so a value left over from head 1 would show: gains
    // 1, 2, 3 must give way to 40, 50, 60, and format 1 to format 3.
    Tavrix2File()
        .Heads(2, 1, 0, 3, 7)
        .Gains(1, 1, 2, 3)
        .Gains(2, 40, 50, 60)
        .U32(1768, 1768).U32(1736, 1736).U32(1732, 1732).U32(1728, 1728)
        .Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    const KIV_Tavrix2Header& h = rd.header;
    EXPECT_EQ(rd.info.twoHeads, 0u);
    EXPECT_EQ(h.gainR1, 40u);
    EXPECT_EQ(h.gainG1, 50u);
    EXPECT_EQ(h.gainB1, 60u);
    EXPECT_EQ(h.format1, 3u);
    EXPECT_EQ(h.colour1, 7u);
    EXPECT_EQ(h.word1700, 1768u);
    EXPECT_EQ(h.word1708, 1736u);
    EXPECT_EQ(h.word1584, 1732u);
    EXPECT_EQ(h.word1724, 1728u);
    // Format 3 would give 16 bits. The 8 shows that the descriptor comes from the format stored
    // for head 1 in the file, not from the value that replaces it in the record.
    EXPECT_EQ(h.desc.bitDepth, 8u) << "derived from the file's head-1 format";

    Tavrix2File().Heads(3, 1, 1, 1, 0).Write(path);
    Reader both;
    ASSERT_EQ(both.Read(path), 1);
    EXPECT_EQ(both.info.twoHeads, 1u);
}

// ---------------------------------------------------------------- defect list

TEST(Tavrix2Defects, RowAndColumnZeroAreSkippedAndBitOrderIsKept) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    // The pixels are given out of order on purpose: the list follows the bitmap, row by row and by
    // rising column, so (1, 1) comes first. An entry holds the column in its upper 16 bits and the
    // row in its lower 16.
    Tavrix2File().Defects(1, {{0, 0}, {5, 0}, {0, 7}, {3, 2}, {511, 511}, {1, 1}}).Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    EXPECT_EQ(rd.Defects(), (std::vector<uint32_t>{1 << 16 | 1, 3 << 16 | 2, 511u << 16 | 511}));
    EXPECT_EQ(rd.header.defectFlag, 1u);
}

TEST(Tavrix2Defects, EveryBitOfAGroupMarksItsPixel) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    MapPixels pixels;
    std::vector<uint32_t> expected;
    // Columns 32 to 63 are exactly one 32-bit group, so each bit is tested once, and the list must
    // come out by rising column despite the stored byte order.
    for (uint32_t x = 32; x < 64; ++x) {
        pixels.push_back({x, 1});
        expected.push_back(x << 16 | 1);
    }
    Tavrix2File().Defects(1, pixels).Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    EXPECT_EQ(rd.Defects(), expected);

    // The stored byte order: pixel (32, 1) is bit 7 of the group's last byte.
    const std::vector<uint8_t> bitmap = Tavrix2File::Bitmap({{32, 1}});
    // A bitmap row has 512 bits, so row 1, column 32 begins its group at byte (512 + 32) / 8 = 68.
    // The group's first pixel is the top bit of its fourth byte, byte 71.
    EXPECT_EQ(bitmap[(512 + 32) / 8 + 3], 0x80);
}

TEST(Tavrix2Defects, HeadTwoIsOffsetByHalfTheWidth) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    // Half of 1024 is 512, so column 10 of head 2 becomes 522 in the full frame, while the pixel
    // of head 1 stays at column 7.
    Tavrix2File().Geometry(1024, 512).Heads(3, 1, 1, 1, 1).Defects(1, {{7, 8}}).Defects(2, {{10, 20}}).Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    EXPECT_EQ(rd.Defects(), (std::vector<uint32_t>{7 << 16 | 8, 522u << 16 | 20}));

    // Head 2 alone: its bitmap is at bitmapOffset and keeps its columns.
    Tavrix2File().Geometry(1024, 512).Heads(2, 0, 0, 1, 1).Defects(2, {{10, 20}}).Write(path);
    Reader alone;
    ASSERT_EQ(alone.Read(path), 1);
    EXPECT_EQ(alone.Defects(), (std::vector<uint32_t>{10 << 16 | 20}));
}

TEST(Tavrix2Defects, ListStopsAt1024Entries) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    MapPixels head1, head2;
    // The two heads mark 600 + 500 = 1100 pixels, 76 more than the list holds. Rows and columns
    // start at 1 because those numbered 0 would be skipped and shift the indices checked below.
    for (uint32_t i = 0; i < 600; ++i) head1.push_back({1 + i % 500, 1 + i / 500});
    for (uint32_t i = 0; i < 500; ++i) head2.push_back({1 + i % 100, 10 + i / 100});
    Tavrix2File().Geometry(1024, 512).Heads(3, 1, 0, 1, 0).Defects(1, head1).Defects(2, head2).Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    ASSERT_EQ(rd.header.defectCount, 1024u);
    EXPECT_EQ(rd.header.defects[499], 500u << 16 | 1);
    EXPECT_EQ(rd.header.defects[599], 100u << 16 | 2);
    EXPECT_EQ(rd.header.defects[600], 513u << 16 | 10);
    // Entry 1023 is pixel 1023 - 600 = 423 of head 2: column 512 + 1 + 23 = 536, row 10 + 4 = 14.
    // The heads share one limit, and head 1 is listed first.
    EXPECT_EQ(rd.header.defects[1023], (512u + 1 + 423 % 100) << 16 | (10 + 423 / 100));
}

TEST(Tavrix2Defects, MissingOrMisplacedBitmapsGiveNoDefects) {
    struct Case {
        const char* what;
        int32_t bitmapOffset;
        uint64_t truncateAt;   // file length
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"negative offset", -4096, UINT64_MAX, {}},
        {"offset past the end", 1 << 30, UINT64_MAX, {}},
        // Head 1 cut after the byte that holds (3, 1): the rest counts as 0.
        {"short head-1 bitmap", 4096, 4096 + 64 + 4, {3 << 16 | 1}},
        // Head 1 whole, head 2 absent: head 2 must not see head 1's bytes.
        {"head 2 past the end", 4096, 4096 + 32768, {3 << 16 | 1, 200u << 16 | 300}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = Tavrix2Name(dir.path(), 0);
        Tavrix2File file;
        // Pixel (200, 300) lies outside the 64 x 32 frame and is still expected in the list:
        // entries are not clipped to the image size, so code that applies them to a frame has to
        // check the bounds. In the short case, 64 bytes are row 0 and the next 4 hold the group of
        // (3, 1).
        file.Geometry(64, 32).Heads(3, 1, 0, 1, 0).Defects(1, {{3, 1}, {200, 300}}).Defects(2, {{5, 5}});
        file.BitmapOffset(c.bitmapOffset);
        if (c.bitmapOffset == 4096) {
            file.Write(path, c.truncateAt);
        } else {
            // Bytes() would place the bitmaps at the bad offset: write a plain file.
            Tavrix2File plain;
            plain.Heads(3, 1, 0, 1, 0).BitmapOffset(c.bitmapOffset).Write(path);
        }
        Reader rd;
        ASSERT_EQ(rd.Read(path), 1) << c.what;
        const std::vector<uint32_t>& expected = c.expected;
        EXPECT_EQ(rd.Defects(), expected) << c.what;
        // The flag follows the list and not the file's configuration: it is 1 only when at least
        // one pixel was found.
        EXPECT_EQ(rd.header.defectFlag, expected.empty() ? 0u : 1u) << c.what;
    }
}

TEST(Tavrix2Defects, FormatZeroHasNoBitmap) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    // The format that counts is that of the head being read. Here it is 0 for head 1, so its
    // marked pixel is ignored. A recording of head 2 alone still gives its defects when format1 is
    // 0.
    Tavrix2File().Heads(1, 0, 0).Defects(1, {{3, 3}}).Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    EXPECT_EQ(rd.header.defectCount, 0u);
    EXPECT_EQ(rd.header.defectFlag, 0u);
}

// ---------------------------------------------------------------- markers and start value

TEST(Tavrix2Markers, AreRelativeToTheReferenceMarker) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    // The top four bits tag an entry. 0x10000064 is the reference, with value 0x64 = 100, so 150
    // and 250 become 50 and 150. The unused entry 0xFFFFFFFF is passed over without ending the
    // list, and the entry tagged 2 is left out.
    Tavrix2File().Markers({0x10000064, 150, 0xFFFFFFFF, 250, 0x20000010}).Write(path);
    Reader rd;
    ASSERT_EQ(rd.Read(path), 1);
    EXPECT_EQ(rd.header.markerBase, 100u);
    EXPECT_EQ(rd.Markers(), (std::vector<int32_t>{50, 150}));
}

TEST(Tavrix2Markers, FollowRotationOriginAndStartValue) {
    TempDir dir;
    // Three files, last index 0: r = 1. rotationStep 1000, origin 30, start
    // value 0x0ABCDEF with junk in its top four bits.
    Tavrix2File file;
    file.LastFileIndex(0).U32(1780, 1000).U32(1572, 30).StartValue(0xF0ABCDEF);
    file.Markers({5000, 0x30000000 | 7000});
    kiv::test::WriteSeries(dir.path(), {0, 1, 2}, file);
    Reader rd;
    ASSERT_EQ(rd.Read(Tavrix2Name(dir.path(), 0)), 1);
    // The sum wraps below zero in unsigned arithmetic, as 1000 - 30 - 11259375 = -11258405, and
    // the reader's result has to match it modulo 2^32. Only the low 28 bits of the start value
    // take part.
    const uint32_t shift = 1000u * 1 - 30 - 0x0ABCDEF;
    EXPECT_EQ(rd.header.markerBase, shift + 7000);
    // The same shift is in the marker and in the reference, so it cancels out: 5000 - 7000 =
    // -2000.
    EXPECT_EQ(rd.Markers(), (std::vector<int32_t>{-2000}));
    EXPECT_EQ(rd.header.startMode, 2u);

    // Without a reference marker the values stay absolute.
    file.Markers({5000, 0xFFFFFFFF});
    kiv::test::WriteSeries(dir.path(), {0, 1, 2}, file);
    Reader noBase;
    ASSERT_EQ(noBase.Read(Tavrix2Name(dir.path(), 0)), 1);
    EXPECT_EQ(noBase.header.markerBase, 0u);
    // With no reference to subtract, the shift stays in the value: -11258405 + 5000 = -11253405.
    EXPECT_EQ(noBase.Markers(), (std::vector<int32_t>{static_cast<int32_t>(shift + 5000)}));
}

TEST(Tavrix2Markers, StartValueOutsideTheFileIsZero) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    // format1 0: the start value sits at word1548 + 98184; a word1548 that
    // reads as negative, or one past the end, gives start value 0.
    for (uint32_t word1548 : {0xFFF00000u, 0x7FFF0000u}) {
        Tavrix2File().Heads(1, 0, 0).U32(1548, word1548).U32(1680, 2).Markers({0x10000000, 10}).Write(path);
        Reader rd;
        ASSERT_EQ(rd.Read(path), 1);
        EXPECT_EQ(rd.Markers(), (std::vector<int32_t>{10})) << word1548;
        EXPECT_EQ(rd.header.markerBase, 0u);
    }
    // The start value found: format1 0 and word1548 100.
    Tavrix2File().Heads(1, 0, 0).U32(1548, 100).StartValue(40).Markers({0x10000000, 10}).Write(path);
    Reader found;
    ASSERT_EQ(found.Read(path), 1);
    // The reference value 0 less the start value 40 wraps to the unsigned form of -40. The marker
    // is 10 - 40 = -30, and its distance from the reference is again 10.
    EXPECT_EQ(found.header.markerBase, static_cast<uint32_t>(-40));
    EXPECT_EQ(found.Markers(), (std::vector<int32_t>{10}));
}

// ---------------------------------------------------------------- arguments

TEST(Tavrix2Arguments, AreCheckedBeforeAnyRead) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    Tavrix2File().Write(path);
    uint32_t result = 0;
    KIV_Tavrix2Header header;
    KIV_Tavrix2Info info{};
    EXPECT_EQ(KIV_Tavrix2FileGetHeaderW(Wide(path).c_str(), nullptr, &result), 0);
    EXPECT_EQ(result, 3u);
    info.header = nullptr;
    // The code is reset before the next call, so a 3 left from the previous one can't make the
    // check pass.
    result = 0;
    EXPECT_EQ(KIV_Tavrix2FileGetHeaderW(Wide(path).c_str(), &info, &result), 0);
    EXPECT_EQ(result, 3u);
    result = 0;
    EXPECT_EQ(KIV_Tavrix2FileGetHeaderW(nullptr, &info, &result), 0);
    EXPECT_EQ(result, 3u);

    info.header = &header;
    std::memset(&header, 0x77, sizeof header);
    // A path of 256 characters is refused as an argument with 3, not reported as a missing file
    // with 13, and the refusal comes before the record is cleared.
    const std::wstring longPath(256, L'a');
    EXPECT_EQ(KIV_Tavrix2FileGetHeaderW(longPath.c_str(), &info, &result), 0);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(header.magic, 0x77777777u) << "records untouched";

    const std::string longNarrow(256, 'a');
    EXPECT_EQ(KIV_Tavrix2FileGetHeaderA(longNarrow.c_str(), &info, &result), 0);
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(KIV_Tavrix2FileGetHeaderA("\xff\xfe", &info, &result), 0);
#if defined(_WIN32)
    // The system code page maps every byte, so the path converts and names
    // no file.
    EXPECT_EQ(result, 13u);
#else
    EXPECT_EQ(result, 25u);  // not UTF-8
    EXPECT_EQ(header.magic, 0x77777777u);
#endif

    // After all the refusals the same info and header still work, so a rejected call leaves
    // nothing behind that blocks a later one.
    ASSERT_EQ(KIV_Tavrix2FileGetHeaderA(path.c_str(), &info, &result), 1);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(header.magic, 0x4C4C4554u);
}

// ---------------------------------------------------------------- damaged files

TEST(Tavrix2Damage, TruncatedFilesGiveAResultCode) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    Tavrix2File full;
    full.Geometry(128, 64).Heads(3, 1, 1, 1, 0).Defects(1, {{3, 3}}).Defects(2, {{4, 4}}).StartValue(9);
    full.Markers({0x10000001, 5});
    const uint64_t size = full.Bytes().size();
    for (uint64_t cut : {uint64_t{0}, uint64_t{1}, uint64_t{48}, uint64_t{1536}, uint64_t{1540}, uint64_t{1566},
                         uint64_t{1700}, uint64_t{1796}, uint64_t{1806}, uint64_t{2100}, uint64_t{4096},
                         uint64_t{4097}, uint64_t{4096 + 32768}, uint64_t{4096 + 40000}, size - 2}) {
        full.Write(path, cut);
        Reader rd;
        const int ok = rd.Read(path);
        EXPECT_EQ(ok, rd.result == 1 ? 1 : 0) << cut;
        EXPECT_TRUE(rd.result == 1 || rd.result == 3) << cut << ": " << rd.result;
        // The last field that must be valid is the 16-bit width at 1566, which ends at byte 1568.
        // A shorter file, even an empty one, gives 3. A longer one is accepted, even if the rest
        // of the block, the bitmaps or the tables are missing.
        EXPECT_EQ(ok, cut >= 1568 ? 1 : 0) << cut;
        // The limits have to hold for refused files too, since a caller may walk the lists by
        // these counts.
        EXPECT_LE(rd.header.defectCount, 1024u);
        EXPECT_LE(rd.header.markerCount, 100u);
    }
}

// A file of the series that is there but cannot be opened (here: held by a
// writer) makes the recording unreadable: 13 and info untouched, not a
// shorter series. The same series reads once the file is free.
TEST(Tavrix2Damage, AFileThatCannotBeOpenedIsAReadError) {
    TempDir dir;
    Tavrix2File file;
    file.Geometry(64, 32).LastFileIndex(2).Markers({7});
    kiv::test::WriteSeries(dir.path(), {0, 1, 2}, file);
    const std::string path = Tavrix2Name(dir.path(), 2);
    Reader whole;
    ASSERT_EQ(whole.Read(path), 1);
    ASSERT_EQ(whole.Files(), (std::vector<uint32_t>{0, 1, 2}));
    // Held: before the given file (the backward probe), the first file (its
    // last-file index is read), the given file itself.
    for (uint32_t held : {0u, 1u, 2u}) {
        const std::wstring heldPath = Wide(Tavrix2Name(dir.path(), held));
        // The open writer keeps the file present but not openable, which the reader must tell
        // apart from a gap that merely ends the series.
        kiv::os::File* writer = kiv::os::CreateForWrite(heldPath.c_str(), false);
        ASSERT_NE(writer, nullptr);
        Reader rd;
        const KIV_Tavrix2Info before = rd.info;
        EXPECT_EQ(rd.Read(path), 0) << held;
        EXPECT_EQ(rd.result, uint32_t{KIV_RESULT_READ_ERROR}) << held;
        EXPECT_EQ(std::memcmp(&rd.info, &before, sizeof before), 0) << held;
        kiv::os::Close(writer);
        // Opening for writing may have emptied the file, so it is written again before the next
        // one is held. This can only happen once the writer is closed.
        kiv::test::WriteSeries(dir.path(), {held}, file);
    }
    Reader again;
    ASSERT_EQ(again.Read(path), 1);
    // Comparing whole records is possible because both Readers start from the same fill pattern,
    // so bytes the reader never writes are equal as well.
    EXPECT_EQ(std::memcmp(&again.header, &whole.header, sizeof whole.header), 0);
}

TEST(Tavrix2Damage, GarbageFilesGiveAResultCode) {
    TempDir dir;
    const std::string path = Tavrix2Name(dir.path(), 0);
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(0, 80000)(rng));
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // Half of the rounds pass the header checks, so that the later
        // paths see garbage offsets, configurations and tables.
        if (round % 2 == 0 && bytes.size() >= 1796) {
            const uint32_t magic = 0x4C4C4554;
            std::memcpy(&bytes[1536], &magic, 4);
            // Setting the lowest bit makes the word non-zero, which is all the check on it asks
            // for, and leaves its other bits random.
            bytes[1544] |= 1;
            bytes[1548] |= 1;
            bytes[1564] |= 1;
            bytes[1566] |= 1;
            if (round % 4 == 0) bytes[1680] = 2, bytes[1681] = bytes[1682] = bytes[1683] = 0;
            if (bytes.size() > 1807 && round % 8 == 0) bytes[1804] = bytes[1805] = bytes[1806] = bytes[1807] = 0;
        }
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // An empty vector may return a null data pointer, so nothing is written for it and the
            // file stays at zero length.
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        Reader rd;
        const int ok = rd.Read(path);
        EXPECT_TRUE(rd.result == 1 || rd.result == 3 || rd.result == 13) << round << ": " << rd.result;
        EXPECT_EQ(ok, rd.result == 1 ? 1 : 0);
        EXPECT_LE(rd.header.defectCount, 1024u);
        EXPECT_LE(rd.header.markerCount, 100u);
        EXPECT_LE(rd.header.fileCount, 256u);
        // Random sizes can reach 65535 x 65535 pixels, about 4 GB, so the frame is only allocated
        // up to 2^24 pixels.
        if (ok && size_t{rd.info.desc.width} * rd.info.desc.height <= (size_t{1} << 24)) {
            // The revision must stay inside a frame of the header's size.
            std::vector<uint8_t> frame(size_t{rd.info.desc.width} * rd.info.desc.height, 9);
            // The garbage defect list is reached through the header pointer in info. Its entries
            // can lie outside the frame, which has one byte per pixel and no spare room, so a
            // memory checker would report a stray access.
            EXPECT_EQ(KIV_Fil_TRX2_PixelDefRevision(frame.data(), round & 1, &rd.info), 1);
        }
    }
}

}  // namespace
