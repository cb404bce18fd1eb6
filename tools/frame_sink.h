// Output files of `kiv convert`: one sink per kind of file, fed one frame at
// a time. Each sink adapts the frame's samples to what its writer takes
// (8-bit writers get samples shifted down to 8 bits, 16-bit writers get u16
// words) and keeps nothing but the one frame it is writing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv.h"

namespace kiv::tool {

// One frame in memory: contiguous rows of width x channels samples, u8 when
// wide is false, u16 holding `bits` significant bits (right-justified)
// when true.
struct FrameView {
    const void* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 1;
    uint32_t bits = 8;
    bool wide = false;
    uint32_t colorOrder = KIV_COLOR_MONO;  // for colour: KIV_COLOR_BGR or KIV_COLOR_RGB
    uint64_t Samples() const { return uint64_t{width} * height * channels; }
    uint64_t Bytes() const { return Samples() * (wide ? 2 : 1); }
};

// Converts a frame to u8 (wide false) or to u16 of at most maxBits bits
// (wide true), shifting samples down where they have more bits. Returns the
// frame itself when it already fits; otherwise writes into buf. A frame
// whose data is null is a shape: the shape of the result comes back.
FrameView AdaptFrame(const FrameView& in, bool wide, uint32_t maxBits, std::vector<uint8_t>& buf);

// The descriptor a writer is given for a frame.
KIV_ImageDesc DescOf(const FrameView& f);

enum class OutputKind { Tiff, Avi, Bmp, Raw, Raw16, Mraw };

// Output kind from a name's extension (.tif/.tiff, .avi, .bmp, .raw,
// .raw16, .mraw) or from --to; false when neither names one.
bool OutputKindFrom(const std::string& name, OutputKind* kind);
const char* OutputKindName(OutputKind kind);
bool IsNumbered(OutputKind kind);

// A file name pattern with one %0Nd (or %d) for the frame number; %% stands
// for a percent sign. Any other % is refused, so user text never reaches a
// format function.
class NamePattern {
public:
    // Parses the pattern; returns false with a reason when it is not valid.
    bool Parse(const std::string& pattern, std::string* reason);
    std::string Format(uint64_t number) const;

private:
    std::string prefix_;
    std::string suffix_;
    int width_ = 0;
};

struct SinkOptions {
    OutputKind kind = OutputKind::Tiff;
    std::string path;      // file, or pattern for numbered kinds
    bool single = false;   // numbered kinds: path is the one file of a single frame
    bool standardOutput = false;  // path is standard output, which is never removed
    int packing = 0;       // .tif / .mraw stored bits per sample: 8, 10, 12, 16; 0 = default
    int mrawPacking = 0;   // .mraw default when packing is 0; 0 = from the samples' bits
    uint32_t justify = 1;  // 16-bit outputs: 0 moves samples up to bit 15
    uint32_t rate = 30;    // .avi frames per second
    bool compress = false; // .tif 8-bit: PackBits
};

// Bits per sample that an output of these options stores for frames of
// sampleBits bits per sample: 8 for AVI, BMP and RAW, 16 for RAW16, the
// page or file depth of TIFF and MRAW.
uint32_t StoredSampleBits(const SinkOptions& o, uint32_t sampleBits);

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Writes one frame; `number` names numbered files. Throws ToolError.
    virtual void Write(const FrameView& frame, uint64_t number) = 0;
    // Finishes the output; a close that fails (the last of the data could
    // not reach the file) throws ToolError. Call once, after the last write.
    virtual void Finish() = 0;
    // Closes the output without a report, on the way out after another
    // failure. Safe to call more than once, and after a failed write (which
    // has already closed the writer inside the library).
    virtual void Close() = 0;
    // What the output holds: a file name, or the pattern.
    virtual std::string Describe() const = 0;
    uint64_t bytesWritten() const { return bytes_; }
    uint64_t framesWritten() const { return frames_; }

protected:
    uint64_t bytes_ = 0;
    uint64_t frames_ = 0;
};

// Opens the sink for frames shaped like `shape` (its data is not read).
// Throws ToolError when the output cannot be created or does not take such
// frames.
std::unique_ptr<FrameSink> OpenSink(const SinkOptions& options, const FrameView& shape);

}  // namespace kiv::tool
