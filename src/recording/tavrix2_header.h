// The Tavrix2 header reader: the file series of a recording, its header
// block, the defect list built from the heads' bitmaps and the marker table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv.h"

namespace kiv::recording {

// File layout of a recording's data file.
constexpr uint64_t kWord1544AltOffset = 48;     // replaces word1544 when seriesFlag is 1
constexpr uint64_t kHeaderBlockOffset = 1536;
constexpr size_t kHeaderBlockBytes = 260;
constexpr uint64_t kSeriesFlagOffset = 1804;
constexpr uint64_t kLastFileIndexOffset = 1740;
constexpr uint64_t kMarkerTableOffset = 2048;
constexpr size_t kMarkerEntries = 100;
constexpr size_t kBitmapBytes = 32768;          // one head: a 512 x 512 bit map
constexpr uint32_t kBitmapSide = 512;
constexpr uint32_t kHeaderMagic = 0x4C4C4554;   // "TELL"
constexpr size_t kMaxDefects = 1024;
constexpr size_t kMaxSeriesFiles = 256;
constexpr size_t kMaxPathChars = 256;           // paths of this many characters or more are refused

// Parts of a path with POSIX meanings: no drive, the directory with its
// trailing separator, the name, and the extension with its dot. Each part
// holds at most kMaxPathChars - 1 characters (longer parts are cut).
struct PathParts {
    wchar_t drive[4];
    wchar_t dir[kMaxPathChars];
    wchar_t name[kMaxPathChars];
    wchar_t ext[kMaxPathChars];
};
void SplitPath(const wchar_t* path, PathParts* parts);

// The number of a series file from its name: the digits after the first
// "l", or the digits at the start of a name without "l"; 0 without digits.
// Saturates at INT32_MAX.
int64_t SeriesNumber(const wchar_t* name);

// Builds drive + dir + "fil" + number in at least four digits + ext into out
// (capacity wide characters including the terminator). False (out empty)
// when the name does not fit.
bool SeriesFileName(const PathParts& parts, int64_t number, wchar_t* out, size_t capacity);

// Appends the defects of one head's bitmap (kBitmapBytes bytes, as stored)
// to the header's list: every set bit at map column x >= 1 and row y >= 1
// gives ((x + xOffset) << 16) | y, in bit order, until the list holds
// kMaxDefects entries.
void AppendBitmapDefects(const uint8_t* bitmap, uint32_t xOffset, KIV_Tavrix2Header* header);

// The whole reader behind KIV_Tavrix2FileGetHeaderW.
int ReadTavrix2Header(const wchar_t* path, KIV_Tavrix2Info* info, uint32_t* result);

}  // namespace kiv::recording
