// The pixel lines of a bottom-up DIB, as the BMP file and the AVI frame
// store them: the caller's lines in reverse order, each padded with zero
// bytes to a multiple of 4, 24-bit R, G, B pixels optionally stored B, G, R.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv.h"

namespace kiv::still {

// Fills desc.height lines of padded bytes at lines: line i is the caller's
// line height - 1 - i, its first copy bytes (copy <= padded) followed by
// zero bytes; exchange swaps the first and third byte of every pixel (24-bit
// frames, 3 x width <= copy). A plain copy runs on the calling thread: one
// thread copies far faster than the disk takes the frame, and handing it
// out costs more than it saves. The byte exchange is slower per byte, so
// its lines are shared out among threads.
void FillDibLines(const uint8_t* frame, const KIV_ImageDesc& desc, size_t padded, size_t copy, bool exchange,
                  uint8_t* lines);

}  // namespace kiv::still
