// Still writers against a plain write of the same bytes to the same
// directory, 1920 x 1080 frames. The baseline creates, writes and closes a
// file of the same size in one write through the same platform layer, so the
// ratio shows what the writer's own work (line writes, exchange, justify,
// padding) costs on top of storing the bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kiv.h"
#include "platform/platform.h"
#include "support/compare.h"
#include "support/files.h"

namespace {

using kiv::bench::Side;

// Times five still-image saves, RAW and BMP, against writing equally many bytes. The initializer
// of registered hands the functions to RegisterPair before main runs. When a benchmark runs, its
// function builds a descriptor, a frame and a path, and passes a save lambda to the local Compare.
// That one prepares the library and the baseline buffer, then leaves the timing to
// kiv::bench::Compare, so setup stays outside the measured calls.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

std::wstring BenchPath(const char* name) { return kiv::bench::BenchFile(name).wstring(); }

void Init() {
    // A function-local static runs its initializer once, so later benchmarks in the process skip
    // the library call.
    static const bool once = [] {
        uint32_t result = 0;
        KIV_Init(&result);
        return true;
    }();
    (void)once;
}

std::vector<uint8_t> Pattern(size_t bytes) {
    std::vector<uint8_t> v(bytes);
    uint32_t x = 12345;
    for (auto& b : v) {
        // Unsigned arithmetic wraps modulo 2^32. The byte comes from bits 16 to 23 because the low
        // bits of such a generator repeat quickly; the first x is 3554416254, which gives 220.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

// Creates, writes and closes a file of bytes in one write.
void PlainWrite(const std::wstring& path, const std::vector<uint8_t>& bytes) {
    kiv::os::File* f = kiv::os::CreateForWrite(path.c_str(), false);
    // The null test comes first, so Write never gets a null file. A short write aborts too, since
    // it would make the baseline look too fast.
    if (f == nullptr || kiv::os::Write(f, bytes.data(), bytes.size()) != bytes.size()) std::abort();
    kiv::os::Close(f);
}

template <class Save>
void Compare(benchmark::State& state, Side side, size_t fileBytes, Save&& save) {
    Init();
    // fileBytes is the size of the whole output file, headers included, so both sides store
    // equally many bytes.
    const std::vector<uint8_t> same = Pattern(fileBytes);
    const std::wstring basePath = BenchPath("baseline.bin");
    kiv::bench::Compare(
        state, side, static_cast<double>(fileBytes), [&] { PlainWrite(basePath, same); },
        [&] {
            uint32_t result = 0;
            if (!save(&result)) state.SkipWithError("save failed");
        });
}

void BM_RawSave8(benchmark::State& state, Side side) {
    const KIV_ImageDesc d{kWidth, kHeight, kWidth, 8, KIV_COLOR_MONO};
    // The size_t operand makes the product size_t: 2,073,600 bytes.
    const auto frame = Pattern(size_t{kWidth} * kHeight);
    const std::wstring path = BenchPath("frame8.raw");
    Compare(state, side, frame.size(), [&](uint32_t* r) { return KIV_RAWFileSaveW(path.c_str(), &d, frame.data(), r); });
}

void BM_RawSave24Exchange(benchmark::State& state, Side side) {
    const KIV_ImageDesc d{kWidth, kHeight, 3 * kWidth, 24, KIV_COLOR_BGR};
    const auto frame = Pattern(size_t{3} * kWidth * kHeight);
    const std::wstring path = BenchPath("frame24.raw");
    Compare(state, side, frame.size(), [&](uint32_t* r) { return KIV_RAWFileSaveW(path.c_str(), &d, frame.data(), r); });
}

void BM_Raw16SaveJustify0(benchmark::State& state, Side side) {
    const KIV_ImageDesc d{kWidth, kHeight, 2 * kWidth, 12, KIV_COLOR_MONO};
    std::vector<uint16_t> frame(size_t{kWidth} * kHeight);
    // Multiplication binds before the mask, so values stay within 12 bits: i = 600 gives 4200 &
    // 4095 = 104.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 7 & 0x0FFF);
    const std::wstring path = BenchPath("frame12.raw16");
    Compare(state, side, frame.size() * 2, [&](uint32_t* r) { return KIV_RAW16FileSaveW(path.c_str(), &d, frame.data(), 0, r); });
}

void BM_BmpSave8(benchmark::State& state, Side side) {
    const KIV_ImageDesc d{kWidth, kHeight, kWidth, 8, KIV_COLOR_MONO};
    const auto frame = Pattern(size_t{kWidth} * kHeight);
    const std::wstring path = BenchPath("frame8.bmp");
    // 1078 is the 14-byte file header, the 40-byte info header and 256 palette entries of 4 bytes.
    // Lines of 1920 bytes need no padding.
    Compare(state, side, frame.size() + 1078, [&](uint32_t* r) { return KIV_BMPFileSaveW(path.c_str(), &d, frame.data(), r); });
}

void BM_BmpSave24Exchange(benchmark::State& state, Side side) {
    // BMP stores pixels as B, G, R, so RGB input makes the writer swap two bytes per pixel.
    const KIV_ImageDesc d{kWidth, kHeight, 3 * kWidth, 24, KIV_COLOR_RGB};
    const auto frame = Pattern(size_t{3} * kWidth * kHeight);
    const std::wstring path = BenchPath("frame24.bmp");
    // A 24-bit BMP has no palette, leaving 14 + 40 bytes of headers; 5760-byte lines are already
    // multiples of 4.
    Compare(state, side, frame.size() + 54, [&](uint32_t* r) { return KIV_BMPFileSaveW(path.c_str(), &d, frame.data(), r); });
}

const bool registered = [] {
    using kiv::bench::RegisterPair;
    using kiv::bench::Threads;
    RegisterPair("RawSave8", Threads::All, BM_RawSave8);
    RegisterPair("RawSave24Exchange", Threads::All, BM_RawSave24Exchange);
    RegisterPair("Raw16SaveJustify0", Threads::All, BM_Raw16SaveJustify0);
    RegisterPair("BmpSave8", Threads::All, BM_BmpSave8);
    RegisterPair("BmpSave24Exchange", Threads::All, BM_BmpSave24Exchange);
    return true;
}();

}  // namespace
