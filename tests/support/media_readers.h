// Reading our container files back with real readers: ffprobe and ffmpeg
// for AVI files, libtiff's tools and Python's imaging library for TIFF.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv::test {

// A Python 3 that has the imaging library (PIL), or empty when none has.
const std::string& PythonWithPil();

// ffprobe's fields of the first video stream (width, height, pix_fmt,
// r_frame_rate, nb_frames, nb_read_frames...), with frames counted.
std::map<std::string, std::string> ProbeVideo(const std::string& path);

// Every frame ffmpeg decodes from path, converted to pixFmt (gray, rgb24,
// bgr24, pal8...), one after the other; empty frames of the stream give no
// picture.
std::vector<uint8_t> DecodeFrames(const std::string& path, const std::string& pixFmt);

// The stream position (in frames) of every decoded frame.
std::vector<int64_t> FramePositions(const std::string& path);

// Adler-32 of each frame ffmpeg decodes, in the given pixel format (for
// files too large to hold in memory).
std::vector<uint32_t> DecodeFrameSums(const std::string& path, const std::string& pixFmt);
uint32_t Adler32(const uint8_t* data, size_t bytes, uint32_t start = 0);  // ffmpeg's framecrc starts at 0

// Quotes text for the shell.
std::string Quote(const std::string& text);

}  // namespace kiv::test
