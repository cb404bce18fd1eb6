// Validation of the image descriptor and the size arithmetic that goes with
// it. Every size is computed in 64 bits; frames of 2^31 bytes or more are
// outside the data model and refused with 7.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv::core {

// Largest frame, line or buffer the library handles, in bytes (exclusive).
constexpr uint64_t kMaxFrameBytes = uint64_t{1} << 31;

// 8-bit monochrome or 24-bit colour frames of byte samples.
bool ValidateDesc8(const KIV_ImageDesc* desc, uint32_t* result);

// Frames whose samples live in u16 words, with the justify flag (0 or 1).
bool ValidateDesc16(const KIV_ImageDesc* desc, uint32_t justify, uint32_t* result);

// True when bytes stays below kMaxFrameBytes.
inline bool FitsFrame(uint64_t bytes) { return bytes < kMaxFrameBytes; }

// True for a colour descriptor (three samples per pixel).
inline bool IsColour(const KIV_ImageDesc& desc) { return desc.colorOrder == KIV_COLOR_BGR || desc.colorOrder == KIV_COLOR_RGB; }

}  // namespace kiv::core
