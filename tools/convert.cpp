// `kiv convert IN OUT`: turns a recording (MRAW or RAW, geometry given on
// the command line) into files other software reads, one frame in memory at
// a time. Ctrl-C stops after the frame being written and finishes the
// output, so the file is valid up to the last whole frame.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "commands.h"
#include "frame_sink.h"
#include "progress.h"
#include "standard_output.h"
#include "tool_common.h"

namespace kiv::tool {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

// The first Ctrl-C asks the loop to stop after the frame in hand; a second
// one ends the program at once, leaving the output as it stands.
extern "C" void OnInterrupt(int) {
    if (gInterrupted) std::_Exit(kExitInterrupted);
    gInterrupted = 1;
}

// Fixed-point scales of the Bayer conversion: the white-balance gains and
// the colour matrix are given on the command line as factors (1.0 leaves a
// colour unchanged) and scaled to the integers the conversion takes, by the
// scales the library reports for the mode, bit depth and sensor type.
struct BayerScale {
    uint32_t gainShift = 0;
    uint32_t matrixShift = 0;
};

// Frame selection: A:B (frames A up to, not including, B), A: or :B, or a
// single frame number.
struct FrameRange {
    uint64_t first = 0;
    uint64_t end = UINT64_MAX;
};

FrameRange ParseRange(const std::string& text) {
    FrameRange r;
    if (text.empty()) return r;
    auto number = [&](const std::string& s, uint64_t* out) {
        if (s.empty()) return true;
        if (s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18) return false;
        *out = std::stoull(s);
        return true;
    };
    const size_t colon = text.find(':');
    bool ok;
    if (colon == std::string::npos) {
        ok = !text.empty() && number(text, &r.first);
        r.end = r.first + 1;
    } else {
        ok = number(text.substr(0, colon), &r.first) && number(text.substr(colon + 1), &r.end);
    }
    if (!ok) throw ToolError(kExitUsage, "--frames " + text + ": give A:B, A:, :B or a frame number");
    if (r.end <= r.first) throw ToolError(kExitUsage, "--frames " + text + ": selects no frame");
    return r;
}

// Tone curves from a text file: one line per input value (2^bits lines),
// each "v" (all three colours) or "r g b"; '#' starts a comment.
struct Curves {
    std::vector<uint16_t> r, g, b;
    std::vector<uint8_t> r8, g8, b8;
};

Curves LoadCurves(const std::string& path, uint32_t bits) {
    std::ifstream in(FsPath(path));
    if (!in) throw ToolError(kExitInput, path + ": cannot be opened: no such file or not readable");
    const size_t entries = size_t{1} << bits;
    // The curves map samples to samples of the same depth: a larger value
    // would lose its top bits in every output.
    const long long max = (1ll << bits) - 1;
    Curves c;
    std::string line;
    size_t lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::vector<long long> v;
        long long x;
        while (fields >> x) v.push_back(x);
        if (!fields.eof()) throw ToolError(kExitInput, path + ": line " + std::to_string(lineNo) + ": not a number");
        if (v.empty()) continue;
        if (v.size() != 1 && v.size() != 3) {
            throw ToolError(kExitInput, path + ": line " + std::to_string(lineNo) + ": give one value or three (r g b)");
        }
        if (v.size() == 1) v = {v[0], v[0], v[0]};
        for (long long e : v) {
            if (e < 0 || e > max) {
                throw ToolError(kExitUsage, path + ": line " + std::to_string(lineNo) + ": value " + std::to_string(e) +
                                                " outside 0.." + std::to_string(max) + ", the range of " + std::to_string(bits) +
                                                "-bit samples");
            }
        }
        c.r.push_back(static_cast<uint16_t>(v[0]));
        c.g.push_back(static_cast<uint16_t>(v[1]));
        c.b.push_back(static_cast<uint16_t>(v[2]));
    }
    if (c.r.size() != entries) {
        throw ToolError(kExitInput, path + ": holds " + std::to_string(c.r.size()) + " curve entries; " +
                                        std::to_string(bits) + "-bit data needs " + std::to_string(entries));
    }
    if (bits == 8) {
        c.r8.assign(c.r.begin(), c.r.end());
        c.g8.assign(c.g.begin(), c.g.end());
        c.b8.assign(c.b.begin(), c.b.end());
    }
    return c;
}

std::vector<double> ParseList(const std::string& text, size_t count, const char* option) {
    std::vector<double> v;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        try {
            size_t used = 0;
            v.push_back(std::stod(item, &used));
            if (used != item.size()) throw std::invalid_argument(item);
        } catch (const std::exception&) {
            throw ToolError(kExitUsage, std::string(option) + " " + text + ": '" + item + "' is not a number");
        }
    }
    if (v.size() != count) {
        throw ToolError(kExitUsage, std::string(option) + " " + text + ": give " + std::to_string(count) + " numbers separated by commas");
    }
    return v;
}

int32_t Fixed(double factor, uint32_t shift) { return static_cast<int32_t>(factor * (1 << shift) + (factor < 0 ? -0.5 : 0.5)); }

struct ConvertOptions {
    std::string in;
    std::string out;
    std::string to;
    Geometry geometry;
    std::string frames;
    uint64_t step = 1;
    bool allowPartial = false;
    // Bayer conversion.
    int bayer = -1;
    std::string gains;
    std::string matrix;
    uint32_t sharpness = 1;
    uint32_t blackLevel = 0;
    std::string curvesFile;
    bool bgr = false;
    // Output.
    int outPacking = 0;
    uint32_t outJustify = 1;
    bool outJustifyGiven = false;
    uint32_t rate = 30;
    bool compress = false;
    bool quiet = false;
    // Options whose default is a valid value: whether the user gave them.
    bool sharpnessGiven = false;
    bool blackLevelGiven = false;
    bool rateGiven = false;
};

class Converter {
public:
    explicit Converter(ConvertOptions& o) : o_(o) {}

    int Run() {
        try {
            return Convert();
        } catch (const std::bad_alloc&) {
            const Geometry& g = o_.geometry;
            throw ToolError(kExitMemory, o_.in + ": out of memory for the working copies of its " + std::to_string(g.width) + " x " +
                                             std::to_string(g.height) + " frames (" +
                                             HumanBytes(static_cast<double>(g.desc.lineBytes) * g.height) + " each)");
        }
    }

private:
    int Convert() {
        Geometry& g = o_.geometry;
        g.Resolve();
        OutputKind kind;
        const bool toStdout = IsStandardOutput(o_.out);
        if (!o_.to.empty()) {
            if (!OutputKindFrom(o_.to, &kind)) throw ToolError(kExitUsage, "--to " + o_.to + ": not one of tif, avi, bmp, raw, raw16, mraw");
        } else if (toStdout) {
            throw ToolError(kExitUsage, "-: give the output kind for standard output with --to (mraw; bmp, raw or raw16 for one frame)");
        } else if (!OutputKindFrom(o_.out, &kind)) {
            throw ToolError(kExitUsage, o_.out + ": the extension names no output kind (.tif, .avi, .bmp, .raw, .raw16, .mraw); give --to");
        }
        // Every path is checked before anything is opened; a numbered
        // output's names once the frames are known.
        LibraryPath(o_.in);
        if (!o_.curvesFile.empty()) LibraryPath(o_.curvesFile);
        NamePattern pattern;
        if (IsNumbered(kind) && !toStdout) {
            ToWide(o_.out);
            std::string reason;
            if (!pattern.Parse(o_.out, &reason)) throw ToolError(kExitUsage, o_.out + ": " + reason);
        } else if (!toStdout) {
            LibraryPath(o_.out);
        }
        CheckOutputOptions(kind);
        if (o_.step == 0) throw ToolError(kExitUsage, "--step must be 1 or more");
        const FrameRange range = ParseRange(o_.frames);

        PrepareBayer();
        InitLibrary();

        // The input: its size must be whole frames of the geometry given.
        const FileLayout layout = ExamineFile(o_.in, g);
        if (layout.frames == 0) {
            throw ToolError(kExitGeometry, o_.in + ": holds " + std::to_string(layout.fileBytes) + " bytes, less than one " +
                                               std::to_string(g.frameBytes) + "-byte frame of the geometry given" + kCheck);
        }
        if (layout.trailingBytes != 0 && !o_.allowPartial) {
            throw ToolError(kExitGeometry, o_.in + ": " + std::to_string(layout.fileBytes) + " bytes is not a whole number of " +
                                               std::to_string(g.frameBytes) + "-byte frames (" + std::to_string(layout.frames) +
                                               " frames and " + std::to_string(layout.trailingBytes) + " bytes over)" + kCheck +
                                               ", or pass --allow-partial");
        }
        if (range.first >= layout.frames) {
            throw ToolError(kExitUsage, "--frames " + o_.frames + ": " + o_.in + " holds only " + std::to_string(layout.frames) + " frames");
        }
        const uint64_t end = std::min<uint64_t>(range.end, layout.frames);
        if (layout.frames > 0x7FFFFFFF) throw ToolError(kExitGeometry, o_.in + ": more than 2^31 frames");
        const uint64_t total = (end - range.first + o_.step - 1) / o_.step;
        std::string outPath = o_.out;
        if (toStdout) {
            // A numbered kind makes one file per frame: standard output is one.
            if (IsNumbered(kind) && total != 1) {
                throw ToolError(kExitUsage, std::string("-: standard output takes one ") + OutputKindName(kind) +
                                                " frame (select it with --frames N); --to mraw writes a sequence");
            }
            outPath = StandardOutputPath(o_.in);
        } else {
            // The names grow with the frame number: the last is the longest.
            if (IsNumbered(kind)) LibraryPath(pattern.Format(range.first + (total - 1) * o_.step));
            RefuseInputAsOutput(kind, pattern, range.first, end);
        }

        KIV_MRAWHandle reader{};
        uint32_t result = 0;
        KIV_ImageDesc desc = g.desc;
        if (!KIV_MRAWFileLoadOpen2W(LibraryPath(o_.in).c_str(), &desc, &reader, g.code, &g.loadParam, &result)) {
            FailInput(o_.in, "cannot be opened", result);
        }
        struct ReaderCloser {
            KIV_MRAWHandle* h;
            ~ReaderCloser() {
                uint32_t r = 0;
                KIV_MRAWFileLoadClose(h, &r);
            }
        } closeReader{&reader};

        loaded_.resize(uint64_t{g.desc.lineBytes} * g.height);
        FrameView shape = LoadedView();
        if (o_.bayer >= 0) {
            colour_.resize(uint64_t{g.width} * g.height * 3 * (g.WideSamples() ? 2 : 1));
            shape = ColourView(shape);
        }

        SinkOptions so = OutputOptions(kind);
        so.path = outPath;
        so.single = toStdout;
        so.standardOutput = toStdout;
        std::unique_ptr<FrameSink> sink = OpenSink(so, shape);

        const bool showProgress = !o_.quiet && StderrIsTerminal();
        Progress progress(showProgress, total, g.frameBytes);

        gInterrupted = 0;
        auto oldInt = std::signal(SIGINT, OnInterrupt);
        auto oldTerm = std::signal(SIGTERM, OnInterrupt);
        struct SignalRestore {
            decltype(oldInt) i, t;
            ~SignalRestore() {
                std::signal(SIGINT, i);
                std::signal(SIGTERM, t);
            }
        } restore{oldInt, oldTerm};

        uint64_t done = 0;
        try {
            for (uint64_t index = range.first; index < end && !gInterrupted; index += o_.step) {
                if (!KIV_MRAWFileLoad(&reader, loaded_.data(), static_cast<int32_t>(index), &result)) {
                    FailInput(o_.in, "cannot read frame " + std::to_string(index), result);
                }
                FrameView frame = LoadedView();
                Normalise(frame);
                if (o_.bayer >= 0) frame = Demosaic(frame);
                sink->Write(frame, index);
                ++done;
                progress.Update(done);
            }
        } catch (const ToolError&) {
            progress.Finish();
            sink->Close();
            throw;
        }
        progress.Finish();
        sink->Finish();

        if (gInterrupted) {
            std::fprintf(stderr, "kiv: interrupted: %s holds the %llu frames finished before\n", sink->Describe().c_str(),
                         static_cast<unsigned long long>(done));
            return kExitInterrupted;
        }
        if (showProgress) {
            const double secs = progress.Seconds();
            std::fprintf(stderr, "kiv: wrote %llu frames to %s (%s) in %.2f s, %.0f fps\n",
                         static_cast<unsigned long long>(done), sink->Describe().c_str(),
                         HumanBytes(static_cast<double>(sink->bytesWritten())).c_str(), secs,
                         secs > 0 ? static_cast<double>(done) / secs : 0.0);
        }
        return kExitOk;
    }

    static constexpr const char* kCheck = "; check --width, --height, --bit-depth and --packing";

    // Writing a file truncates it first: an output that is the input (by
    // another name, a link, or a frame number of a pattern) would lose the
    // frames still to be read. pattern is the parsed name of a numbered kind.
    void RefuseInputAsOutput(OutputKind kind, const NamePattern& pattern, uint64_t first, uint64_t end) const {
        const auto refuseIfInput = [this](const std::string& name) {
            std::error_code ec;
            if (std::filesystem::equivalent(FsPath(o_.in), FsPath(name), ec)) {
                throw ToolError(kExitOutput, name + ": is the input file " + o_.in + "; give another output");
            }
        };
        if (!IsNumbered(kind)) return refuseIfInput(o_.out);
        for (uint64_t index = first; index < end; index += o_.step) refuseIfInput(pattern.Format(index));
    }

    // The output's options but its path. MRAW to MRAW keeps the packing
    // unless told otherwise.
    SinkOptions OutputOptions(OutputKind kind) const {
        SinkOptions so;
        so.kind = kind;
        so.packing = o_.outPacking;
        so.mrawPacking = o_.bayer < 0 ? static_cast<int>(o_.geometry.storedBits) : 0;
        so.justify = o_.outJustify;
        so.rate = o_.rate;
        so.compress = o_.compress;
        return so;
    }

    // Options of one output kind are refused with the others, where they
    // would change nothing.
    void CheckOutputOptions(OutputKind kind) const {
        const Geometry& g = o_.geometry;
        if (o_.outPacking != 0 && kind != OutputKind::Tiff && kind != OutputKind::Mraw) {
            throw ToolError(kExitUsage, "--out-packing applies to .tif and .mraw output only");
        }
        if (o_.rateGiven && kind != OutputKind::Avi) throw ToolError(kExitUsage, "--rate applies to .avi output only");
        // PackBits applies to 8-bit TIFF pages only.
        const uint32_t storedBits = StoredSampleBits(OutputOptions(kind), g.sampleBits);
        if (o_.compress && (kind != OutputKind::Tiff || storedBits != 8)) {
            throw ToolError(kExitUsage, "--compress applies to 8-bit .tif output only (PackBits compresses 8-bit pages)");
        }
        if (o_.outJustifyGiven && storedBits != 16) {
            throw ToolError(kExitUsage, "--out-justify applies to outputs that store 16-bit samples only "
                                        "(.raw16, and .tif or .mraw of 16 bits)");
        }
        if (g.colorOrder == "bgr") {
            throw ToolError(kExitUsage, "--color-order bgr changes nothing here: recordings hold R, G, B, and every output stores "
                                        "colour in the order of its format");
        }
    }

    FrameView LoadedView() const {
        const Geometry& g = o_.geometry;
        FrameView f;
        f.data = loaded_.data();
        f.width = g.width;
        f.height = g.height;
        f.channels = g.channels;
        f.bits = g.sampleBits;
        f.wide = g.WideSamples();
        f.colorOrder = g.desc.colorOrder;
        return f;
    }

    FrameView ColourView(const FrameView& mosaic) const {
        FrameView f = mosaic;
        f.data = colour_.data();
        f.channels = 3;
        f.colorOrder = KIV_COLOR_RGB;
        return f;
    }

    // Samples stored moved up to bit 15 (--justify 0) come down to their
    // significant bits, so every output sees right-justified samples.
    void Normalise(const FrameView& f) {
        const Geometry& g = o_.geometry;
        if (g.storedBits != 16 || g.justify != 0 || g.sampleBits >= 16) return;
        auto* s = reinterpret_cast<uint16_t*>(loaded_.data());
        const uint32_t shift = 16 - g.sampleBits;
        for (uint64_t i = 0, n = f.Samples(); i < n; ++i) s[i] = static_cast<uint16_t>(s[i] >> shift);
    }

    void PrepareBayer() {
        if (o_.bgr) {
            throw ToolError(kExitUsage, "--bgr changes nothing: every output stores colour in the order of its format");
        }
        const Geometry& g = o_.geometry;
        if (o_.bayer < 0) {
            const std::pair<bool, const char*> needBayer[] = {
                {!o_.gains.empty(), "--gains"},   {!o_.matrix.empty(), "--matrix"},         {!o_.curvesFile.empty(), "--curves"},
                {o_.sharpnessGiven, "--sharpness"}, {o_.blackLevelGiven, "--black-level"},
            };
            for (const auto& [given, name] : needBayer) {
                if (given) throw ToolError(kExitUsage, std::string(name) + " is part of the colour conversion: it needs --bayer");
            }
            return;
        }
        // The cut belongs to the 12-bit mode-2 pipeline of three sensor types.
        static constexpr uint32_t kBlackLevelSensors[] = {9, 13, 16};
        const bool cutSensor = std::find(std::begin(kBlackLevelSensors), std::end(kBlackLevelSensors), g.sensorType) !=
                               std::end(kBlackLevelSensors);
        if (o_.blackLevelGiven && !(o_.bayer == 2 && g.sampleBits == 12 && cutSensor)) {
            throw ToolError(kExitUsage, "--black-level applies only to --bayer 2 with 12-bit data of sensor types 9, 13 and 16");
        }
        if (g.channels != 1 || (g.sampleBits != 8 && g.sampleBits != 10 && g.sampleBits != 12)) {
            throw ToolError(kExitUsage, "--bayer needs mono mosaic data of 8, 10 or 12 bits (--bit-depth 8, 10 or 12)");
        }
        if (g.width < 4 || g.height < 4 || g.width % 2 || g.height % 2) {
            throw ToolError(kExitUsage, "--bayer needs an even width and height of at least 4");
        }
        if (g.sensorType == 0) throw ToolError(kExitUsage, "--bayer needs --sensor: the sensor type code fixes the colour filter layout");
        BayerScale scale;
        uint32_t result = 0;
        if (!KIV_GetBayerScales(static_cast<uint32_t>(o_.bayer), g.sampleBits, g.sensorType, &scale.gainShift,
                                &scale.matrixShift, &result)) {
            Refused(result);
        }
        param_ = KIV_BayerParam{};
        param_.mode = static_cast<uint32_t>(o_.bayer);
        param_.sensorType = g.sensorType;
        param_.sharpness = o_.sharpness;
        param_.blackLevelCut = o_.blackLevel;
        const std::vector<double> gains = o_.gains.empty() ? std::vector<double>{1, 1, 1} : ParseList(o_.gains, 3, "--gains");
        for (double v : gains) {
            // Written so that NaN fails too.
            if (!(v >= 0 && v <= 64)) throw ToolError(kExitUsage, "--gains " + o_.gains + ": gains are numbers from 0 to 64");
        }
        param_.gainR = static_cast<uint32_t>(Fixed(gains[0], scale.gainShift));
        param_.gainG = static_cast<uint32_t>(Fixed(gains[1], scale.gainShift));
        param_.gainB = static_cast<uint32_t>(Fixed(gains[2], scale.gainShift));
        if (!o_.matrix.empty()) {
            const std::vector<double> m = ParseList(o_.matrix, 9, "--matrix");
            for (int i = 0; i < 9; ++i) {
                if (!(m[i] >= -64 && m[i] <= 64)) {
                    throw ToolError(kExitUsage, "--matrix " + o_.matrix + ": entries are numbers from -64 to 64");
                }
                param_.colorMatrix[i] = Fixed(m[i], scale.matrixShift);
            }
        }
        if (!o_.curvesFile.empty()) {
            curves_ = LoadCurves(o_.curvesFile, g.sampleBits);
            if (g.sampleBits == 8) {
                param_.lutR = curves_.r8.data();
                param_.lutG = curves_.g8.data();
                param_.lutB = curves_.b8.data();
            } else {
                param_.lutR = curves_.r.data();
                param_.lutG = curves_.g.data();
                param_.lutB = curves_.b.data();
            }
        }
    }

    // The conversion's refusal of this mode, depth and sensor type.
    [[noreturn]] void Refused(uint32_t result) const {
        const Geometry& g = o_.geometry;
        std::string why = ResultWords(result);
        if (result == KIV_RESULT_UNSUPPORTED_SENSOR) {
            why += " for mode " + std::to_string(o_.bayer) + " at " + std::to_string(g.sampleBits) + " bits (sensor " +
                   std::to_string(g.sensorType) + ")";
        }
        throw ToolError(StatusForResult(result, kExitConversion), o_.in + ": Bayer conversion refused: " + why);
    }

    FrameView Demosaic(const FrameView& mosaic) {
        const Geometry& g = o_.geometry;
        // The conversion reads u8 samples at 8 bits and u16 at 10 and 12:
        // 8-bit data stored in 16-bit words comes down to bytes first.
        const FrameView src = AdaptFrame(mosaic, g.sampleBits > 8, g.sampleBits, narrow_);
        KIV_ImageDesc desc{};
        desc.width = g.width;
        desc.height = g.height;
        desc.lineBytes = g.width * (src.wide ? 2 : 1);
        desc.bitDepth = static_cast<uint16_t>(g.sampleBits);
        desc.colorOrder = KIV_COLOR_MONO;
        uint32_t result = 0;
        colour_.resize(src.Bytes() * 3);
        if (!KIV_Fil_BayerConvert(&desc, const_cast<void*>(src.data), colour_.data(), nullptr, &param_, &result)) {
            Refused(result);
        }
        FrameView out = ColourView(src);
        out.wide = src.wide;
        return out;
    }

    ConvertOptions& o_;
    std::vector<uint8_t> loaded_;
    std::vector<uint8_t> narrow_;
    std::vector<uint8_t> colour_;
    KIV_BayerParam param_{};
    Curves curves_;
};

}  // namespace

Command AddConvertCommand(CLI::App& app) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* c = app.add_subcommand("convert", "Convert an MRAW or RAW recording to TIFF, AVI, BMP, RAW or MRAW files");
    c->footer(std::string("Output kind by OUT's extension or --to: .tif (multi-page), .avi, .mraw, or numbered\n"
                          ".bmp, .raw, .raw16 files whose name holds one %04d for the frame number.\n\n"
                          "Examples:\n"
                          "  kiv convert rec.mraw rec.tif -W 1024 -H 1024 -b 12 --packing 12\n"
                          "  kiv convert rec.mraw rec.avi -W 640 -H 480 -b 12 --bayer 1 --sensor 17 --rate 25\n"
                          "  kiv convert rec.mraw frames/f_%04d.bmp -W 640 -H 480 --frames 100:200 --step 10\n\n") +
              ExitStatusHelp());
    c->add_option("IN", o->in, "Input MRAW or RAW file")->required();
    c->add_option("OUT", o->out, "Output file, or name pattern for numbered files")->required();
    AddGeometryOptions(c, o->geometry);
    c->add_option("--sensor", o->geometry.sensorType, "Sensor type code: load enhancement and Bayer filter layout");
    c->add_option("--frames", o->frames, "Frames A:B (A up to, not including, B), A:, :B or one frame number");
    c->add_option("--step", o->step, "Take every Nth frame of the range")->capture_default_str();
    c->add_flag("--allow-partial", o->allowPartial, "Accept a file that ends inside a frame (the rest is ignored)");
    c->add_option("--bayer", o->bayer, "Convert Bayer mosaic data to colour: 0 bilinear, 1 edge-directed, 2 edge-directed after green smoothing")
        ->check(CLI::Range(0, 2));
    c->add_option("--gains", o->gains, "White balance R,G,B as factors (default 1,1,1)");
    c->add_option("--matrix", o->matrix, "Colour matrix m00,...,m22 as factors, row-major (default: none)");
    auto* sharpness = c->add_option("--sharpness", o->sharpness, "Edge enhancement: 1 none, 2 weak, 3 medium, 4 strong")
                          ->check(CLI::Range(1u, 4u))
                          ->capture_default_str();
    auto* blackLevel = c->add_option("--black-level", o->blackLevel,
                                     "Black-level cut 1..8 (--bayer 2, 12 bits, sensor types 9, 13, 16; 0 off)")
                           ->check(CLI::Range(0u, 8u));
    c->add_option("--curves", o->curvesFile, "Tone curves: text file of 2^bits lines of 'v' or 'r g b'");
    // Kept so that scripts that pass it learn why it is refused.
    c->add_flag("--bgr", o->bgr)->group("");
    c->add_option("--to", o->to, "Output kind when OUT's extension does not say: tif, avi, bmp, raw, raw16, mraw");
    c->add_option("--out-packing", o->outPacking, "Stored bits per sample of .tif and .mraw output: 8, 10, 12, 16")
        ->check(CLI::IsMember({8, 10, 12, 16}));
    auto* outJustify = c->add_option("--out-justify", o->outJustify, "16-bit output: 1 samples as they are (default), 0 moved up to bit 15")
        ->check(CLI::Range(0u, 1u));
    auto* rate = c->add_option("--rate", o->rate, "AVI frames per second")->check(CLI::Range(1u, 1000000u))->capture_default_str();
    c->add_flag("--compress", o->compress, "8-bit TIFF pages with PackBits compression");
    c->add_flag("-q,--quiet", o->quiet, "No progress bar");
    return {c, [o, sharpness, blackLevel, rate, outJustify] {
                o->outJustifyGiven = outJustify->count() > 0;
                o->sharpnessGiven = sharpness->count() > 0;
                o->blackLevelGiven = blackLevel->count() > 0;
                o->rateGiven = rate->count() > 0;
                return Converter(*o).Run();
            },
            true};
}

}  // namespace kiv::tool
