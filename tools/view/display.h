// What is shown of a decoded frame: its samples mapped to 8 bits through
// the black point, white point and gamma of the request. Only the image
// sent to the page goes through it, never the values of /api/pixels, the
// histogram or an export.
#pragma once

#include <cstdint>
#include <vector>

#include "decoding.h"
#include "frame_sink.h"

namespace kiv::tool::view {

// The 8-bit value shown for sample v of bits bits: with t the place of v
// from the black point (0) to one step above the white point (1), clamped,
// floor(256 x t^(1/gamma)) at most 255. The default mapping (black 0,
// white the largest value, gamma 1) is thus v >> (bits - 8), exactly.
uint8_t ShownValue(uint32_t v, uint32_t bits, const Display& d);

// f mapped to 8 bits per sample, the same channels and order. Returns f
// itself when it is 8-bit and the mapping changes nothing; otherwise
// writes into out.
FrameView Show(const FrameView& f, const Display& d, std::vector<uint8_t>& out);

}  // namespace kiv::tool::view
