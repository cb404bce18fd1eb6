// Size limits of the library's own AVI file writer (avi_riff_file.cpp). A
// RIFF part of the file holds at most kAviPartBytes (the first one is what
// AVI 1.0 readers see) and at most kAviPartFrames frames (their index
// entries are kept in memory until the part ends); the super index in the
// header has room for kAviSuperEntries parts.
#pragma once

#include <cstdint>

namespace kiv::container {

constexpr uint64_t kAviPartBytes = uint64_t{1} << 30;
constexpr uint32_t kAviPartFrames = uint32_t{1} << 20;
constexpr uint32_t kAviSuperEntries = 2048;

struct AviLimits {
    uint64_t partBytes = kAviPartBytes;
    uint32_t partFrames = kAviPartFrames;
    uint32_t superEntries = kAviSuperEntries;
};

// Replaces the limits for files opened afterwards, so that tests can reach
// part boundaries and a full super index with small files.
void SetAviLimitsForTests(const AviLimits& limits);

}  // namespace kiv::container
