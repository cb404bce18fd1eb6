// The images sent to the page: JPEG (TurboJPEG) while it plays, PNG
// (libpng, lossless) for a still at full quality. Both take a frame of
// 8-bit samples, grey or three colours.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_sink.h"

namespace kiv::tool::view {

// Colour as 4:2:0, grey as one plane. Throws std::runtime_error.
void EncodeJpeg(const FrameView& f, int quality, std::vector<uint8_t>& out);
void EncodePng(const FrameView& f, std::vector<uint8_t>& out);

}  // namespace kiv::tool::view
