// The MRAW writer's internal steps, shared by the global and the
// caller-held writers (and reachable from tests).
#pragma once

#include <cstdint>

#include "kiv.h"
#include "stream/frame_stream.h"

namespace kiv::stream {

// Creates the file (and, with maxFrames non-zero, the mapping that pre-sizes
// it) and opens the record for writing. False with result 12; a file whose
// mapping failed is deleted again.
bool MrawCreate(KIV_FrameStream* s, const wchar_t* path, const KIV_ImageDesc& desc, uint32_t storedBits, uint32_t justify,
                int32_t maxFrames, uint32_t* result);

// Outcome of one save.
enum class SaveOutcome {
    Stored,       // the frame is in the file, frameCounter counts it
    OutOfMemory,  // the working buffer could not be committed; nothing written, the writer stays usable
    Failed,       // the view or the write failed: the caller finishes the writer
};

SaveOutcome MrawSaveFrame8(KIV_FrameStream* s, const uint8_t* frame);
SaveOutcome MrawSaveFrame16(KIV_FrameStream* s, const uint16_t* frame);

// Closes the mapping, cuts the file after frameCounter frames, releases the
// record's resources and closes it.
bool MrawFinish(KIV_FrameStream* s);

}  // namespace kiv::stream
