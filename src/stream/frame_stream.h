// The frame stream record: the state of one open frame file (an MRAW
// writer, an MRAW reader, or a RAW reader for one call), its geometry, its
// position bookkeeping and its grow-only working buffer. Every operation
// runs under the global lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/export.h"
#include "kiv.h"
#include "platform/platform.h"

enum : uint32_t {
    KIV_STREAM_CLOSED = 0,
    KIV_STREAM_READING = 1,
    KIV_STREAM_WRITING = 2,
};

struct KIV_FrameStream {
    kiv::os::File* file;        // null when closed
    kiv::os::Mapping* mapping;  // writer with a frame limit only
    uint8_t* view;              // view of the frame being written, or null
    uint32_t state;             // KIV_STREAM_*
    uint32_t useMapping;        // 1: frames go through mapped views; 0: through the file pointer
    KIV_ImageDesc desc;         // the caller's descriptor at open
    uint32_t storedBits;        // 8, 10, 12 or 16
    uint32_t channels;          // 1 or 3
    uint32_t justify;           // 0 or 1
    uint32_t granularity;       // view offset unit (mapped writers)
    uint32_t frameCounter;      // writer: frames written; reader: whole frames in the file
    uint32_t viewOffset;        // the current frame's first byte inside view
    uint32_t nextIndex;         // one past the frame last positioned
    uint32_t frameBytes;        // bytes of one stored frame
    uint32_t rowBytes;          // bytes of one stored row
    KIV_LoadParam loadParam;    // reader: load parameters (zero when none were given)
    int32_t workCapacity;       // bytes of work, compared signed
    uint8_t* work;              // working buffer
    size_t viewLength;          // bytes of view, for the unmap
    kiv::os::ReadMapping* readMapping;  // reader of packed frames: the file mapped for reading, or null
};

namespace kiv::stream {

// A record as every open starts from it: all zero, justify 1.
void FrameStreamClear(KIV_FrameStream* s);

// Stored bits of a depth code (0..3): 8, 10, 12, 16.
uint32_t StoredBitsOf(uint32_t depthCode);

// Samples per pixel of a descriptor stored at storedBits.
uint32_t ChannelsOf(const KIV_ImageDesc& desc, uint32_t storedBits);

// Fills useMapping, desc, storedBits, channels, justify, rowBytes,
// frameBytes and (mapped) granularity. The descriptor has passed the
// validation, so the frame stays below 2^31 bytes.
void FrameStreamSetup(KIV_FrameStream* s, const KIV_ImageDesc& desc, uint32_t storedBits, uint32_t justify, bool useMapping);

// Positions the writer at frame index: maps a view that ends exactly at the
// frame's last byte (mapped mode) or moves the file pointer when index is
// not the frame after the last one positioned. False with result 12 when
// the view cannot be mapped; nextIndex is then unchanged.
bool FrameStreamPosition(KIV_FrameStream* s, uint32_t index, uint32_t* result);

// Unmaps the current view, if any, without flushing it.
void FrameStreamDropView(KIV_FrameStream* s);

// Maps the first bytes of the reader's file for reading, where the
// platform can, so that packed frames unpack straight from it.
void FrameStreamMapForRead(KIV_FrameStream* s, uint64_t bytes);

// Closes mapping, read mapping and file, releases work; the record itself
// stays.
void FrameStreamRelease(KIV_FrameStream* s);

// work grown to at least bytes (never shrinks). Null when it cannot be
// committed: the stream then has no working buffer.
uint8_t* GrowWork(KIV_FrameStream* s, size_t bytes);

// Byte offset of frame index: a 64-bit product.
inline uint64_t FrameOffset(const KIV_FrameStream& s, uint64_t index) { return uint64_t{s.frameBytes} * index; }

// Heap records of caller-held streams; null when out of memory.
KIV_FrameStream* NewFrameStream();
void DeleteFrameStream(KIV_FrameStream* s);

// The exports' result helpers, used unqualified throughout the folder.
using core::Fail;
using core::Succeed;

}  // namespace kiv::stream
