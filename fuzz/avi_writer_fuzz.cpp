// The AVI writer: random descriptors, rates and compression options through
// a random sequence of opens, saves at random stream positions (ahead,
// behind, far out of range), BMP saves that rewrite the shared bitmap
// header between frames, and closes; frames end at a guard page. After the
// last close the file is walked chunk by chunk: a well-formed RIFF AVI whose
// stream header and format describe the frames, with one frame chunk per
// stream position, each the bottom-up padded DIB of its frame (or empty for
// a position no save reached).
#include <cstring>
#include <optional>

#include "support/avi_reader.h"
#include "support/fuzz_common.h"

using namespace kiv::fuzz;

namespace {

constexpr uint32_t Fcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The caller's AVICOMPRESSOPTIONS, in the layout of the Windows record.
struct CompressOptions {
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwKeyFrameEvery;
    uint32_t dwQuality;
    uint32_t dwBytesPerSecond;
    uint32_t dwFlags;
    void* lpFormat;
    uint32_t cbFormat;
    void* lpParms;
    uint32_t cbParms;
    uint32_t dwInterleaveEvery;
};

// The DIB frame of a caller frame: lines bottom-up, each the first
// min(lineBytes, padded) bytes of the caller's line (pixels as B, G, R)
// and zeros up to the padded length.
std::vector<uint8_t> Dib(const KIV_ImageDesc& d, const uint8_t* frame) {
    const size_t pixelBytes = d.bitDepth / 8;
    const size_t padded = (pixelBytes * d.width + 3) / 4 * 4;
    const size_t copy = std::min<size_t>(d.lineBytes, padded);
    std::vector<uint8_t> dib(padded * d.height, 0);
    for (uint32_t i = 0; i < d.height; ++i) {
        const uint8_t* src = frame + size_t{d.height - 1 - i} * d.lineBytes;
        uint8_t* dst = dib.data() + i * padded;
        std::memcpy(dst, src, copy);
        if (d.bitDepth == 24 && d.colorOrder == KIV_COLOR_RGB)
            for (size_t x = 0; x < d.width; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
    }
    return dib;
}

struct Opened {
    KIV_ImageDesc desc;
    uint32_t rate;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    DrawnFrame frame(in, 40);
    const KIV_ImageDesc& desc = frame.desc();
    const bool frameFits = frame.fits();
    const std::string path = ScratchFile("out.avi");
    const std::wstring wpath = Wide(path);
    const std::wstring bmpPath = Wide(ScratchFile("between.bmp"));

    bool open = false;
    std::optional<Opened> file;                       // the file last opened
    std::vector<std::optional<std::vector<uint8_t>>> positions;  // its frames by stream position
    uint32_t r = 0;
    const int steps = in.ConsumeIntegralInRange<int>(1, 10);
    for (int k = 0; k < steps; ++k) {
        r = 0;
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: {
                static const uint32_t kHandlers[] = {0, Fcc('D', 'I', 'B', ' '), Fcc('d', 'i', 'b', ' '), Fcc('X', 'V', 'I', 'D')};
                CompressOptions options{};
                options.fccType = Fcc('v', 'i', 'd', 's');
                options.fccHandler = in.ConsumeBool() ? in.PickValueInArray(kHandlers) : in.ConsumeIntegral<uint32_t>();
                const bool withOptions = in.ConsumeBool();
                const uint32_t rate = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(1, 1000) : in.ConsumeIntegral<uint32_t>();
                const int ok = KIV_AVIFileSaveOpenW(wpath.c_str(), &desc, rate, withOptions ? &options : nullptr, &r);
                Expect(r != 0 && (ok == 1) == (r == KIV_RESULT_SUCCEEDED));
                if (open) Expect(ok == 0);  // the open writer is kept
                if (ok == 1) {
                    open = true;
                    file = Opened{desc, rate};
                    positions.clear();
                } else if (r == KIV_RESULT_FILE_ERROR || r == KIV_RESULT_OUT_OF_MEMORY) {
                    file.reset();  // refused after the file was made (a compressor not offered)
                }
                break;
            }
            case 1: {
                if (!frameFits) break;  // a save reads height x lineBytes bytes
                const uint32_t next = static_cast<uint32_t>(positions.size());
                uint32_t index;
                switch (in.ConsumeIntegralInRange<int>(0, 5)) {
                    case 0: index = next > 0 ? in.ConsumeIntegralInRange<uint32_t>(0, next - 1) : next; break;  // passed
                    case 1: index = in.ConsumeIntegralInRange<uint32_t>(0x80000000u, 0xFFFFFFFFu); break;
                    default: index = next + in.ConsumeIntegralInRange<uint32_t>(0, 4); break;
                }
                uint32_t written = 0xDEADBEEF;
                const int ok = KIV_AVIFileSave(index, frame.bytes(), &written, &r);
                Expect(r != 0 && (ok == 1) == (r == KIV_RESULT_SUCCEEDED));
                if (!open) {
                    Expect(ok == 0 && r == KIV_RESULT_NOT_OPEN);
                    break;
                }
                if (index < next || index >= 0x80000000u) Expect(ok == 0);  // a position passed or out of range
                if (ok != 1) break;  // a failed save leaves the file as it was
                const std::vector<uint8_t> dib = Dib(file->desc, frame.bytes());
                Expect(written == dib.size());
                positions.resize(index + 1);
                positions[index] = dib;
                break;
            }
            case 2: {
                // The BMP writer sets the shared bitmap header for its own file.
                if (frameFits) KIV_BMPFileSaveW(bmpPath.c_str(), &desc, frame.bytes(), &r);
                break;
            }
            default:
                KIV_AVIFileSaveClose();
                open = false;
                break;
        }
    }
    KIV_AVIFileSaveClose();
    ExpectLockFree();
    if (!file) return 0;

    std::FILE* f = std::fopen(path.c_str(), "rb");
    Expect(f != nullptr);
    std::vector<uint8_t> bytesOnDisk;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytesOnDisk.insert(bytesOnDisk.end(), chunk, chunk + n);
    std::fclose(f);
    AviContents avi;
    std::string error;
    if (!ReadAvi(bytesOnDisk, &avi, &error)) {
        std::fprintf(stderr, "AVI file not well formed: %s\n", error.c_str());
        __builtin_trap();
    }
    const KIV_ImageDesc& d = file->desc;
    const uint32_t padded = (d.bitDepth / 8 * d.width + 3) / 4 * 4;
    Expect(avi.rate == file->rate && avi.scale == 1 && avi.suggestedBuffer == padded * d.height);
    // One RIFF part: the main header counts every position too.
    Expect(avi.length == positions.size() && avi.totalFrames == positions.size() && avi.frames.size() == positions.size());
    // BITMAPINFOHEADER: size, width, height, planes, bit count, image size,
    // colours used; 8-bit frames carry the 256 greys.
    const std::vector<uint8_t>& fmt = avi.format;
    auto u32 = [&](size_t at) { return uint32_t{fmt[at]} | uint32_t{fmt[at + 1]} << 8 | uint32_t{fmt[at + 2]} << 16 | uint32_t{fmt[at + 3]} << 24; };
    const uint32_t colours = d.bitDepth == 8 ? 256 : 0;
    Expect(fmt.size() == 40 + 4 * colours && u32(0) == 40 && u32(4) == d.width && u32(8) == d.height);
    Expect((fmt[12] | fmt[13] << 8) == 1 && (fmt[14] | fmt[15] << 8) == d.bitDepth && u32(16) == 0);
    Expect(u32(20) == padded * d.height && u32(32) == colours);
    for (uint32_t i = 0; i < colours; ++i) Expect(u32(40 + 4 * i) == (i | i << 8 | i << 16));
    for (size_t p = 0; p < positions.size(); ++p) Expect(positions[p] ? avi.frames[p] == *positions[p] : avi.frames[p].empty());
    return 0;
}
