// The recording `kiv view` shows: the one input given on its command line,
// opened once, with what the page needs to know of it, and its frames read
// and converted on request from any of the server's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "decoding.h"
#include "frame_sink.h"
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

// A frame's working buffers, kept by the thread that serves it so that a
// stream of frames allocates once.
struct Buffers {
    std::vector<uint8_t> samples;
    std::vector<uint8_t> narrow;
    std::vector<uint8_t> mosaic;
    std::vector<uint8_t> colour;
    std::vector<uint8_t> work;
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
    ~Recording();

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

    // Checks a decoding against this recording: Bayer modes only for mono
    // mosaics of a depth the conversion takes, a sensor type the mode
    // accepts, a black-level cut only where it acts. Throws ParamError.
    void Check(const Decoding& d) const;

    // Frame index's stored samples (u8, or u16 words holding bits()
    // significant bits) into b.samples; thread safe. Throws ToolError.
    FrameView Read(uint64_t index, Buffers& b);
    // The frame decoded: the samples themselves for mode -1, else the
    // colour image of the Bayer conversion (u8 at 8 bits, u16 at 10 and
    // 12) in b.colour. mosaic is not changed. Throws ParamError for a
    // refused decoding, ToolError for a failed conversion.
    FrameView Decode(const FrameView& mosaic, const Decoding& d, Buffers& b);

    // The filter colours of sensor type sensor at this depth, as the
    // conversion sees them; false when no mode accepts the type.
    bool Phase(uint32_t sensor, FilterPhase* phase);

private:
    Recording() = default;
    void OpenFrameFile(const Source& source);
    KIV_BayerParam Param(const Decoding& d) const;

    Kind kind_ = Kind::Mraw;
    std::string path_;
    uint32_t width_ = 0, height_ = 0, bits_ = 8, channels_ = 1;
    uint64_t frames_ = 0;
    bool bayerCapable_ = false;
    Decoding defaults_;
    nlohmann::ordered_json info_;
    nlohmann::ordered_json tavrix2_;
    std::vector<std::pair<uint32_t, uint32_t>> defects_;

    Geometry geometry_;
    std::mutex readMutex_;
    KIV_MRAWHandle reader_{};
    bool open_ = false;

    std::mutex phaseMutex_;
    std::vector<std::pair<uint32_t, FilterPhase>> phases_;
};

}  // namespace kiv::tool::view
