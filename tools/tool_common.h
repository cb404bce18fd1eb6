// What the subcommands of the kiv tool share: exit statuses, the error that
// carries one, the geometry options of headerless frame files, and path
// helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "kiv.h"

namespace CLI {
class App;
}

namespace kiv::tool {

// Exit statuses, one per kind of failure. Listed in `kiv --help` and the
// README; scripts rely on them, so the numbers never change.
enum ExitStatus : int {
    kExitOk = 0,
    kExitUsage = 2,        // bad command line: unknown option, bad value, bad pattern
    kExitInput = 3,        // input missing, unreadable or shorter than it should be
    kExitGeometry = 4,     // the geometry given does not fit the input file
    kExitOutput = 5,       // output cannot be created or written
    kExitConversion = 6,   // the library refused the frames (sensor type, image layout)
    kExitMemory = 7,       // a working buffer could not be allocated
    kExitLibrary = 8,      // the library could not be initialised or stayed busy
    kExitInterrupted = 130 // Ctrl-C, SIGTERM, SIGHUP: the output was finished up to the last whole frame
};

// The statuses in words, for `--help` and the README.
const char* ExitStatusHelp();

// A failure that ends the command: one line of text and an exit status.
class ToolError : public std::runtime_error {
public:
    ToolError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// "file: cause in words" from a library result code, with the exit status
// that the code's kind of failure maps to when it comes from the output side
// (writing) or the input side (reading).
[[noreturn]] void FailInput(const std::string& path, const std::string& what, uint32_t result);
// Seeks::Needed: the writer seeks back in its file (TIFF, AVI), so a pipe
// or a device is a cause.
enum class Seeks { NotNeeded, Needed };
[[noreturn]] void FailOutput(const std::string& path, const std::string& what, uint32_t result, Seeks seeks = Seeks::NotNeeded);
// A write to an output that was open failed; wantedEnd is the size the file
// would have had after it, for naming the cause. WriteError makes the error
// for a caller that has more to do before it throws.
[[noreturn]] void FailWrite(const std::string& path, const std::string& what, uint32_t result, uint64_t wantedEnd);
ToolError WriteError(const std::string& path, const std::string& what, uint32_t result, uint64_t wantedEnd);
int StatusForResult(uint32_t result, int fallback);
std::string ResultWords(uint32_t result);

// Initialises the library once; throws ToolError on failure.
void InitLibrary();

// UTF-8 text to the platform's wide characters by the library's own strict
// conversion; text that is not valid UTF-8 ends the command (kExitUsage).
std::wstring ToWide(const std::string& utf8);

// Paths. Every path of the tool is UTF-8 text (a Windows command line is
// converted to UTF-8 before it is parsed) and reaches the library and the
// file system through these, so that each path is checked and converted one
// way.
//
// The interface takes paths of at most this many characters: a narrow path
// is converted into 256 wide characters, the terminator included.
constexpr size_t kMaxPathChars = 255;
// The path for the library's wide exports. Throws ToolError (kExitUsage)
// when it is not valid UTF-8 or has more than kMaxPathChars characters.
std::wstring LibraryPath(const std::string& utf8);
// The path for std::filesystem and the C++ file streams.
std::filesystem::path FsPath(const std::string& utf8);
// A file-system path as UTF-8 text, for messages.
std::string Utf8Text(const std::filesystem::path& path);
// text for a message: bytes that are not valid UTF-8 shown as \xNN.
std::string Printable(const std::string& text);

// The geometry of a headerless frame file (MRAW, RAW, RAW16): the files
// record none of it, so the user gives it on the command line.
struct Geometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitDepth = 8;       // bits per pixel, summed over the samples
    int packing = 0;             // stored bits per sample 8, 10, 12 or 16; 0 = from bitDepth
    int depthCode = -1;          // 0..3, or -1 when --packing or the default decides
    std::string colorOrder;      // mono, bgr, rgb; empty = mono up to 16 bits, rgb above
    uint32_t justify = 1;        // stored 16-bit samples: 0 moved up to bit 15, 1 unchanged
    // Load enhancement.
    uint32_t sensorType = 0;
    uint32_t sensorBits = 0;     // 0 = the bit depth per sample
    bool noEnhance = false;
    uint32_t thresholdShift = 0;

    // Filled by Resolve.
    KIV_ImageDesc desc{};        // the loaded frame's layout: packed rows, u8 or u16 samples
    uint32_t code = 0;           // depth code
    uint32_t storedBits = 8;
    uint32_t channels = 1;
    uint32_t sampleBits = 8;     // significant bits of one sample
    uint64_t rowBytes = 0;       // stored row
    uint64_t frameBytes = 0;     // stored frame
    KIV_LoadParam loadParam{};

    // Checks the options against each other and fills the derived fields;
    // throws ToolError (kExitUsage) with the reason.
    void Resolve();
    bool WideSamples() const { return storedBits > 8; }
};

// Adds --width, --height, --bit-depth, --packing, --depth-code,
// --color-order, --justify and the load enhancement options. The sensor
// option is added by the caller, since convert shares it with the Bayer
// conversion.
void AddGeometryOptions(CLI::App* app, Geometry& g, bool required = true);

// The size of the file at path; 0 when there is none or it cannot be asked.
uint64_t FileBytes(const std::string& path);

// Throws ToolError (kExitInput) when path names no file or a directory.
void RequireInputFile(const std::string& path);

// Size facts of a frame file under a geometry.
struct FileLayout {
    uint64_t fileBytes = 0;
    uint64_t frames = 0;        // whole frames
    uint64_t trailingBytes = 0; // bytes after the last whole frame
};
// Throws ToolError (kExitInput) when the file cannot be examined.
FileLayout ExamineFile(const std::string& path, const Geometry& g);

// Formats a byte count as "12.3 MB".
std::string HumanBytes(double bytes);

}  // namespace kiv::tool
