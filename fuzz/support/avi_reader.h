// Reads an uncompressed AVI file back for the AVI writer's harness: walks
// its RIFF chunk tree by the format's rules (every chunk inside its parent,
// the RIFF parts covering the file exactly), and collects the video stream's
// header, its format and its frame chunks in stream order, with the AVI 1.0
// index checked against the chunks it points at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::fuzz {

struct AviContents {
    // strh of the video stream.
    uint32_t handler = 0, scale = 0, rate = 0, length = 0, suggestedBuffer = 0;
    // strf: the whole BITMAPINFOHEADER with its colour table.
    std::vector<uint8_t> format;
    // Every '00db' chunk of every movi list, in order: one per stream
    // position, empty for a position without a frame.
    std::vector<std::vector<uint8_t>> frames;
    uint32_t totalFrames = 0;  // avih dwTotalFrames
};

// Parses file. False, with the reason in *error, when the file breaks a rule
// of the format: a chunk that overruns its parent, RIFF parts that do not
// end with the file, a missing header list, stream header or format, or an
// idx1 entry that does not describe the frame chunk it stands for.
bool ReadAvi(const std::vector<uint8_t>& file, AviContents* out, std::string* error);

}  // namespace kiv::fuzz
