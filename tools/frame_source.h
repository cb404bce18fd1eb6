// The frames of a planned input (convert_plan.h), read and decoded one at
// a time by index: what `kiv convert` writes and what `kiv view` shows,
// by one code path.
//
//   Planned<InputPlan> planned = PlanInput(options);   // or PlanConvert(...).plan->input
//   if (!planned) ...refuse with planned.status, planned.message...
//   FrameSource source(*planned.plan);                  // opens the reader
//   FrameView samples = source.Read(i);                 // stored samples of frame i
//   FrameView rgb = source.Convert(i);                  // frame i in colour
//
// A source holds one reader of the file and its working frames; the views
// it returns point into them and stay valid until its next Read or
// Convert. One source serves one thread at a time; threads that read
// frames at once take a source each (the readers are independent, and the
// colour conversion runs without the library's global lock).
#pragma once

#include <cstdint>
#include <vector>

#include "convert_plan.h"
#include "frame_sink.h"
#include "kiv.h"

namespace kiv::tool {

class FrameSource {
public:
    // Opens the input as planned (its geometry, depth code and load
    // enhancement). Throws ToolError naming the file when it cannot be
    // opened. The plan must outlive the source.
    explicit FrameSource(const InputPlan& plan);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    const InputPlan& plan() const { return plan_; }
    // Whole frames of the file; indices run from 0.
    uint64_t frames() const { return plan_.layout.frames; }

    // Frame index as stored, unpacked and load-enhanced as planned:
    // samples right-justified (16-bit words stored moved up to bit 15 come
    // down), u8 when stored in 8 bits, else u16; plan().LoadedShape().
    // Throws ToolError naming the file and the frame when it cannot be read.
    FrameView Read(uint64_t index);

    // Frame index through the plan's Bayer conversion, or through bayer
    // (another decoding of the same input; its bits must be the input's):
    // RGB at the mosaic's depth, u8 at 8 bits, u16 at 10 and 12 bits;
    // plan().OutputShape(). Without a conversion (bayer.on false) it is
    // Read(index). Throws ToolError when the frame cannot be read or the
    // library refuses the conversion.
    FrameView Convert(uint64_t index);
    FrameView Convert(uint64_t index, const BayerPlan& bayer);

private:
    FrameView Loaded() const;
    // The reader, closed with the source (and when the source's
    // construction fails after it opened).
    struct Reader {
        KIV_MRAWHandle handle{};
        bool open = false;
        ~Reader();
    };
    const InputPlan& plan_;
    Reader reader_;
    std::vector<uint8_t> loaded_;  // the loaded frame
    std::vector<uint8_t> narrow_;  // 8-bit samples stored in 16 bits, as bytes for the conversion
    std::vector<uint8_t> colour_;  // the converted frame
    std::vector<uint8_t> work_;    // the conversion's work area: no global lock
};

}  // namespace kiv::tool
