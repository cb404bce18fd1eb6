// The AVI writer's frame layout: caller frames become bottom-up DIB frames
// with lines padded to 4 bytes and B, G, R pixels.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv::container {

struct AviLayout {
    uint32_t paddedLine;  // P: bytes of a pixel line rounded up to a multiple of 4
    uint32_t pad;         // zero bytes after the copied part of each line
    uint32_t copyBytes;   // C = P - pad: bytes taken from each caller line
    uint64_t frameBytes;  // P x height
};

AviLayout ComputeAviLayout(const KIV_ImageDesc& desc);

// Builds the DIB frame of desc.height lines of P bytes in dib: line i is
// the caller's line height - 1 - i, its first C bytes followed by pad zero
// bytes; exchange swaps the first and third byte of every pixel.
void BuildDibFrame(const uint8_t* frame, const KIV_ImageDesc& desc, bool exchange, uint8_t* dib);

}  // namespace kiv::container
