/*
 * Keeps the state of one open frame file: turns a descriptor into row and frame sizes, positions
 * the stream at a frame, and holds the views, mappings, file and working buffer until release. A
 * record is cleared, then set up, and only then positioned, because every offset is a multiple of
 * frameBytes.
 */
#include "stream/frame_stream.h"

#include <cstring>
#include <new>

namespace kiv::stream {

void FrameStreamClear(KIV_FrameStream* s) {
    *s = KIV_FrameStream{};
    s->justify = 1;
}

uint32_t StoredBitsOf(uint32_t depthCode) {
    static constexpr uint32_t kBits[4] = {8, 10, 12, 16};
    return depthCode < 4 ? kBits[depthCode] : 0;
}

uint32_t ChannelsOf(const KIV_ImageDesc& desc, uint32_t storedBits) {
    const uint32_t oneChannel = storedBits == 8 ? 8 : 16;
    return desc.bitDepth > oneChannel ? 3 : 1;
}

// Leaves nextIndex alone, so a reused record must go through FrameStreamClear first; a stale value
// could make FrameStreamPosition skip a seek it needs.
void FrameStreamSetup(KIV_FrameStream* s, const KIV_ImageDesc& desc, uint32_t storedBits, uint32_t justify, bool useMapping) {
    s->useMapping = useMapping ? 1 : 0;
    s->desc = desc;
    s->storedBits = storedBits;
    s->channels = ChannelsOf(desc, storedBits);
    s->justify = justify;
    // 64-bit arithmetic: the bit count of a wide colour row passes 2^32.
    const uint64_t rowBits = uint64_t{desc.width} * s->channels * storedBits;
    // Rounds up so that each row starts on a whole byte: 5 samples of 10 bits are 50 bits and take
    // 7 bytes.
    s->rowBytes = static_cast<uint32_t>((rowBits + 7) / 8);
    s->frameBytes = static_cast<uint32_t>(uint64_t{desc.height} * s->rowBytes);
    if (s->useMapping) s->granularity = os::AllocationGranularity();
}

bool FrameStreamPosition(KIV_FrameStream* s, uint32_t index, uint32_t* result) {
    if (s->useMapping) {
        const uint64_t offset = FrameOffset(*s, index);
        // A view must start on a multiple of granularity. With frames of 100000 bytes and a
        // granularity of 65536, frame 1 maps from 65536, begins 34464 bytes into the view, and the
        // length is 134464.
        const uint64_t base = offset - offset % s->granularity;
        const auto viewOffset = static_cast<uint32_t>(offset % s->granularity);
        const size_t length = size_t{viewOffset} + s->frameBytes;
        void* view = os::MapView(s->mapping, base, length);
        if (view == nullptr) return Fail(result, KIV_RESULT_FILE_ERROR);
        // Overwrites the previous pointer, so an earlier view has to be dropped before this call.
        s->view = static_cast<uint8_t*>(view);
        s->viewOffset = viewOffset;
        s->viewLength = length;
    } else if (index != s->nextIndex) {
        // A failed seek shows as a short write of the frame.
        os::Seek(s->file, FrameOffset(*s, index));
    }
    s->nextIndex = index + 1;
    *result = KIV_RESULT_SUCCEEDED;
    return true;
}

void FrameStreamDropView(KIV_FrameStream* s) {
    if (s->view == nullptr) return;
    os::UnmapView(s->mapping, s->view, s->viewLength);
    s->view = nullptr;
    s->viewLength = 0;
}

void FrameStreamMapForRead(KIV_FrameStream* s, uint64_t bytes) {
    // Only packed frames are read through it: 8-bit and 16-bit frames are
    // read straight where they go.
    if (s->readMapping == nullptr && (s->storedBits == 10 || s->storedBits == 12) && bytes != 0) {
        s->readMapping = os::MapForRead(s->file, bytes);
    }
}

void FrameStreamRelease(KIV_FrameStream* s) {
    // The view goes first, since unmapping it still needs s->mapping.
    FrameStreamDropView(s);
    os::UnmapForRead(s->readMapping);
    s->readMapping = nullptr;
    if (s->mapping != nullptr) {
        os::CloseMapping(s->mapping);
        s->mapping = nullptr;
    }
    if (s->file != nullptr) {
        os::Close(s->file);
        s->file = nullptr;
    }
    s->state = KIV_STREAM_CLOSED;
    if (s->work != nullptr) {
        os::ReleasePages(s->work, static_cast<size_t>(s->workCapacity));
        s->workCapacity = 0;
        s->work = nullptr;
    }
}

uint8_t* GrowWork(KIV_FrameStream* s, size_t bytes) {
    if (s->work != nullptr && static_cast<int64_t>(s->workCapacity) >= static_cast<int64_t>(bytes)) return s->work;
    // The old buffer is released before the new one is committed: its contents are lost and
    // pointers into it become stale, even when growing fails.
    if (s->work != nullptr) os::ReleasePages(s->work, static_cast<size_t>(s->workCapacity));
    s->work = nullptr;
    s->workCapacity = 0;
    if (bytes > static_cast<size_t>(INT32_MAX)) return nullptr;
    s->work = static_cast<uint8_t*>(os::CommitPages(bytes));
    if (s->work != nullptr) s->workCapacity = static_cast<int32_t>(bytes);
    return s->work;
}

KIV_FrameStream* NewFrameStream() {
    auto* s = new (std::nothrow) KIV_FrameStream;
    if (s != nullptr) FrameStreamClear(s);
    return s;
}

// Frees the record's memory only; FrameStreamRelease must have run before.
void DeleteFrameStream(KIV_FrameStream* s) { delete s; }

}  // namespace kiv::stream
