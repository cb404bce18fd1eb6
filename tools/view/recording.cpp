/*
 * Opens one MRAW or RAW file and gives its frames as stored or converted from a Bayer mosaic. Open
 * plans the input once with the samples as they are; that plan fixes the size, depth and frame
 * count. Each Bayer decoding is planned apart on first use by BayerFor and kept under a key made
 * of its settings. Requests share these plans and the known filter layouts, each list behind its
 * own mutex, while the reading state lives in the Buffers a caller passes in.
 */
#include "recording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "info.h"

namespace kiv::tool::view {
namespace {

// 17 significant digits bring a double back exactly when the text is parsed, so the plan gets the
// very factors of the request. The longest such item has 24 characters and fits the buffer.
std::string Factors(const double* v, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        char item[32];
        std::snprintf(item, sizeof item, "%.17g", v[i]);
        if (i) text += ',';
        text += item;
    }
    return text;
}

// The request's parameter a refusal of the plan is about, by the option
// its message names.
std::string ParamOf(const std::string& message) {
    // The first match in this order wins; a message that names none of them is put down to
    // "decode".
    static const std::pair<const char*, const char*> kOptions[] = {
        {"--black-level", "black"}, {"--sensor", "sensor"}, {"--gains", "gains"},
        {"--matrix", "matrix"},     {"--sharpness", "sharpness"}, {"sensor type", "sensor"},
    };
    for (const auto& [option, param] : kOptions) {
        if (message.find(option) != std::string::npos) return param;
    }
    return "decode";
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

// The path, defaults and source are set before OpenFrameFile, which reads them through Options.
// Without a given geometry no recording is opened: the file is examined only to choose between the
// two refusals.
std::unique_ptr<Recording> Recording::Open(const Source& source) {
    std::unique_ptr<Recording> r(new Recording());
    r->path_ = source.path;
    r->defaults_ = source.defaults;
    r->source_ = source;
    LibraryPath(source.path);
    RequireInputFile(source.path);
    InitLibrary();
    if (!source.geometryGiven) {
        nlohmann::ordered_json j;
        if (Tavrix2Json(source.path, &j)) {
            throw ToolError(kExitInput, source.path + ": a Tavrix2 recording: kiv view shows MRAW and RAW files only (kiv info shows its header)");
        }
        throw ToolError(kExitUsage, source.path + ": not a Tavrix2 data file; for an MRAW or RAW file give --width and --height");
    }
    r->OpenFrameFile(source);
    return r;
}

std::string Recording::name() const { return Utf8Text(FsPath(path_).filename()); }

// Builds the options the convert planner takes. The colour settings are passed on only in a Bayer
// mode, so with mode -1 their values cannot affect the plan.
InputOptions Recording::Options(const Decoding& d) const {
    InputOptions o;
    o.in = path_;
    o.geometry = source_.geometry;
    o.allowPartial = source_.allowPartial;
    o.bayer = d.mode;
    if (d.mode >= 0) {
        o.geometry.sensorType = d.sensor;
        o.gains = Factors(d.gains, 3);
        if (d.matrixGiven) o.matrix = Factors(d.matrix, 9);
        o.sharpness = d.sharpness;
        // Sharpness 1 and black 0 count as not given, so the planner sees these options only when
        // they differ from those values.
        o.sharpnessGiven = d.sharpness != 1;
        o.blackLevel = d.black;
        o.blackLevelGiven = d.black != 0;
    }
    return o;
}

void Recording::OpenFrameFile(const Source& source) {
    // The input as `kiv convert` takes it, with the samples as they are;
    // each decoding the page asks for is planned apart (BayerFor).
    Decoding plain = source.defaults;
    // The default decoding may be a Bayer mode; forcing -1 keeps width, depth and channels those
    // of the stored samples.
    plain.mode = -1;
    Planned<InputPlan> planned = PlanInput(Options(plain));
    if (!planned) throw ToolError(planned.status, planned.message);
    plan_ = std::move(planned.plan);
    const Geometry& g = plan_->geometry;
    std::string ext = Utf8Text(FsPath(path_).extension());
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Only the two raw extensions, in either case, give Raw; any other name counts as MRAW.
    kind_ = ext == ".raw" || ext == ".raw16" ? Kind::Raw : Kind::Mraw;
    width_ = g.width;
    height_ = g.height;
    bits_ = g.sampleBits;
    channels_ = g.channels;
    frames_ = plan_->layout.frames;
    info_ = FrameFileJson(path_, g, plan_->layout);

    // The conversion says which sizes and depths it takes.
    uint32_t result = 0;
    if (channels_ == 1) {
        // Only single-channel frames can be a mosaic. The search ends at the first mode whose work
        // size query succeeds for this size and depth; no frame is converted for it.
        for (uint32_t mode = 0; mode < 3 && !bayerCapable_; ++mode) {
            uint32_t count = 0;
            // The first call, without an array, only asks how many sensor types there are; the
            // second fills an array of that length.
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

std::shared_ptr<const BayerPlan> Recording::BayerFor(const Decoding& d) {
    // The key has to hold each setting that can change the plan, or two decodings would share one.
    // Mode 1, sensor 3, gains of 1, no matrix, sharpness 1 and black 0 give "1/3/1,1,1//1/0".
    const InputOptions o = Options(d);
    const std::string key = std::to_string(d.mode) + "/" + std::to_string(d.sensor) + "/" + o.gains + "/" + o.matrix + "/" +
                            std::to_string(d.sharpness) + "/" + std::to_string(d.black);
    {
        // The lock covers the lookup only, so a slow plan does not hold up requests whose plan is
        // known. Two requests may then plan the same key at once; the lookup takes the first
        // entry.
        std::lock_guard<std::mutex> lock(planMutex_);
        for (const auto& [k, plan] : bayerPlans_) {
            if (k == key) return plan;
        }
    }
    if (!bayerCapable_) {
        throw ParamError("decode", channels_ != 1 ? "the frames are colour already: only decode=raw applies"
                                                  : "the conversion does not take frames of this size and depth: only decode=raw applies");
    }
    if (d.sensor == 0) throw ParamError("sensor", "a Bayer mode needs the sensor type: it fixes the colour filter layout");
    Planned<InputPlan> planned = PlanInput(o);
    if (!planned) throw ParamError(ParamOf(planned.message), planned.message, planned.status);
    auto plan = std::make_shared<const BayerPlan>(planned.plan->bayer);
    std::lock_guard<std::mutex> lock(planMutex_);
    // A few decodings are kept: the page compares two, and goes back and forth.
    if (bayerPlans_.size() >= 16) bayerPlans_.erase(bayerPlans_.begin());
    bayerPlans_.emplace_back(key, plan);
    return plan;
}

void Recording::Check(const Decoding& d) {
    // The plan is not needed here: BayerFor throws when the decoding is refused and otherwise
    // keeps the plan for the Decode that follows.
    if (d.mode >= 0) BayerFor(d);
}

FrameSource& Recording::SourceOf(Buffers& b) {
    // The source is made on first use and stays with its Buffers, so callers with different
    // Buffers do not share reading state.
    if (!b.source) b.source = std::make_unique<FrameSource>(*plan_);
    return *b.source;
}

FrameView Recording::Read(uint64_t index, Buffers& b) { return SourceOf(b).Read(index); }

FrameView Recording::Decode(uint64_t index, const Decoding& d, Buffers& b) {
    if (d.mode < 0) return Read(index, b);
    // The local shared_ptr keeps the plan alive during the conversion, even if another request
    // pushes it out of the list.
    const std::shared_ptr<const BayerPlan> bayer = BayerFor(d);
    return SourceOf(b).Convert(index, *bayer);
}

KIV_BayerParam Recording::Param(const Decoding& d) const {
    uint32_t gainShift = 0, matrixShift = 0, result = 0;
    KIV_GetBayerScales(static_cast<uint32_t>(d.mode), bits_, d.sensor, &gainShift, &matrixShift, &result);
    KIV_BayerParam p{};
    p.mode = static_cast<uint32_t>(d.mode);
    p.sensorType = d.sensor;
    p.sharpness = 1;
    // The gains are fixed-point: 1 shifted by the scale is a factor of 1, so a shift of 8 gives
    // 256.
    p.gainR = p.gainG = p.gainB = 1u << gainShift;
    return p;
}

// Finds the colour of each site in the 2 by 2 filter pattern by trial conversions, and keeps the
// answer per sensor type. Returns false, with phase untouched, when no mode gives an answer.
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
    // The modes are tried in turn, and the first that converts all four probes settles the layout.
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
                // The probes sit at rows and columns 2 and 3, away from the mosaic's edge. For y =
                // 1 and x = 0 the index is 3 * 8 + 2 = 26.
                const size_t at = (2 + y) * kSide + 2 + x;
                // Half of the full range: 128 for 8 bits, 2048 for 12.
                const uint32_t lit = (1u << bits_) / 2;
                std::vector<uint16_t> wide(kSide * kSide, 0), wideOut(kSide * kSide * 3, 0);
                std::vector<uint8_t> narrow(kSide * kSide, 0), narrowOut(kSide * kSide * 3, 0);
                wide[at] = static_cast<uint16_t>(lit);
                narrow[at] = static_cast<uint8_t>(lit);
                std::vector<uint8_t> work(kSide * kSide * 2 + 1);
                KIV_BayerParam p = base;
                // Samples above 8 bits are held in 16, so the depth decides which pair of buffers
                // the conversion gets.
                void* src = bits_ > 8 ? static_cast<void*>(wide.data()) : narrow.data();
                void* dst = bits_ > 8 ? static_cast<void*>(wideOut.data()) : narrowOut.data();
                if (!KIV_Fil_BayerConvert(&desc, src, dst, work.data(), &p, &result)) {
                    ok = false;
                    break;
                }
                uint32_t best = 0, bestValue = 0;
                for (uint32_t c = 0; c < 3; ++c) {
                    // The output has three values per site side by side: site 26 has its own at
                    // 78, 79 and 80, and the largest names the colour.
                    const uint32_t v = bits_ > 8 ? wideOut[at * 3 + c] : narrowOut[at * 3 + c];
                    if (v > bestValue) best = c, bestValue = v;
                }
                // The offset of 2 is even, so the remainders are y and x themselves and the site
                // keeps its place in the pattern.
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
