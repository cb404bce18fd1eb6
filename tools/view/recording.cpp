#include "recording.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "info.h"

namespace kiv::tool::view {
namespace {

int32_t Fixed(double factor, uint32_t shift) { return static_cast<int32_t>(factor * (1 << shift) + (factor < 0 ? -0.5 : 0.5)); }

KIV_ImageDesc MosaicDesc(uint32_t width, uint32_t height, uint32_t bits) {
    KIV_ImageDesc desc{};
    desc.width = width;
    desc.height = height;
    desc.lineBytes = width * (bits > 8 ? 2 : 1);
    desc.bitDepth = static_cast<uint16_t>(bits);
    desc.colorOrder = KIV_COLOR_MONO;
    return desc;
}

}  // namespace

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Mraw: return "mraw";
        case Kind::Raw: return "raw";
        case Kind::Tavrix2: return "tavrix2";
    }
    return "mraw";
}

std::unique_ptr<Recording> Recording::Open(const Source& source) {
    std::unique_ptr<Recording> r(new Recording());
    r->path_ = source.path;
    r->defaults_ = source.defaults;
    LibraryPath(source.path);
    RequireInputFile(source.path);
    InitLibrary();
    if (!source.geometryGiven) {
        nlohmann::ordered_json j;
        if (Tavrix2Json(source.path, &j)) {
            throw ToolError(kExitInput, source.path + ": a Tavrix2 recording: its frames cannot be shown yet");
        }
        throw ToolError(kExitUsage, source.path + ": not a Tavrix2 data file; for an MRAW or RAW file give --width and --height");
    }
    r->OpenFrameFile(source);
    return r;
}

Recording::~Recording() {
    if (open_) {
        uint32_t result = 0;
        KIV_MRAWFileLoadClose(&reader_, &result);
    }
}

std::string Recording::name() const { return Utf8Text(FsPath(path_).filename()); }

void Recording::OpenFrameFile(const Source& source) {
    geometry_ = source.geometry;
    Geometry& g = geometry_;
    g.Resolve();
    std::string ext = Utf8Text(FsPath(path_).extension());
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    kind_ = ext == ".raw" || ext == ".raw16" ? Kind::Raw : Kind::Mraw;
    const FileLayout layout = ExamineFile(path_, g);
    const std::string check = "; check --width, --height, --bit-depth and --packing";
    if (layout.frames == 0) {
        throw ToolError(kExitGeometry, path_ + ": holds " + std::to_string(layout.fileBytes) + " bytes, less than one " +
                                           std::to_string(g.frameBytes) + "-byte frame of the geometry given" + check);
    }
    if (layout.trailingBytes != 0 && !source.allowPartial) {
        throw ToolError(kExitGeometry, path_ + ": " + std::to_string(layout.fileBytes) + " bytes is not a whole number of " +
                                           std::to_string(g.frameBytes) + "-byte frames" + check + ", or pass --allow-partial");
    }
    if (layout.frames > 0x7FFFFFFF) throw ToolError(kExitGeometry, path_ + ": more than 2^31 frames");
    width_ = g.width;
    height_ = g.height;
    bits_ = g.sampleBits;
    channels_ = g.channels;
    frames_ = layout.frames;
    info_ = FrameFileJson(path_, g, layout);

    KIV_ImageDesc desc = g.desc;
    uint32_t result = 0;
    if (!KIV_MRAWFileLoadOpen2W(LibraryPath(path_).c_str(), &desc, &reader_, g.code, &g.loadParam, &result)) {
        FailInput(path_, "cannot be opened", result);
    }
    open_ = true;

    // The conversion says which sizes and depths it takes.
    if (channels_ == 1) {
        for (uint32_t mode = 0; mode < 3 && !bayerCapable_; ++mode) {
            uint32_t count = 0;
            if (!KIV_GetBayerSensorTypes(mode, bits_, nullptr, 0, &count, &result) || count == 0) continue;
            std::vector<uint32_t> types(count);
            KIV_GetBayerSensorTypes(mode, bits_, types.data(), count, &count, &result);
            KIV_BayerParam p{};
            p.mode = mode;
            p.sensorType = types[0];
            uint64_t bytes = 0;
            const KIV_ImageDesc d = MosaicDesc(width_, height_, bits_);
            bayerCapable_ = KIV_GetBayerWorkSize(&d, &p, &bytes, &result) != 0;
        }
    }
}

void Recording::Check(const Decoding& d) const {
    if (d.mode < 0) return;
    if (!bayerCapable_) {
        throw ParamError("decode", channels_ != 1 ? "the frames are colour already: only decode=raw applies"
                                                  : "the conversion does not take frames of this size and depth: only decode=raw applies");
    }
    if (d.sensor == 0) throw ParamError("sensor", "a Bayer mode needs the sensor type: it fixes the colour filter layout");
    uint32_t gainShift = 0, matrixShift = 0, result = 0;
    if (!KIV_GetBayerScales(static_cast<uint32_t>(d.mode), bits_, d.sensor, &gainShift, &matrixShift, &result)) {
        throw ParamError("sensor", "sensor type " + std::to_string(d.sensor) + " is not taken by mode " + std::to_string(d.mode) +
                                       " at " + std::to_string(bits_) + " bits");
    }
    if (d.black != 0 && !(d.mode == 2 && bits_ == 12)) {
        throw ParamError("black", "the black-level cut applies to mode 2 with 12-bit data only");
    }
}

KIV_BayerParam Recording::Param(const Decoding& d) const {
    uint32_t gainShift = 0, matrixShift = 0, result = 0;
    KIV_GetBayerScales(static_cast<uint32_t>(d.mode), bits_, d.sensor, &gainShift, &matrixShift, &result);
    KIV_BayerParam p{};
    p.mode = static_cast<uint32_t>(d.mode);
    p.sensorType = d.sensor;
    p.sharpness = d.sharpness;
    p.blackLevelCut = d.black;
    p.gainR = static_cast<uint32_t>(Fixed(d.gains[0], gainShift));
    p.gainG = static_cast<uint32_t>(Fixed(d.gains[1], gainShift));
    p.gainB = static_cast<uint32_t>(Fixed(d.gains[2], gainShift));
    if (d.matrixGiven) {
        for (int i = 0; i < 9; ++i) p.colorMatrix[i] = Fixed(d.matrix[i], matrixShift);
    }
    return p;
}

FrameView Recording::Read(uint64_t index, Buffers& b) {
    const Geometry& g = geometry_;
    b.samples.resize(uint64_t{g.desc.lineBytes} * g.height);
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        if (!KIV_MRAWFileLoad(&reader_, b.samples.data(), static_cast<int32_t>(index), &result)) {
            FailInput(path_, "cannot read frame " + std::to_string(index), result);
        }
    }
    FrameView f;
    f.data = b.samples.data();
    f.width = g.width;
    f.height = g.height;
    f.channels = g.channels;
    f.bits = g.sampleBits;
    f.wide = g.WideSamples();
    f.colorOrder = g.desc.colorOrder;
    // Samples stored moved up to bit 15 come down to their significant bits.
    if (g.storedBits == 16 && g.justify == 0 && g.sampleBits < 16) {
        auto* s = reinterpret_cast<uint16_t*>(b.samples.data());
        const uint32_t shift = 16 - g.sampleBits;
        for (uint64_t i = 0, n = f.Samples(); i < n; ++i) s[i] = static_cast<uint16_t>(s[i] >> shift);
    }
    return f;
}

FrameView Recording::Decode(const FrameView& mosaic, const Decoding& d, Buffers& b) {
    if (d.mode < 0) return mosaic;
    Check(d);
    // The conversion reads u8 samples at 8 bits and u16 at 10 and 12, and
    // may rescale them in place: it works on a copy.
    const FrameView src = AdaptFrame(mosaic, bits_ > 8, bits_, b.narrow);
    b.mosaic.assign(static_cast<const uint8_t*>(src.data), static_cast<const uint8_t*>(src.data) + src.Bytes());
    KIV_ImageDesc desc = MosaicDesc(width_, height_, bits_);
    KIV_BayerParam p = Param(d);
    uint32_t result = 0;
    uint64_t workBytes = 0;
    if (!KIV_GetBayerWorkSize(&desc, &p, &workBytes, &result)) throw ParamError("decode", ResultWords(result));
    // A work area of its own lets the conversion run beside others.
    b.work.resize(std::max<uint64_t>(workBytes, 1));
    b.colour.resize(src.Bytes() * 3);
    if (!KIV_Fil_BayerConvert(&desc, b.mosaic.data(), b.colour.data(), b.work.data(), &p, &result)) {
        if (result == KIV_RESULT_UNSUPPORTED_SENSOR) throw ParamError("sensor", ResultWords(result));
        throw ToolError(StatusForResult(result, kExitConversion), path_ + ": Bayer conversion refused: " + ResultWords(result));
    }
    FrameView out = src;
    out.data = b.colour.data();
    out.channels = 3;
    out.colorOrder = KIV_COLOR_RGB;
    return out;
}

bool Recording::Phase(uint32_t sensor, FilterPhase* phase) {
    {
        std::lock_guard<std::mutex> lock(phaseMutex_);
        for (const auto& [s, p] : phases_) {
            if (s == sensor) {
                *phase = p;
                return true;
            }
        }
    }
    // The conversion keeps a site's own sample in the colour of its filter:
    // one lit site in a dark mosaic shows which colour each site is.
    constexpr uint32_t kSide = 8;
    for (uint32_t mode = 0; mode < 3; ++mode) {
        uint32_t gainShift = 0, matrixShift = 0, result = 0;
        if (!KIV_GetBayerScales(mode, bits_, sensor, &gainShift, &matrixShift, &result)) continue;
        Decoding d;
        d.mode = static_cast<int>(mode);
        d.sensor = sensor;
        const KIV_BayerParam base = Param(d);
        const KIV_ImageDesc desc = MosaicDesc(kSide, kSide, bits_);
        FilterPhase found{};
        bool ok = true;
        for (uint32_t y = 0; y < 2 && ok; ++y) {
            for (uint32_t x = 0; x < 2 && ok; ++x) {
                const size_t at = (2 + y) * kSide + 2 + x;
                const uint32_t lit = (1u << bits_) / 2;
                std::vector<uint16_t> wide(kSide * kSide, 0), wideOut(kSide * kSide * 3, 0);
                std::vector<uint8_t> narrow(kSide * kSide, 0), narrowOut(kSide * kSide * 3, 0);
                wide[at] = static_cast<uint16_t>(lit);
                narrow[at] = static_cast<uint8_t>(lit);
                std::vector<uint8_t> work(kSide * kSide * 2 + 1);
                KIV_BayerParam p = base;
                void* src = bits_ > 8 ? static_cast<void*>(wide.data()) : narrow.data();
                void* dst = bits_ > 8 ? static_cast<void*>(wideOut.data()) : narrowOut.data();
                if (!KIV_Fil_BayerConvert(&desc, src, dst, work.data(), &p, &result)) {
                    ok = false;
                    break;
                }
                uint32_t best = 0, bestValue = 0;
                for (uint32_t c = 0; c < 3; ++c) {
                    const uint32_t v = bits_ > 8 ? wideOut[at * 3 + c] : narrowOut[at * 3 + c];
                    if (v > bestValue) best = c, bestValue = v;
                }
                found.site[(2 + y) % 2][(2 + x) % 2] = "RGB"[best];
            }
        }
        if (!ok) continue;
        std::lock_guard<std::mutex> lock(phaseMutex_);
        phases_.emplace_back(sensor, found);
        *phase = found;
        return true;
    }
    return false;
}

}  // namespace kiv::tool::view
