// The Tavrix2 header reader, fed series of numbered files built from the
// fuzzer's bytes: each file is a valid header with patched words and bytes,
// an optional bitmap area, a random length, or the raw bytes themselves.
// A header that reads is then used for a defect revision and a conversion
// of a frame of at most 64 Kpixel.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "support/fuzz_common.h"
#include "support/guarded_buffer.h"
#include "support/tavrix2_builder.h"

using namespace kiv::fuzz;

namespace {

// Builds one file in a fixed order: header fields through the builder, then patched words, then
// single bytes, then a cut in length. Later steps override earlier ones, so a patch can spoil a
// field that was valid before.
std::vector<uint8_t> DrawFile(FuzzedDataProvider& in) {
    // About one file in eight skips the builder and is raw input.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 9000));
    kiv::test::Tavrix2File file;
    file.Geometry(in.ConsumeIntegralInRange<uint16_t>(0, 96), in.ConsumeIntegralInRange<uint16_t>(0, 64));
    file.Heads(in.ConsumeIntegralInRange<uint32_t>(0, 4), in.ConsumeIntegralInRange<uint16_t>(0, 4),
               in.ConsumeIntegralInRange<uint16_t>(0, 2), in.ConsumeIntegralInRange<uint16_t>(0, 4),
               in.ConsumeIntegralInRange<uint16_t>(0, 2));
    if (in.ConsumeBool()) file.LastFileIndex(in.ConsumeIntegralInRange<uint32_t>(0, 12));
    if (in.ConsumeBool()) file.SeriesFlag(in.ConsumeIntegralInRange<uint32_t>(0, 2));
    if (in.ConsumeBool()) {
        kiv::test::MapPixels pixels;
        const int n = in.ConsumeIntegralInRange<int>(0, 40);
        // Positions may repeat, and they may lie outside the drawn geometry, which is at most 96 x
        // 64.
        for (int k = 0; k < n; ++k)
            pixels.emplace_back(in.ConsumeIntegralInRange<uint32_t>(0, 511), in.ConsumeIntegralInRange<uint32_t>(0, 511));
        file.Defects(1, pixels);
        if (in.ConsumeBool()) file.Defects(2, pixels);
    }
    if (in.ConsumeBool()) {
        std::vector<uint32_t> markers;
        const int n = in.ConsumeIntegralInRange<int>(0, 100);
        for (int k = 0; k < n; ++k) markers.push_back(in.ConsumeIntegral<uint32_t>());
        file.Markers(markers);
    }
    if (in.ConsumeBool()) file.StartValue(in.ConsumeIntegral<uint32_t>());
    // Header words at random 4-byte-aligned places of the header area, and
    // bytes anywhere in the first 72 KiB.
    const int words = in.ConsumeIntegralInRange<int>(0, 8);
    // The last offset is 1536 + 4 * 639 = 4092, so patched words stay below 4096.
    for (int k = 0; k < words; ++k) file.U32(1536 + 4 * in.ConsumeIntegralInRange<uint32_t>(0, 639), in.ConsumeIntegral<uint32_t>());
    const int bytes = in.ConsumeIntegralInRange<int>(0, 8);
    std::vector<std::pair<uint32_t, uint8_t>> pokes;
    for (int k = 0; k < bytes; ++k) pokes.emplace_back(in.ConsumeIntegralInRange<uint32_t>(0, 73727), in.ConsumeIntegral<uint8_t>());
    // The pokes are drawn before the file is built but applied after it, because only now is its
    // length known; those past the end are dropped.
    std::vector<uint8_t> out = file.Bytes(in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint64_t>(0, 73728));
    for (auto [at, v] : pokes)
        if (at < out.size()) out[at] = v;
    // One file in six is cut to a random length, possibly to nothing. It never grows here.
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) out.resize(in.ConsumeIntegralInRange<size_t>(0, out.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureInit();
    FuzzedDataProvider in(data, size);
    static const char* kExt[] = {".dat", ".DAT", "", ".x.dat"};
    const std::string dir = ScratchFile("series");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const char* ext = in.PickValueInArray(kExt);
    const int files = in.ConsumeIntegralInRange<int>(1, 5);
    std::vector<uint32_t> numbers;
    for (int k = 0; k < files; ++k) {
        const uint32_t number = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 12) : in.ConsumeIntegralInRange<uint32_t>(0, 9999);
        const std::vector<uint8_t> bytes = DrawFile(in);
        WriteBytes(kiv::test::Tavrix2Name(dir, number, ext), bytes.data(), bytes.size());
        numbers.push_back(number);
    }
    const std::string path = kiv::test::Tavrix2Name(dir, numbers[in.ConsumeIntegralInRange<size_t>(0, numbers.size() - 1)], ext);
    static KIV_Tavrix2Header header;
    std::memset(&header, 0xA5, sizeof header);
    KIV_Tavrix2Info info{};
    info.header = &header;
    uint32_t r = 0;
    const int ok = in.ConsumeBool() ? KIV_Tavrix2FileGetHeaderW(Wide(path).c_str(), &info, &r)
                                    : KIV_Tavrix2FileGetHeaderA(path.c_str(), &info, &r);
    if (ok != 1) return 0;
    if (header.defectCount > 1024 || header.markerCount > 100 || header.fileCount > 256) __builtin_trap();
    // A header may name a head of up to 4 Mpixel; the frame revised and
    // converted keeps the head's width and at most kMaxPixels, so that an
    // input costs milliseconds. The rows below add no paths.
    constexpr size_t kMaxPixels = size_t{1} << 16;
    if (info.desc.width == 0 || info.desc.height == 0 || info.desc.width > kMaxPixels) return 0;
    info.desc.height = static_cast<uint32_t>(std::min<size_t>(info.desc.height, kMaxPixels / info.desc.width));
    const size_t pixels = size_t{info.desc.width} * info.desc.height;
    GuardedBuffer frame(pixels), dst(pixels * 3);
    std::memset(frame.data(), 0x40, pixels);
    KIV_Fil_TRX2_PixelDefRevision(frame.data(), in.ConsumeIntegralInRange<uint32_t>(0, 1), &info);
    KIV_BayerParam p{};
    p.mode = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    p.sensorType = 12;
    p.colorMatrix[0] = p.colorMatrix[4] = p.colorMatrix[8] = 1024;
    KIV_Fil_TRX2_BayerConvert(frame.data(), dst.data(), 0, &info, &p, &r);
    ExpectLockFree();
    return 0;
}
