// The streams that callers hold through a KIV_MRAWHandle. The handle
// carries a key to its stream, never the record's address: a caller may copy
// a handle and close the original (or fill one with a value of its own), and
// a key is given out once only, so such a handle finds no stream, rather than
// freed memory or the next stream opened at the same address. Every call
// runs under the global lock, which guards the table of live streams.
#pragma once

#include "kiv.h"
#include "stream/frame_stream.h"

namespace kiv::stream {

// A cleared record, entered in the table; handle->stream receives its key.
// Null, with the handle unchanged, when out of memory.
KIV_FrameStream* NewHeldStream(KIV_MRAWHandle* handle);

// The live stream of handle, or null: for an empty handle, for a key whose
// stream has been freed and for any value this library did not give out.
// Nothing is read through handle->stream.
KIV_FrameStream* HeldStream(const KIV_MRAWHandle* handle);

// The result code for a handle whose stream field is set but names no live
// stream: KIV_RESULT_NOT_OPEN for a key this library gave out and whose
// stream has since been closed (a copy of a closed handle), and
// KIV_RESULT_ALREADY_OPEN for a value it never gave out.
uint32_t NotLiveResult(const KIV_MRAWHandle* handle);

// Frees the record of handle's live stream (released already) and empties
// the handle's stream field.
void DeleteHeldStream(KIV_MRAWHandle* handle);

}  // namespace kiv::stream
