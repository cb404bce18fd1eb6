// `kiv convert IN OUT`: turns a recording (MRAW or RAW, geometry given on
// the command line) into files other software reads, one frame in memory at
// a time. The command line fills ConvertOptions; the plan checks them
// (convert_plan.h) and the run writes the output (convert_run.h). Ctrl-C
// stops after the frame being written and finishes the output, so the file
// is valid up to the last whole frame.
#include <CLI/CLI.hpp>
#include <memory>

#include "commands.h"
#include "convert_plan.h"
#include "convert_run.h"

namespace kiv::tool {

// Binds every option to one shared ConvertOptions and returns the callback that does the work
// after parsing. The options live in a shared_ptr because the parser writes into them long after
// this function has returned, and the callback reads them later still. The callback notes which
// options were typed, asks PlanConvert for a plan and runs RunConvert only when there is one. A
// failure of either step leaves as a ToolError with its own status and message.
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
    // No range check here: the planner refuses a step below 1 with a usage error, before it
    // divides by it.
    c->add_option("--step", o->step, "Take every Nth frame of the range")->capture_default_str();
    c->add_flag("--allow-partial", o->allowPartial, "Accept a file that ends inside a frame (the rest is ignored)");
    // The planner reads a negative value as no colour conversion; this range keeps one from being
    // typed, so only leaving the option out selects it.
    c->add_option("--bayer", o->bayer, "Convert Bayer mosaic data to colour: 0 bilinear, 1 edge-directed, 2 edge-directed after green smoothing")
        ->check(CLI::Range(0, 2));
    c->add_option("--gains", o->gains, "White balance R,G,B as factors (default 1,1,1)");
    c->add_option("--matrix", o->matrix, "Colour matrix m00,...,m22 as factors, row-major (default: none)");
    // The option object is kept because the value alone cannot show whether the option was typed:
    // a typed default looks the same as an untouched one.
    auto* sharpness = c->add_option("--sharpness", o->sharpness, "Edge enhancement: 1 none, 2 weak, 3 medium, 4 strong")
                          ->check(CLI::Range(1u, 4u))
                          ->capture_default_str();
    auto* blackLevel = c->add_option("--black-level", o->blackLevel,
                                     "Luminance black-level cut, levels 1 to 8, 0 off (--bayer 2, 12 bits, sensor types 9, 13, 16 only)")
                           ->check(CLI::Range(0u, 8u));
    c->add_option("--curves", o->curvesFile, "Tone curves: text file of 2^bits lines of 'v' or 'r g b'");
    // Kept so that scripts that pass it learn why it is refused.
    c->add_flag("--bgr", o->bgr)->group("");
    c->add_option("--to", o->to, "Output kind when OUT's extension does not say: tif, avi, bmp, raw, raw16, mraw");
    // The planner takes 0 for no packing chosen, so 0 is not among the values accepted here.
    c->add_option("--out-packing", o->outPacking, "Stored bits per sample of .tif and .mraw output: 8, 10, 12, 16")
        ->check(CLI::IsMember({8, 10, 12, 16}));
    auto* outJustify = c->add_option("--out-justify", o->outJustify, "16-bit output: 1 samples as they are (default), 0 moved up to bit 15")
        ->check(CLI::Range(0u, 1u));
    auto* rate = c->add_option("--rate", o->rate, "AVI frames per second")->check(CLI::Range(1u, 1000000u))->capture_default_str();
    c->add_flag("--compress", o->compress, "8-bit TIFF pages with PackBits compression");
    c->add_flag("-q,--quiet", o->quiet, "No progress bar");
    // Copying o keeps the options alive for as long as the callback. The option pointers are plain
    // ones owned by the application, which must therefore still exist when the callback runs.
    return {c, [o, sharpness, blackLevel, rate, outJustify] {
                // count() is meaningful only after parsing, so the flags are set here and before
                // PlanConvert, which uses them to refuse an option that would have no effect, even
                // when its value equals the default.
                o->outJustifyGiven = outJustify->count() > 0;
                o->sharpnessGiven = sharpness->count() > 0;
                o->blackLevelGiven = blackLevel->count() > 0;
                o->rateGiven = rate->count() > 0;
                const Planned<ConvertPlan> planned = PlanConvert(*o);
                if (!planned) throw ToolError(planned.status, planned.message);
                const RunReport report = RunConvert(*planned.plan, RunControl{});
                // An interrupted run is returned as a status and not thrown, since its output was
                // finished properly.
                if (report.status != kExitOk && report.status != kExitInterrupted) throw ToolError(report.status, report.message);
                return report.status;
            },
            true};
}

}  // namespace kiv::tool
