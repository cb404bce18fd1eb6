// The recording `kiv view` shows: the one input given on its command line,
// opened once, with what the page needs to know of it, and its frames read
// and converted on request from any of the server's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "convert_plan.h"
#include "decoding.h"
#include "frame_sink.h"
#include "frame_source.h"
#include "kiv.h"
#include "tool_common.h"

namespace kiv::tool::view {

// The input and its decoding defaults, as the command line gives them.
struct Source {
    std::string path;
    Geometry geometry;  // MRAW and RAW; a Tavrix2 recording's comes from its header
    bool geometryGiven = false;
    bool allowPartial = false;
    Decoding defaults;  // --bayer (mode), --sensor, --gains, --matrix, ...
    bool modeGiven = false;
};

enum class Kind { Mraw, Raw, Tavrix2 };
const char* KindName(Kind kind);

// What one request at a time works with: a frame source of its own (a
// reader of the file and the frames it reads and converts) and the images
// made from them, kept from request to request so that a stream of frames
// allocates once.
struct Buffers {
    std::unique_ptr<FrameSource> source;
    std::vector<uint8_t> shown;
    std::vector<uint8_t> encoded;
};

// The colour filter of a Bayer site: 'R', 'G' or 'B'.
struct FilterPhase {
    char site[2][2];  // [y % 2][x % 2]
};

class Recording {
public:
    // Opens the input and checks it as `kiv convert` does. Throws ToolError.
    static std::unique_ptr<Recording> Open(const Source& source);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    std::string name() const;  // the input's file name
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint64_t frames() const { return frames_; }
    uint32_t bits() const { return bits_; }          // significant bits of a sample
    uint32_t channels() const { return channels_; }  // 1, or 3 for colour frames
    bool bayerCapable() const { return bayerCapable_; }
    const Decoding& defaults() const { return defaults_; }
    const nlohmann::ordered_json& infoJson() const { return info_; }
    // The Tavrix2 header record as `kiv info --json` gives it, or null.
    const nlohmann::ordered_json& tavrix2Json() const { return tavrix2_; }
    // The defective pixels of a Tavrix2 recording, (x, y).
    const std::vector<std::pair<uint32_t, uint32_t>>& defects() const { return defects_; }

    // Checks a decoding against this recording as `kiv convert` checks
    // its options (the same plan): Bayer modes only for mosaics the
    // conversion takes, a sensor type the mode accepts, a black-level cut
    // only where it acts. Throws ParamError.
    void Check(const Decoding& d);
    // The options of `kiv convert` that decode the input this way.
    InputOptions Options(const Decoding& d) const;

    // Frame index's stored samples (u8, or u16 words holding bits()
    // significant bits), read through b's frame source. Throws ToolError.
    FrameView Read(uint64_t index, Buffers& b);
    // Frame index decoded: the samples themselves for mode -1, else the
    // colour image of the Bayer conversion (u8 at 8 bits, u16 at 10 and
    // 12). The view is valid until b's next read. Throws ParamError for a
    // refused decoding, ToolError for a failed read or conversion.
    FrameView Decode(uint64_t index, const Decoding& d, Buffers& b);

    // The filter colours of sensor type sensor at this depth, as the
    // conversion sees them; false when no mode accepts the type.
    bool Phase(uint32_t sensor, FilterPhase* phase);

private:
    Recording() = default;
    void OpenFrameFile(const Source& source);
    KIV_BayerParam Param(const Decoding& d) const;
    FrameSource& SourceOf(Buffers& b);
    // The conversion planned for a decoding, planned once per decoding.
    std::shared_ptr<const BayerPlan> BayerFor(const Decoding& d);

    Kind kind_ = Kind::Mraw;
    std::string path_;
    uint32_t width_ = 0, height_ = 0, bits_ = 8, channels_ = 1;
    uint64_t frames_ = 0;
    bool bayerCapable_ = false;
    Decoding defaults_;
    nlohmann::ordered_json info_;
    nlohmann::ordered_json tavrix2_;
    std::vector<std::pair<uint32_t, uint32_t>> defects_;

    Source source_;
    std::optional<InputPlan> plan_;

    std::mutex planMutex_;
    std::vector<std::pair<std::string, std::shared_ptr<const BayerPlan>>> bayerPlans_;  // newest last

    std::mutex phaseMutex_;
    std::vector<std::pair<uint32_t, FilterPhase>> phases_;
};

}  // namespace kiv::tool::view
