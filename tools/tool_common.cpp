/*
 * Gives the subcommands one way to turn library result codes into one-line errors with an exit
 * status, to convert UTF-8 paths, and to work out the layout of headerless frame files.
 * AddGeometryOptions binds a Geometry to the command line; after parsing, Resolve checks it and
 * derives the frame size by which ExamineFile divides the file. The Fail functions join path, step
 * and cause into a ToolError, with a status taken from the result code first and from the input or
 * output side second. They must run right after the failed call, while the recorded system cause
 * is still its own.
 */
#include "tool_common.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "output_cause.h"
#include "system_cause.h"
#include "text_conversion.h"

namespace kiv::tool {
namespace {

// The kind of failure behind each result code, from the side it came from.
int StatusFor(uint32_t result, int sideStatus) {
    // A code that names its own kind of failure wins over the side: running out of memory while
    // writing gives 7, not the 5 of the output side. For other codes the caller's status stands.
    switch (result) {
        case KIV_RESULT_OUT_OF_MEMORY: return kExitMemory;
        case KIV_RESULT_NOT_INITIALIZED:
        case KIV_RESULT_BUSY: return kExitLibrary;
        case KIV_RESULT_UNSUPPORTED_SENSOR:
        case KIV_RESULT_INVALID_IMAGE: return kExitConversion;
        default: return sideStatus;
    }
}

// Returns "" for a regular file. It asks for the kind of file without opening it, so permission to
// read is not tested here.
std::string WhyNotReadable(const std::string& path) {
    namespace fs = std::filesystem;
    // With an error_code the query does not throw, so callers get words to put into their own
    // ToolError instead of a filesystem exception.
    std::error_code ec;
    const fs::file_status status = fs::status(FsPath(path), ec);
    if (!fs::exists(status)) return "no such file";
    if (fs::is_directory(status)) return "it is a directory";
    // Frames are read by their number, at their place in the file.
    if (!fs::is_regular_file(status)) {
        const char* what = fs::is_fifo(status) ? "a pipe or FIFO" : fs::is_socket(status) ? "a socket" : "a device";
        return std::string("it is ") + what + "; the input must be a regular file";
    }
    return "";
}

}  // namespace

// The numbers are written out by hand, so a change to ExitStatus has to be repeated in this text.
const char* ExitStatusHelp() {
    return "Exit status:\n"
           "  0    success\n"
           "  2    bad command line (unknown option, bad value, bad file name pattern)\n"
           "  3    input missing, unreadable or shorter than expected\n"
           "  4    the geometry given does not fit the input file\n"
           "  5    output cannot be created or written\n"
           "  6    the library refused the frames (sensor type, image layout)\n"
           "  7    out of memory\n"
           "  8    the library could not be initialised or stayed busy\n"
           "  130  interrupted (Ctrl-C, SIGTERM, SIGHUP); the output holds every frame finished before\n";
}

std::string ResultWords(uint32_t result) { return KIV_GetResultText(result); }

int StatusForResult(uint32_t result, int fallback) { return StatusFor(result, fallback); }

// The library's record of the system's cause comes first; where it has
// none (a file too short, a special file refused, a failure of the
// library's own), the file system and the limits are asked after the fact.

void FailInput(const std::string& path, const std::string& what, uint32_t result) {
    // Read before anything else, so that the calls below cannot replace the record of the failure
    // being reported.
    const SystemCause system = LastSystemCause();
    std::string cause = ResultWords(result);
    // Only these two codes leave the cause to the system; for the others the library's own words
    // are already the reason. Those words also remain when neither lookup below finds anything.
    if (result == KIV_RESULT_READ_ERROR || result == KIV_RESULT_FILE_ERROR) {
        std::string why = SystemCauseWords(system, path, FileSide::Input);
        if (why.empty()) why = WhyNotReadable(path);
        if (!why.empty()) cause = why;
    }
    throw ToolError(StatusFor(result, kExitInput), path + ": " + what + ": " + cause);
}

void FailOutput(const std::string& path, const std::string& what, uint32_t result, Seeks seeks) {
    const SystemCause system = LastSystemCause();
    std::string cause = ResultWords(result);
    if (result == KIV_RESULT_FILE_ERROR) {
        const std::string known = SystemCauseWords(system, path, FileSide::Output);
        // Asked only for writers that seek back; for the others a pipe is no reason to fail.
        const std::string seek = seeks == Seeks::Needed ? WhyNotSeekable(path) : "";
        // From the most to the least certain cause: what the system recorded, then a target that
        // cannot seek, then a later look at why the path could not be created.
        if (!known.empty()) {
            cause = known;
        } else if (!seek.empty()) {
            cause = seek;
        } else if (const std::string why = WhyNotCreated(path); !why.empty()) {
            cause = "cannot be created: " + why;
        }
    }
    throw ToolError(StatusFor(result, kExitOutput), path + ": " + what + ": " + cause);
}

// Returns the error instead of throwing it, so a caller can finish its own work first; FailWrite
// is the throwing form. The cause is looked up here, at the time of the call, so later clean-up
// does not alter the message.
ToolError WriteError(const std::string& path, const std::string& what, uint32_t result, uint64_t wantedEnd) {
    const SystemCause system = LastSystemCause();
    std::string cause = ResultWords(result);
    if (result == KIV_RESULT_FILE_ERROR) {
        std::string why = SystemCauseWords(system, path, FileSide::Output);
        if (why.empty()) why = WhyWriteFailed(path, wantedEnd);
        if (!why.empty()) cause = why;
    }
    return ToolError(StatusFor(result, kExitOutput), path + ": " + what + ": " + cause);
}

void FailWrite(const std::string& path, const std::string& what, uint32_t result, uint64_t wantedEnd) {
    throw WriteError(path, what, result, wantedEnd);
}

void InitLibrary() {
    uint32_t result = 0;
    // An earlier initialisation counts as success, which lets a command call this without knowing
    // whether it was done before.
    if (!KIV_Init(&result) && result != KIV_RESULT_ALREADY_INITIALIZED) {
        throw ToolError(kExitLibrary, "the library cannot be initialised: " + ResultWords(result));
    }
}

std::wstring ToWide(const std::string& utf8) {
    std::wstring wide;
    // The name has just failed the conversion, so it goes through Printable to keep its invalid
    // bytes out of the message.
    if (!os::Utf8ToWide(utf8, &wide)) throw ToolError(kExitUsage, Printable(utf8) + ": the name is not valid UTF-8");
    return wide;
}

std::wstring LibraryPath(const std::string& utf8) {
    std::wstring wide = ToWide(utf8);
    // Measured after the conversion, since the limit is in wide characters: an "é" takes two bytes
    // of UTF-8 but counts once.
    if (wide.size() > kMaxPathChars) {
        throw ToolError(kExitUsage, utf8 + ": the path has " + std::to_string(wide.size()) + " characters; the library takes paths of at most " +
                                        std::to_string(kMaxPathChars) + " characters");
    }
    return wide;
}

// The char8_t string makes std::filesystem read the bytes as UTF-8; a plain std::string would be
// taken in the platform's narrow encoding, which can differ.
std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Printable(const std::string& text) {
    std::wstring wide;
    // Valid text passes unchanged, accents included. One invalid sequence sends the whole text
    // through the loop below, which then escapes its valid non-ASCII characters too.
    if (os::Utf8ToWide(text, &wide)) return text;
    std::string out;
    for (const char c : text) {
        // Without the cast a negative char would be widened with its sign, and 0xff would print as
        // ffffffff instead of ff.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out;
}

// Parsing writes straight into g, so g must outlive the parse. The flag required applies to width
// and height alone; the other options have defaults.
void AddGeometryOptions(CLI::App* app, Geometry& g, bool required) {
    // With both sizes at most 1048576, the 32-bit line size in Resolve cannot overflow: 1048576 x
    // 3 channels x 2 bytes is 6291456.
    app->add_option("-W,--width", g.width, "Pixels per line")->required(required)->check(CLI::Range(1u, 1u << 20));
    app->add_option("-H,--height", g.height, "Lines per frame")->required(required)->check(CLI::Range(1u, 1u << 20));
    app->add_option("-b,--bit-depth", g.bitDepth,
                    "Bits per pixel: 8, 10, 12, 14, 16 mono; 24, 30, 36, 42, 48 colour")
        ->capture_default_str();
    auto* packing = app->add_option("-p,--packing", g.packing,
                                    "Stored bits per sample: 8, 10 or 12 (packed), 16 (default: from the bit depth: 8, 10 or 12 bits per sample stored packed, others in 16)")
                        ->check(CLI::IsMember({8, 10, 12, 16}));
    app->add_option("--depth-code", g.depthCode, "Stored depth code: 0 8-bit, 1 10-bit packed, 2 12-bit packed, 3 16-bit")
        ->check(CLI::Range(0, 3))
        ->excludes(packing);
    app->add_option("--color-order", g.colorOrder, "mono, bgr or rgb (default: mono up to 16 bits per pixel, rgb above)")
        ->check(CLI::IsMember({"mono", "bgr", "rgb"}));
    app->add_option("--justify", g.justify,
                    "Stored 16-bit samples: 1 as they are (default), 0 moved up to bit 15")
        ->check(CLI::Range(0u, 1u));
    app->add_option("--sensor-bits", g.sensorBits, "Significant bits of the sensor data, for the load enhancement");
    app->add_flag("--no-enhance", g.noEnhance, "Switch the load enhancement of the sensor type off");
    app->add_option("--threshold-shift", g.thresholdShift, "Load enhancement: scales the 8-bit smoothing threshold");
}

// Works in stages that build on each other: channels and sample bits, depth code, stored bits,
// sizes, then the two library structs. After a throw the derived fields are only partly updated,
// so the geometry must not be used.
void Geometry::Resolve() {
    const bool colourDepth = bitDepth > 16 || bitDepth == 24;
    static const uint32_t kDepths[] = {8, 10, 12, 14, 16, 24, 30, 36, 42, 48};
    bool known = false;
    for (uint32_t d : kDepths) known = known || d == bitDepth;
    if (!known) throw ToolError(kExitUsage, "--bit-depth " + std::to_string(bitDepth) + " is not one of 8, 10, 12, 14, 16, 24, 30, 36, 42, 48");
    channels = colourDepth ? 3 : 1;
    // Divides evenly for every depth in the list: 36 gives 3 channels of 12 bits, 12 gives one
    // channel of 12.
    sampleBits = bitDepth / channels;

    static const uint32_t kBitsOfCode[] = {8, 10, 12, 16};
    // A depth code given by the user decides alone; -1 means none was given. The parser refuses it
    // together with --packing.
    if (depthCode >= 0) {
        code = static_cast<uint32_t>(depthCode);
    } else {
        int bits = packing;
        // 14-bit samples have no packed form and go into 16 bits, so a depth of 42 ends up as code
        // 3.
        if (bits == 0) bits = sampleBits == 8 ? 8 : sampleBits == 10 ? 10 : sampleBits == 12 ? 12 : 16;
        code = bits == 8 ? 0 : bits == 10 ? 1 : bits == 12 ? 2 : 3;
    }
    storedBits = kBitsOfCode[code];
    // Storage wider than the sample is accepted, such as 8-bit samples in 12 bits. 12-bit samples
    // in 10 bits are refused, and the message offers 12 or 16.
    if (storedBits < 16 && sampleBits > storedBits) {
        // Name only the packings that hold such samples.
        const char* fits = sampleBits <= 10 ? "10, 12 or 16" : sampleBits <= 12 ? "12 or 16" : "16";
        throw ToolError(kExitUsage, std::to_string(sampleBits) + "-bit samples do not fit in " + std::to_string(storedBits) +
                                        " stored bits: give --packing " + fits);
    }

    uint32_t order = channels == 3 ? KIV_COLOR_RGB : KIV_COLOR_MONO;
    if (colorOrder == "mono") order = KIV_COLOR_MONO;
    if (colorOrder == "bgr") order = KIV_COLOR_BGR;
    if (colorOrder == "rgb") order = KIV_COLOR_RGB;
    // The default order always agrees with the channels, so this fires only for an order the user
    // gave, such as mono with 24 bits.
    if ((order == KIV_COLOR_MONO) != (channels == 1)) {
        throw ToolError(kExitUsage, "--color-order " + colorOrder + " does not match --bit-depth " + std::to_string(bitDepth) +
                                        " (mono is 8 to 16 bits per pixel, colour 24 to 48)");
    }

    // Stored rows end on a whole byte: 5 mono samples of 10 bits are 50 bits and take 7 bytes.
    rowBytes = (uint64_t{width} * channels * storedBits + 7) / 8;
    frameBytes = rowBytes * height;
    if (frameBytes >= (uint64_t{1} << 31)) throw ToolError(kExitUsage, "a frame of this geometry is 2 GiB or more");

    // The loaded row differs from the stored one, since packed 10-bit and 12-bit samples widen to
    // two bytes: 1000 mono pixels of 12 bits are 1500 bytes in the file and 2000 in memory.
    const uint32_t sampleBytes = storedBits > 8 ? 2 : 1;
    desc.width = width;
    desc.height = height;
    desc.lineBytes = width * channels * sampleBytes;
    desc.bitDepth = static_cast<uint16_t>(bitDepth);
    desc.colorOrder = order;

    loadParam = KIV_LoadParam{};
    loadParam.sensorType = sensorType;
    loadParam.noEnhance = noEnhance ? 1 : 0;
    loadParam.sensorBits = static_cast<uint16_t>(sensorBits != 0 ? sensorBits : sampleBits);
    // The option concerns 16-bit storage, so packed and 8-bit files get 1 whatever was given.
    loadParam.justify = storedBits == 16 ? justify : 1;
    loadParam.thresholdShift = thresholdShift;
}

uint64_t FileBytes(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(FsPath(path), ec);
    // An empty file gives 0 as well, so 0 alone does not tell a caller that the file is missing.
    return ec ? 0 : n;
}

void RequireInputFile(const std::string& path) {
    const std::string why = WhyNotReadable(path);
    if (!why.empty()) throw ToolError(kExitInput, path + ": cannot be opened: " + why);
}

// Needs a resolved geometry with nonzero width and height, because frameBytes is the divisor.
FileLayout ExamineFile(const std::string& path, const Geometry& g) {
    RequireInputFile(path);
    std::error_code ec;
    FileLayout layout;
    layout.fileBytes = std::filesystem::file_size(FsPath(path), ec);
    // The file can still vanish or change after the check above, so the size query reports its own
    // failure.
    if (ec) throw ToolError(kExitInput, path + ": cannot be opened: " + ec.message());
    // A file of 1000 bytes with frames of 300 holds 3 whole frames and 100 trailing bytes.
    layout.frames = layout.fileBytes / g.frameBytes;
    layout.trailingBytes = layout.fileBytes % g.frameBytes;
    return layout;
}

std::string HumanBytes(double bytes) {
    static const char* kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    int u = 0;
    // Steps are of 1000, not 1024: 12345678 becomes 12.3 MB. The bound on u keeps the index inside
    // kUnits, so very large counts stay in TB.
    while (bytes >= 1000.0 && u < 4) {
        bytes /= 1000.0;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[u]);
    return buf;
}

}  // namespace kiv::tool
