// The plan of a conversion (convert_plan.h): every check of the command
// line, the input's size and the Bayer options, with no side effect.
//
// The Bayer conversion's own rules (which bit depths, modes, sizes and
// sensor types it takes, how it scales gains and matrices, where the
// black-level cut applies) are the library's: the plan asks its queries,
// or makes a trial call on a tiny frame in memory, and words the answer for
// the command line.
#include "convert_plan.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "standard_output.h"

namespace kiv::tool {
namespace {

// Turns command-line options into a ConvertPlan or InputPlan, or into an exit status and a
// message. Planner does the checks and throws ToolError at the first that fails; Catch, around
// each public entry, turns that into a Planned without a plan. The order is fixed by what each
// step needs: the geometry is resolved first, the output kind settles which options apply, the
// Bayer rules need the geometry, and the frame selection needs the input's size. The planner
// examines, reads and compares files through the functions of PlanFiles, so a caller can supply
// others.
constexpr const char* kCheck = "; check --width, --height, --bit-depth and --packing";

// Frame selection: A:B (frames A up to, not including, B), A: or :B, or a
// single frame number.
struct FrameRange {
    // Half-open, and the defaults select the whole file: Convert cuts end down to the number of
    // frames present.
    uint64_t first = 0;
    uint64_t end = UINT64_MAX;
};

// Splits at the first colon, and an empty side keeps its default: "100:" runs from 100 to the end,
// ":50" covers 0 to 49, and "7" becomes 7 up to 8. A second colon ends up in the right-hand part
// and fails the digit test. Whether the frames exist is left to Convert.
FrameRange ParseRange(const std::string& text) {
    FrameRange r;
    if (text.empty()) return r;
    auto number = [&](const std::string& s, uint64_t* out) {
        if (s.empty()) return true;
        // The digit test refuses signs and spaces, which std::stoull would accept. Eighteen digits
        // stay below 2^64, so the conversion cannot throw out of range.
        if (s.find_first_not_of("0123456789") != std::string::npos || s.size() > 18) return false;
        *out = std::stoull(s);
        return true;
    };
    const size_t colon = text.find(':');
    bool ok;
    if (colon == std::string::npos) {
        ok = !text.empty() && number(text, &r.first);
        r.end = r.first + 1;  // at most 18 digits: cannot wrap
    } else {
        ok = number(text.substr(0, colon), &r.first) && number(text.substr(colon + 1), &r.end);
    }
    if (!ok) throw ToolError(kExitUsage, "--frames " + text + ": give A:B, A:, :B or a frame number");
    // Refuses "5:5" and "9:3" alike. Convert relies on end being above first: its count would wrap
    // around otherwise.
    if (r.end <= r.first) throw ToolError(kExitUsage, "--frames " + text + ": selects no frame");
    return r;
}

// Reads comma-separated numbers and insists on exactly count of them; option serves only the
// messages. std::stod also accepts "nan" and "inf", so the callers have to check the range of each
// value.
std::vector<double> ParseList(const std::string& text, size_t count, const char* option) {
    std::vector<double> v;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        try {
            size_t used = 0;
            v.push_back(std::stod(item, &used));
            // std::stod stops quietly at the first character it cannot use, reading "1.5x" as 1.5.
            // Comparing the length used catches that, and the throw lands in the handler below,
            // with the same message as for text that is no number at all.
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

// The separator last goes only before the final number: 9, 13, 16 with " and " gives "9, 13 and
// 16". A single number stands alone and an empty list gives empty text.
std::string JoinNumbers(const std::vector<uint32_t>& v, const char* last) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) s += i + 1 == v.size() ? last : ", ";
        s += std::to_string(v[i]);
    }
    return s;
}

// ---------------------------------------------------------------- asking the library

// The sensor type codes the conversion takes at mode and bits.
std::vector<uint32_t> SensorTypes(uint32_t mode, uint32_t bits) {
    // Asked twice: first without a buffer for the count alone, then with a buffer of that size. A
    // refusal of either call gives an empty list.
    uint32_t result = 0, count = 0;
    if (!KIV_GetBayerSensorTypes(mode, bits, nullptr, 0, &count, &result)) return {};
    std::vector<uint32_t> types(count);
    if (count != 0 && !KIV_GetBayerSensorTypes(mode, bits, types.data(), count, &count, &result)) return {};
    // The second call sets count again. Taking the smaller of the two sizes can shorten the list
    // but never pads it with zeros that would read as sensor codes.
    types.resize(std::min<size_t>(count, types.size()));
    return types;
}

// The sample depths the conversion has pipelines for in mode.
std::vector<uint32_t> BayerDepths(uint32_t mode) {
    std::vector<uint32_t> depths;
    // A depth is listed when the query succeeds, whatever count it reports.
    for (uint32_t bits = 1; bits <= 16; ++bits) {
        uint32_t result = 0, count = 0;
        if (KIV_GetBayerSensorTypes(mode, bits, nullptr, 0, &count, &result)) depths.push_back(bits);
    }
    return depths;
}

// Whether the conversion takes frames of this size (its size rule).
bool TakesSize(uint32_t mode, uint32_t bits, uint32_t width, uint32_t height) {
    // Only the mode is filled in, and the result code is dropped, so any refusal reads as a size
    // not taken. PlanBayer therefore checks the depth before it asks about the size.
    KIV_BayerParam p{};
    p.mode = mode;
    const KIV_ImageDesc d = MosaicDesc(width, height, bits);
    uint64_t bytes = 0;
    uint32_t result = 0;
    return KIV_GetBayerWorkSize(&d, &p, &bytes, &result) != 0;
}

// The size rule in words, told by the library's answers for square frames:
// the smallest side it takes, and whether it takes the odd side after it.
std::string SizeRule(uint32_t mode, uint32_t bits) {
    // Tries squares of growing side until one is taken. If 4 is the first and 5 is refused, the
    // text becomes "an even width and height of at least 4". The bound of 64 ends the search when
    // no size is accepted.
    uint32_t side = 1;
    while (side < 64 && !TakesSize(mode, bits, side, side)) ++side;
    const bool even = side % 2 == 0 && !TakesSize(mode, bits, side + 1, side + 1);
    return std::string(even ? "an even width and height" : "a width and height") + " of at least " + std::to_string(side);
}

// Whether a black-level cut of level changes a conversion of mode, bits and
// sensor: a trial on a small grey frame, with and without it.
bool CutChangesConversion(uint32_t mode, uint32_t bits, uint32_t sensor, uint32_t level) {
    // Converts the same 8 x 8 frame twice, first with the cut off and then at level, and compares
    // the output bytes. Any refusal by the library returns false, so it reads as the cut having no
    // effect. PlanBayer calls InitLibrary before the first trial.
    uint32_t gainShift = 0, matrixShift = 0, result = 0;
    if (!KIV_GetBayerScales(mode, bits, sensor, &gainShift, &matrixShift, &result)) return false;
    constexpr uint32_t kSide = 8;
    const KIV_ImageDesc d = MosaicDesc(kSide, kSide, bits);
    KIV_BayerParam p{};
    p.mode = mode;
    p.sensorType = sensor;
    p.sharpness = 1;
    // One in fixed point, the same value Fixed(1, gainShift) gives, so the gains leave the trial's
    // grey unscaled.
    p.gainR = p.gainG = p.gainB = 1u << gainShift;
    const uint32_t sampleBytes = bits > 8 ? 2 : 1;
    const size_t samples = size_t{kSide} * kSide;
    std::vector<uint8_t> work(samples * sampleBytes);
    std::vector<uint8_t> outputs[2];
    for (int cut = 0; cut < 2; ++cut) {
        std::vector<uint8_t> mosaic(samples * sampleBytes);
        for (size_t i = 0; i < samples; ++i) {
            // The middle of the range: 2048 for 12-bit samples, 128 for 8-bit ones.
            const uint32_t grey = 1u << (bits - 1);
            if (sampleBytes == 2) {
                reinterpret_cast<uint16_t*>(mosaic.data())[i] = static_cast<uint16_t>(grey);
            } else {
                mosaic[i] = static_cast<uint8_t>(grey);
            }
        }
        // Three colour samples for each mosaic sample, in the same sample width.
        outputs[cut].resize(samples * 3 * sampleBytes);
        p.blackLevelCut = cut == 0 ? 0 : level;
        if (!KIV_Fil_BayerConvert(&d, mosaic.data(), outputs[cut].data(), work.data(), &p, &result)) return false;
    }
    return outputs[0] != outputs[1];
}

// Where the cut applies, in the words of the command line: "--bayer 2 at
// 12 bits with sensor types 9, 13 and 16".
std::string WhereCutApplies() {
    // Runs the trial for each combination of mode, depth and sensor type the library lists, two
    // conversions apiece. That is a lot of work for one message, and PlanBayer asks for it only
    // when it is about to refuse --black-level.
    std::string where;
    for (uint32_t mode = 0; mode <= 2; ++mode) {
        for (uint32_t bits : BayerDepths(mode)) {
            std::vector<uint32_t> sensors;
            for (uint32_t sensor : SensorTypes(mode, bits)) {
                if (CutChangesConversion(mode, bits, sensor, 1)) sensors.push_back(sensor);
            }
            // A mode and depth without a single matching sensor adds nothing, not even a
            // separator.
            if (sensors.empty()) continue;
            if (!where.empty()) where += "; ";
            where += "--bayer " + std::to_string(mode) + " at " + std::to_string(bits) + " bits with sensor type" +
                     (sensors.size() > 1 ? "s " : " ") + JoinNumbers(sensors, " and ");
        }
    }
    // Both results complete the sentence "the cut applies to ..." in the caller's message.
    return where.empty() ? "no conversion" : where;
}

// ---------------------------------------------------------------- the plan

class Planner {
public:
    explicit Planner(const PlanFiles& files) : files_(files) {}

    // The input's checks that come before the output's.
    InputPlan StartInput(const InputOptions& o) {
        // Resolve works on the plan's copy, and the caller's options stay as given. The later
        // steps must read plan.geometry and not o.geometry, which has not been resolved.
        InputPlan p;
        p.path = o.in;
        p.geometry = o.geometry;
        p.geometry.Resolve();
        return p;
    }

    // Called for the checks alone; the converted paths are dropped. An empty curves path means the
    // option was not given.
    void CheckInputPaths(const InputOptions& o) {
        LibraryPath(o.in);
        if (!o.curvesFile.empty()) LibraryPath(o.curvesFile);
    }

    // The Bayer options: refused without --bayer, checked with the
    // library with it.
    void PlanBayer(const InputOptions& o, InputPlan& plan) {
        if (o.bgr) throw ToolError(kExitUsage, "--bgr changes nothing: every output stores colour in the order of its format");
        const Geometry& g = plan.geometry;
        if (o.bayer < 0) {
            // The text options count as given when they are not empty. The two numeric ones hold a
            // default, so only their Given flags can tell. The first one given, in table order, is
            // the one named.
            const std::pair<bool, const char*> needBayer[] = {
                {!o.gains.empty(), "--gains"},   {!o.matrix.empty(), "--matrix"},         {!o.curvesFile.empty(), "--curves"},
                {o.sharpnessGiven, "--sharpness"}, {o.blackLevelGiven, "--black-level"},
            };
            for (const auto& [given, name] : needBayer) {
                if (given) throw ToolError(kExitUsage, std::string(name) + " is part of the colour conversion: it needs --bayer");
            }
            return;
        }
        const auto mode = static_cast<uint32_t>(o.bayer);
        const std::vector<uint32_t> depths = BayerDepths(mode);
        // Checked ahead of the size, because TakesSize would also fail for an unsupported depth
        // and the message would then blame the frame size.
        const bool depthTaken = std::find(depths.begin(), depths.end(), g.sampleBits) != depths.end();
        if (g.channels != 1 || !depthTaken) {
            throw ToolError(kExitUsage, "--bayer needs mono mosaic data of " + JoinNumbers(depths, " or ") + " bits (--bit-depth " +
                                            JoinNumbers(depths, " or ") + ")");
        }
        if (!TakesSize(mode, g.sampleBits, g.width, g.height)) {
            throw ToolError(kExitUsage, "--bayer " + std::to_string(mode) + " needs " + SizeRule(mode, g.sampleBits) + " (the frames are " +
                                            std::to_string(g.width) + " x " + std::to_string(g.height) + ")");
        }
        // Code 0 stands for no sensor given.
        if (g.sensorType == 0) throw ToolError(kExitUsage, "--bayer needs --sensor: the sensor type code fixes the colour filter layout");

        BayerPlan& b = plan.bayer;
        // Set before the remaining checks have passed. That does no harm, since a throw further
        // down discards the whole plan.
        b.on = true;
        b.bits = g.sampleBits;
        uint32_t result = 0;
        // The two shifts say how many fraction bits the library expects for this mode, depth and
        // sensor. The gains and the matrix below are scaled with them, so this call has to come
        // first.
        if (!KIV_GetBayerScales(mode, g.sampleBits, g.sensorType, &b.gainShift, &b.matrixShift, &result)) {
            std::string why = ResultWords(result);
            if (result == KIV_RESULT_UNSUPPORTED_SENSOR) {
                why += " for mode " + std::to_string(mode) + " at " + std::to_string(g.sampleBits) + " bits (sensor " +
                       std::to_string(g.sensorType) + ")";
            }
            throw ToolError(StatusForResult(result, kExitConversion), o.in + ": Bayer conversion refused: " + why);
        }
        if (o.blackLevelGiven) {
            // Level 0 is "off": what is asked is whether the cut applies.
            InitLibrary();
            // With --black-level 0 the trial runs at level 1: at level 0 both of its conversions
            // would be the same and the option would be refused everywhere.
            if (!CutChangesConversion(mode, g.sampleBits, g.sensorType, std::max(o.blackLevel, 1u))) {
                throw ToolError(kExitUsage, "--black-level changes nothing for --bayer " + std::to_string(mode) + " at " +
                                                std::to_string(g.sampleBits) + " bits with sensor type " + std::to_string(g.sensorType) +
                                                "; the cut applies to " + WhereCutApplies());
            }
        }

        // A reference into the plan, cleared and then filled. The curve pointers stay null here;
        // BayerPlan::Param adds them when the parameters are asked for.
        KIV_BayerParam& p = b.param;
        p = KIV_BayerParam{};
        p.mode = mode;
        p.sensorType = g.sensorType;
        p.sharpness = o.sharpness;
        p.blackLevelCut = o.blackLevel;
        const std::vector<double> gains = o.gains.empty() ? std::vector<double>{1, 1, 1} : ParseList(o.gains, 3, "--gains");
        for (double v : gains) {
            // Written so that NaN fails too.
            if (!(v >= 0 && v <= 64)) throw ToolError(kExitUsage, "--gains " + o.gains + ": gains are numbers from 0 to 64");
        }
        // The range check above has ruled out negative gains, so the conversion to unsigned keeps
        // the value: a gain of 2 with shift 8 becomes 512.
        p.gainR = static_cast<uint32_t>(Fixed(gains[0], b.gainShift));
        p.gainG = static_cast<uint32_t>(Fixed(gains[1], b.gainShift));
        p.gainB = static_cast<uint32_t>(Fixed(gains[2], b.gainShift));
        // Without --matrix all nine entries stay zero from the reset above.
        if (!o.matrix.empty()) {
            const std::vector<double> m = ParseList(o.matrix, 9, "--matrix");
            for (int i = 0; i < 9; ++i) {
                if (!(m[i] >= -64 && m[i] <= 64)) {
                    throw ToolError(kExitUsage, "--matrix " + o.matrix + ": entries are numbers from -64 to 64");
                }
                p.colorMatrix[i] = Fixed(m[i], b.matrixShift);
            }
        }
        if (!o.curvesFile.empty()) {
            // Held by a shared pointer, so copies of the plan share one set of tables and the
            // pointers Param hands out stay valid while any copy lives.
            b.curves = std::make_shared<const ToneCurves>(ParseCurves(files_.readText(o.curvesFile), o.curvesFile, g.sampleBits));
        }
        const KIV_ImageDesc d = MosaicDesc(g.width, g.height, g.sampleBits);
        // The final question uses the real frame size and the filled parameters. It yields the
        // size of the work buffer and also catches a refusal that the separate checks above did
        // not meet.
        if (!KIV_GetBayerWorkSize(&d, &p, &b.workBytes, &result)) {
            throw ToolError(StatusForResult(result, kExitConversion), o.in + ": Bayer conversion refused: " + ResultWords(result));
        }
    }

    // The input's size: whole frames of the geometry.
    void ExamineInput(const InputOptions& o, InputPlan& plan) {
        // A file of 2500 bytes with 1000-byte frames holds 2 frames and 500 bytes over: refused,
        // or read as 2 frames with --allow-partial. A file shorter than one frame is refused
        // either way.
        const Geometry& g = plan.geometry;
        const FileLayout layout = files_.examine(o.in, g);
        if (layout.frames == 0) {
            throw ToolError(kExitGeometry, o.in + ": holds " + std::to_string(layout.fileBytes) + " bytes, less than one " +
                                               std::to_string(g.frameBytes) + "-byte frame of the geometry given" + kCheck);
        }
        if (layout.trailingBytes != 0 && !o.allowPartial) {
            throw ToolError(kExitGeometry, o.in + ": " + std::to_string(layout.fileBytes) + " bytes is not a whole number of " +
                                               std::to_string(g.frameBytes) + "-byte frames (" + std::to_string(layout.frames) +
                                               " frames and " + std::to_string(layout.trailingBytes) + " bytes over)" + kCheck +
                                               ", or pass --allow-partial");
        }
        plan.layout = layout;
    }

    void ExamineFrameCount(const InputOptions& o, const InputPlan& plan) {
        // The reader takes frame numbers as 32-bit signed values.
        if (plan.layout.frames > 0x7FFFFFFF) throw ToolError(kExitGeometry, o.in + ": more than 2^31 frames");
    }

    // Settles everything the command line alone can decide, such as kind, paths, output options,
    // step and range text, before the input is examined. The sink's path is filled in last, once
    // no check is left that could refuse it.
    ConvertPlan Convert(const ConvertOptions& o) {
        ConvertPlan p;
        p.input = StartInput(o);
        p.quiet = o.quiet;
        p.toStandardOutput = IsStandardOutput(o.out);
        // --to wins over the extension of OUT. Standard output has no extension to go by, so it
        // cannot do without --to.
        if (!o.to.empty()) {
            if (!OutputKindFrom(o.to, &p.kind)) throw ToolError(kExitUsage, "--to " + o.to + ": not one of tif, avi, bmp, raw, raw16, mraw");
        } else if (p.toStandardOutput) {
            throw ToolError(kExitUsage, "-: give the output kind for standard output with --to (mraw; bmp, raw or raw16 for one frame)");
        } else if (!OutputKindFrom(o.out, &p.kind)) {
            throw ToolError(kExitUsage, o.out + ": the extension names no output kind (.tif, .avi, .bmp, .raw, .raw16, .mraw); give --to");
        }
        // Every path is checked before anything is opened; a numbered
        // output's names once the frames are known.
        CheckInputPaths(o);
        NamePattern pattern;
        // A numbered kind sent to standard output has no name pattern; it is limited to one frame
        // further down instead.
        const bool numbered = IsNumbered(p.kind) && !p.toStandardOutput;
        if (numbered) {
            ToWide(o.out);
            std::string reason;
            if (!pattern.Parse(o.out, &reason)) throw ToolError(kExitUsage, o.out + ": " + reason);
        } else if (!p.toStandardOutput) {
            LibraryPath(o.out);
        }
        p.sink = SinkOptionsOf(o, p.kind, p.input.geometry);
        CheckOutputOptions(o, p.input.geometry, p.sink);
        if (o.step < 1) throw ToolError(kExitUsage, "--step " + std::to_string(o.step) + ": must be 1 or more");
        p.step = static_cast<uint64_t>(o.step);
        // Only the text is judged here, so a malformed range is reported before the input is
        // examined.
        const FrameRange range = ParseRange(o.frames);

        PlanBayer(o, p.input);
        InitLibrary();

        ExamineInput(o, p.input);
        const uint64_t frames = p.input.layout.frames;
        // Only a start past the last frame is an error; an end past it is cut to the frame count
        // below.
        if (range.first >= frames) {
            throw ToolError(kExitUsage, "--frames " + o.frames + ": " + o.in + " holds only " + std::to_string(frames) + " frames");
        }
        ExamineFrameCount(o, p.input);
        const uint64_t end = std::min<uint64_t>(range.end, frames);
        // For 100:200 with step 30 the count is (200 - 1 - 100) / 30 + 1 = 4, the frames 100, 130,
        // 160 and 190. With step 10 it is 10, ending at 190.
        p.first = range.first;
        // end > first: at least one frame, and first + (count - 1) * step < end.
        p.count = (end - 1 - range.first) / p.step + 1;
        const uint64_t last = p.Frame(p.count - 1);
        if (p.toStandardOutput) {
            // A numbered kind makes one file per frame: standard output is one.
            if (IsNumbered(p.kind) && p.count != 1) {
                throw ToolError(kExitUsage, std::string("-: standard output takes one ") + OutputKindName(p.kind) +
                                                " frame (select it with --frames N); --to mraw writes a sequence");
            }
            p.sink.path = files_.standardOutput(o.in);
            p.sink.single = true;
            p.sink.standardOutput = true;
            p.outputName = "standard output";
        } else {
            // The names grow with the frame number: the last is the longest.
            if (numbered) LibraryPath(pattern.Format(last));
            // Has to wait until first, step and count are set, because it goes through the name of
            // each file to be written.
            RefuseInputAsOutput(o, p, pattern);
            p.sink.path = o.out;
            p.outputName = o.out;
        }
        return p;
    }

    // The same input checks in the same order as in Convert, without an output or a frame
    // selection.
    InputPlan Input(const InputOptions& o) {
        InputPlan p = StartInput(o);
        CheckInputPaths(o);
        PlanBayer(o, p);
        InitLibrary();
        ExamineInput(o, p);
        ExamineFrameCount(o, p);
        return p;
    }

private:
    // The output's options but its path.
    static SinkOptions SinkOptionsOf(const ConvertOptions& o, OutputKind kind, const Geometry& g) {
        // The path stays unset until Convert has finished its checks. The other fields must be
        // complete here, since CheckOutputOptions derives the stored sample size from them.
        SinkOptions so;
        so.kind = kind;
        so.packing = o.outPacking;
        // MRAW to MRAW keeps the packing unless told otherwise; after the
        // Bayer conversion the data's depth decides.
        so.mrawPacking = o.bayer < 0 ? static_cast<int>(g.storedBits) : 0;
        so.justify = o.outJustify;
        so.rate = o.rate;
        so.compress = o.compress;
        return so;
    }

    // Options of one output kind are refused with the others, where they
    // would change nothing.
    static void CheckOutputOptions(const ConvertOptions& o, const Geometry& g, const SinkOptions& so) {
        const OutputKind kind = so.kind;
        if (o.outPacking != 0 && kind != OutputKind::Tiff && kind != OutputKind::Mraw) {
            throw ToolError(kExitUsage, "--out-packing applies to .tif and .mraw output only");
        }
        // Goes by whether the option was typed: --rate with its default value is still refused for
        // a .tif.
        if (o.rateGiven && kind != OutputKind::Avi) throw ToolError(kExitUsage, "--rate applies to .avi output only");
        // PackBits applies to 8-bit TIFF pages only.
        const uint32_t storedBits = StoredSampleBits(so, g.sampleBits);
        if (o.compress && (kind != OutputKind::Tiff || storedBits != 8)) {
            throw ToolError(kExitUsage, "--compress applies to 8-bit .tif output only (PackBits compresses 8-bit pages)");
        }
        if (o.outJustifyGiven && storedBits != 16) {
            throw ToolError(kExitUsage, "--out-justify applies to outputs that store 16-bit samples only "
                                        "(.raw16, and .tif or .mraw of 16 bits)");
        }
        if (g.colorOrder == "bgr") {
            throw ToolError(kExitUsage, "--color-order bgr changes nothing here: recordings hold R, G, B, and every output stores "
                                        "colour in the order of its format");
        }
    }

    // Writing a file truncates it first: an output that is the input (by
    // another name, a link, or a frame number of a pattern) would lose the
    // frames still to be read.
    void RefuseInputAsOutput(const ConvertOptions& o, const ConvertPlan& p, const NamePattern& pattern) const {
        // Tests whether both names lead to the same file, not whether the texts match, so a link
        // to the input is caught as well.
        const auto refuseIfInput = [&](const std::string& name) {
            if (files_.sameFile(o.in, name)) throw ToolError(kExitOutput, name + ": is the input file " + o.in + "; give another output");
        };
        if (!IsNumbered(p.kind)) return refuseIfInput(o.out);
        // One file comparison for each selected frame. The first match throws, so nothing has been
        // written by then.
        for (uint64_t k = 0; k < p.count; ++k) refuseIfInput(pattern.Format(p.Frame(k)));
    }

    // Only a reference: the PlanFiles must outlive the planner. PlanConvert and PlanInput use
    // theirs within a single call.
    const PlanFiles& files_;
};

// Runs fn and stores its plan, or the status and message of the ToolError that stopped it, leaving
// the plan empty. Exceptions of other types, such as std::bad_alloc, pass through to the caller.
template <typename Plan, typename Fn>
Planned<Plan> Catch(Fn&& fn) {
    Planned<Plan> planned;
    try {
        planned.plan = fn();
    } catch (const ToolError& e) {
        planned.status = e.status();
        planned.message = e.what();
    }
    return planned;
}

// Binary mode returns the bytes unchanged; a carriage return before a line end is white space to
// ParseCurves. An empty file comes back as empty text and is refused there by its entry count.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) throw ToolError(kExitInput, path + ": cannot be opened: no such file or not readable");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ToolError(kExitInput, path + ": cannot be read");
    return text.str();
}

// On an error, such as an output that does not exist yet, equivalent returns false and sets ec
// instead of throwing. A new file therefore counts as different from the input.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(FsPath(a), FsPath(b), ec);
}

}  // namespace

// Returns a copy of the parameters with the curve pointers set. They point into the shared tables,
// so the result must not be used after the last plan holding them is gone.
KIV_BayerParam BayerPlan::Param() const {
    KIV_BayerParam p = param;
    if (curves) {
        // The byte tables are filled only for 8-bit data. Every other depth uses the 16-bit ones.
        if (bits == 8) {
            p.lutR = curves->r8.data();
            p.lutG = curves->g8.data();
            p.lutB = curves->b8.data();
        } else {
            p.lutR = curves->r.data();
            p.lutG = curves->g.data();
            p.lutB = curves->b.data();
        }
    }
    return p;
}

FrameView InputPlan::LoadedShape() const {
    FrameView f;
    f.width = geometry.width;
    f.height = geometry.height;
    f.channels = geometry.channels;
    f.bits = geometry.sampleBits;
    f.wide = geometry.WideSamples();
    f.colorOrder = geometry.desc.colorOrder;
    return f;
}

// The conversion turns one mosaic channel into three in R, G, B order and keeps the bit depth.
// Without it the frames leave in the shape they were loaded in.
FrameView InputPlan::OutputShape() const {
    FrameView f = LoadedShape();
    if (!bayer.on) return f;
    f.channels = 3;
    f.colorOrder = KIV_COLOR_RGB;
    f.wide = bayer.bits > 8;
    return f;
}

// A function-local static, built on first use and kept until the program ends, so the reference
// can be held freely.
const PlanFiles& SystemFiles() {
    static const PlanFiles files{ExamineFile, ReadWholeFile, StandardOutputPath, SameFile};
    return files;
}

// The lambda may capture by reference because Catch runs it before returning.
Planned<ConvertPlan> PlanConvert(const ConvertOptions& options, const PlanFiles& files) {
    return Catch<ConvertPlan>([&] { return Planner(files).Convert(options); });
}

Planned<InputPlan> PlanInput(const InputOptions& options, const PlanFiles& files) {
    return Catch<InputPlan>([&] { return Planner(files).Input(options); });
}

// The nth line that holds values, counted from 0, is the output for sample value n. 8-bit data
// thus needs 256 such lines and 12-bit data 4096.
ToneCurves ParseCurves(const std::string& text, const std::string& path, uint32_t bits) {
    const size_t entries = size_t{1} << bits;
    // The curves map samples to samples of the same depth: a larger value
    // would lose its top bits in every output.
    const long long max = (1ll << bits) - 1;
    ToneCurves c;
    std::istringstream in(text);
    std::string line;
    size_t lineNo = 0;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so the number in a message matches the one an editor
        // shows.
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream fields(line);
        std::vector<long long> v;
        long long x;
        while (fields >> x) v.push_back(x);
        // The loop above stops early at text that is no integer: "1.5" yields 1 and then halts at
        // the point, short of the line's end.
        if (!fields.eof()) throw ToolError(kExitInput, path + ": line " + std::to_string(lineNo) + ": not a number");
        if (v.empty()) continue;
        if (v.size() != 1 && v.size() != 3) {
            throw ToolError(kExitInput, path + ": line " + std::to_string(lineNo) + ": give one value or three (r g b)");
        }
        // One value serves all three channels, so the code below always finds three.
        if (v.size() == 1) v = {v[0], v[0], v[0]};
        for (long long e : v) {
            if (e < 0 || e > max) {
                throw ToolError(kExitUsage, path + ": line " + std::to_string(lineNo) + ": value " + std::to_string(e) +
                                                " outside 0.." + std::to_string(max) + ", the range of " + std::to_string(bits) +
                                                "-bit samples");
            }
        }
        // The range check makes the narrowing lossless: max is at most 65535 for depths up to 16
        // bits.
        c.r.push_back(static_cast<uint16_t>(v[0]));
        c.g.push_back(static_cast<uint16_t>(v[1]));
        c.b.push_back(static_cast<uint16_t>(v[2]));
    }
    // The tables are indexed by sample value, so a short one would be read past its end and a
    // longer one hints at the wrong bit depth.
    if (c.r.size() != entries) {
        throw ToolError(kExitInput, path + ": holds " + std::to_string(c.r.size()) + " curve entries; " +
                                        std::to_string(bits) + "-bit data needs " + std::to_string(entries));
    }
    if (bits == 8) {
        // Each value is at most 255 here, so the copies to bytes keep it whole.
        c.r8.assign(c.r.begin(), c.r.end());
        c.g8.assign(c.g.begin(), c.g.end());
        c.b8.assign(c.b.begin(), c.b.end());
    }
    return c;
}

// Describes one channel with lines packed end to end: 640 samples take 1280 bytes a line at 12
// bits and 640 at 8 bits. The trial frames and the real ones are described the same way.
KIV_ImageDesc MosaicDesc(uint32_t width, uint32_t height, uint32_t bits) {
    KIV_ImageDesc d{};
    d.width = width;
    d.height = height;
    d.lineBytes = width * (bits > 8 ? 2 : 1);
    d.bitDepth = static_cast<uint16_t>(bits);
    d.colorOrder = KIV_COLOR_MONO;
    return d;
}

}  // namespace kiv::tool
