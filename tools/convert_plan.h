// `kiv convert` in two steps, as `kiv view` uses it too:
//
//   1. PlanConvert resolves and checks everything the command line asks
//      for and returns either a plan or a refusal (an exit status and one
//      line of text). It changes nothing: it only reads (the input's size,
//      the tone-curve file, what standard output is, whether an output is
//      the input) and asks the library about the conversion (its queries,
//      and trial conversions of a tiny frame in memory). It opens no reader
//      and creates no file.
//   2. RunConvert (convert_run.h) carries a plan out: it owns the reader,
//      the output, the signals, the frame loop and the report.
//
// PlanInput is the first half of PlanConvert: the input and its decoding
// only, for callers that read frames themselves (frame_source.h). Every
// check lives in one place, so convert, view and view's export refuse the
// same things with the same words.
//
// All paths and texts are UTF-8. Nothing here throws for a refusal: a
// ToolError raised inside becomes the Planned's status and message. An
// exhausted heap still throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_sink.h"
#include "kiv.h"
#include "tool_common.h"

namespace kiv::tool {

// ---------------------------------------------------------------- options
// What the user gives, as the command line holds it (the CLI binds these
// fields; a caller such as view's export fills them itself).

// The input and how its frames are decoded.
struct InputOptions {
    std::string in;              // MRAW, RAW or RAW16 file
    Geometry geometry;           // unresolved: as given (tool_common.h)
    bool allowPartial = false;   // accept a file that ends inside a frame
    // The Bayer conversion; bayer -1 leaves the samples as they are.
    int bayer = -1;              // 0, 1 or 2 (KIV_BayerParam.mode)
    std::string gains;           // "r,g,b" as factors; empty: 1,1,1
    std::string matrix;          // nine factors, row-major; empty: no matrix
    uint32_t sharpness = 1;      // 1 none .. 4 strong
    uint32_t blackLevel = 0;     // 0 off, 1..8
    std::string curvesFile;      // tone curves, text (see LoadCurves)
    bool bgr = false;            // refused: kept so scripts learn why
    // Options whose default is a valid value: whether the user gave them.
    bool sharpnessGiven = false;
    bool blackLevelGiven = false;
};

// The input, the output and the frames to take.
struct ConvertOptions : InputOptions {
    std::string out;             // file, pattern of numbered files, or "-"
    std::string to;              // output kind when out's extension does not say
    std::string frames;          // "A:B", "A:", ":B", "N" or empty (all)
    int64_t step = 1;            // every Nth frame of the range; 1 or more
    int outPacking = 0;          // 8, 10, 12, 16; 0 the default of the kind
    uint32_t outJustify = 1;
    bool outJustifyGiven = false;
    uint32_t rate = 30;          // AVI frames per second
    bool rateGiven = false;
    bool compress = false;       // PackBits, 8-bit TIFF
    bool quiet = false;          // no progress bar
};

// ---------------------------------------------------------------- plans

// Tone curves as the conversion takes them: u8 entries at 8 bits, u16 at
// 10 and 12 bits, 2^bits entries per colour.
struct ToneCurves {
    std::vector<uint16_t> r, g, b;
    std::vector<uint8_t> r8, g8, b8;
};

// The Bayer conversion of the planned input, checked with the library.
struct BayerPlan {
    bool on = false;            // false: the frames keep their samples
    uint32_t bits = 0;          // bits per sample of the mosaic: 8, 10 or 12
    uint32_t gainShift = 0;     // the library's fixed-point scales (KIV_GetBayerScales)
    uint32_t matrixShift = 0;
    uint64_t workBytes = 0;     // the work area a lock-free call needs (KIV_GetBayerWorkSize)
    std::shared_ptr<const ToneCurves> curves;  // null: no curves; shared by copies of the plan

    // The parameter record for one call, tone-curve pointers filled in.
    // KIV_Fil_BayerConvert writes to its record during a call (and undoes
    // it), so every call takes a copy of its own: one plan may serve calls
    // on several threads at once.
    KIV_BayerParam Param() const;

    KIV_BayerParam param{};     // without the curve pointers; use Param()
};

// The input: a headerless frame file, its geometry resolved against it.
struct InputPlan {
    std::string path;           // as given, UTF-8
    Geometry geometry;          // resolved: desc, code, loadParam, frameBytes ...
    FileLayout layout;          // frames in the file (whole frames only)
    BayerPlan bayer;

    // The shape of a loaded frame: samples right-justified, u8 when they
    // are stored in 8 bits, else u16 (data is null).
    FrameView LoadedShape() const;
    // The shape of what a conversion of the input gives: LoadedShape, or
    // for the Bayer conversion RGB at the mosaic's depth (u8 at 8 bits,
    // u16 at 10 and 12).
    FrameView OutputShape() const;
};

// A whole conversion.
struct ConvertPlan {
    InputPlan input;
    OutputKind kind = OutputKind::Tiff;
    bool toStandardOutput = false;
    SinkOptions sink;           // sink.path: the file, the pattern, or the path standard output is opened by
    std::string outputName;     // for messages: the file, the pattern, or "standard output"
    // The frames taken: first, first + step, ... count of them, every one
    // inside the file. Frame(k) cannot wrap.
    uint64_t first = 0;
    uint64_t step = 1;
    uint64_t count = 0;
    bool quiet = false;

    uint64_t Frame(uint64_t k) const { return first + k * step; }
};

// A plan, or why there is none.
template <typename Plan>
struct Planned {
    std::optional<Plan> plan;
    int status = kExitOk;       // a kExit* status when refused
    std::string message;        // one line, no "kiv convert:" prefix, no newline
    explicit operator bool() const { return plan.has_value(); }
};

// What the planning reads from the file system. Tests give their own, so
// that plans are checked without files; SystemFiles() reads the real ones.
struct PlanFiles {
    // The input's size in frames of g; throws ToolError (kExitInput) when
    // the input is missing, a directory or not a regular file.
    std::function<FileLayout(const std::string& path, const Geometry& g)> examine;
    // A text file whole; throws ToolError (kExitInput) when it cannot be read.
    std::function<std::string(const std::string& path)> readText;
    // The path by which standard output is opened (StandardOutputPath);
    // throws ToolError when standard output must not take the frames.
    std::function<std::string(const std::string& input)> standardOutput;
    // Whether two names are one file.
    std::function<bool(const std::string& a, const std::string& b)> sameFile;
};
const PlanFiles& SystemFiles();

// The checks, in the order the user meets them: the geometry, the output
// kind, every path, the output options, --step and --frames, the Bayer
// options (with the library), the library's start, the input's size
// against the geometry and the range, standard output, and an output that
// would be the input.
Planned<ConvertPlan> PlanConvert(const ConvertOptions& options, const PlanFiles& files = SystemFiles());

// The input and its decoding alone: the geometry, the input's path, the
// Bayer options and the input's size against the geometry.
Planned<InputPlan> PlanInput(const InputOptions& options, const PlanFiles& files = SystemFiles());

// Tone curves from text: one line per input value (2^bits lines), each "v"
// (all three colours) or "r g b"; '#' starts a comment. path names the file
// in messages. Throws ToolError.
ToneCurves ParseCurves(const std::string& text, const std::string& path, uint32_t bits);

// The descriptor of a width x height Bayer mosaic of bits-bit samples in a
// tight buffer (one byte a sample at 8 bits, two above), as the conversion
// takes it.
KIV_ImageDesc MosaicDesc(uint32_t width, uint32_t height, uint32_t bits);

}  // namespace kiv::tool
