// Load operations: read one stored frame at the stream's file position and
// deliver it at the caller's pitch and colour order, packed samples widened
// to right-justified u16 words.
#pragma once

#include <cstdint>

#include "stream/frame_stream.h"

namespace kiv::stream {

// dst holds lineBytes x height bytes, lineBytes at least DeliveredRowBytes;
// tmp holds frameBytes bytes and does not overlap dst. colorOrder 1 only
// for colour streams. False with result 13 when the file ends early or the
// read fails.
bool LoadFrame8(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result);
bool LoadFrame16(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result);
bool LoadPacked10(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result);
bool LoadPacked12(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result);

// The operation that storedBits selects.
bool LoadStoredFrame(KIV_FrameStream* s, uint8_t* dst, uint8_t* tmp, uint32_t lineBytes, uint32_t colorOrder, uint32_t* result);

// Bytes of samples in one delivered row: width x channels, times 2 for
// everything but 8-bit storage.
uint64_t DeliveredRowBytes(const KIV_FrameStream& s);

}  // namespace kiv::stream
