// Raw frame streams on 1920x1080 frames: packing and unpacking against
// memcpy of the unpacked bytes (one thread and all threads), MRAW save and
// load against a plain write / pread loop of the same stored bytes in the
// same directory, and the load enhancement against memcpy of the frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/parallel.h"
#include "core/scratch_cache.h"
#include "kernel_tables.h"
#include "kiv.h"
#include "stream/enhance.h"
#include "stream/packing.h"
#include "support/compare.h"
#include "support/files.h"

namespace {

using kiv::bench::RegisterPair;
using kiv::bench::Side;
using kiv::bench::Threads;

// A frame is 1920 x 1080 = 2,073,600 samples. The count divides by 4, so the stored sizes worked
// out below, 5/4 and 3/2 bytes a sample, come out exact.
constexpr size_t kWidth = 1920, kHeight = 1080;
constexpr size_t kSamples = kWidth * kHeight;

// The fixed seed gives the same samples on every run, so the baseline and the subject see equal
// data even when each runs in its own process. The mask keeps the low bits: 10 bits gives 0x3FF,
// so values run from 0 to 1023.
std::vector<uint16_t> RandomSamples(unsigned bits) {
    std::vector<uint16_t> v(kSamples);
    std::mt19937 rng(42);
    for (auto& s : v) s = static_cast<uint16_t>(rng() & ((1u << bits) - 1));
    return v;
}

// memcpy of the unpacked frame, split over the threads as the row loops are.
void ParallelCopy(uint8_t* dst, const uint8_t* src, size_t bytes) {
    // bytes must be a multiple of kHeight, or the remainder would stay uncopied. A 16-bit frame
    // has 4,147,200 bytes, which is 3840 a row.
    const size_t rowBytes = bytes / kHeight;
    kiv::common::ParallelRows(0, static_cast<int64_t>(kHeight), 2 * rowBytes, [&](int64_t first, int64_t last) {
        // Rows follow each other without padding, so a thread's whole range goes in one memcpy;
        // its length is the row count last - first, with last excluded.
        std::memcpy(dst + first * rowBytes, src + first * rowBytes, static_cast<size_t>(last - first) * rowBytes);
    });
}

// Both directions are held against the same copy of the unpacked frame, so the pack and unpack
// ratios can be compared with each other.
void BM_Packing(benchmark::State& state, Side side, unsigned bits, bool unpack) {
    const std::vector<uint16_t> samples = RandomSamples(bits);
    const size_t rowBytes = kiv::stream::PackedRowBytes(kWidth, bits);
    std::vector<uint8_t> packed(rowBytes * kHeight);
    std::vector<uint16_t> unpacked(kSamples), copy(kSamples);
    // The row kernels take byte pointers and strides in bytes, hence the cast and 2 * kWidth. The
    // frame is packed once here, before any timing, so that unpacking has valid input from its
    // first call.
    const auto* src16 = reinterpret_cast<const uint8_t*>(samples.data());
    (bits == 10 ? kiv::stream::PackRows10 : kiv::stream::PackRows12)(src16, 2 * kWidth, packed.data(), rowBytes, kHeight, kWidth);
    // Throughput counts unpacked bytes for either direction, never the smaller packed size;
    // otherwise the rates would not match the baseline's.
    const size_t bytes = 2 * kSamples;
    kiv::bench::Compare(
        state, side, static_cast<double>(bytes),
        [&] {
            ParallelCopy(reinterpret_cast<uint8_t*>(copy.data()), src16, bytes);
            benchmark::DoNotOptimize(copy.data());
        },
        [&] {
            if (unpack) {
                (bits == 10 ? kiv::stream::UnpackRows10 : kiv::stream::UnpackRows12)(
                    packed.data(), rowBytes, reinterpret_cast<uint8_t*>(unpacked.data()), 2 * kWidth, kHeight, kWidth);
                benchmark::DoNotOptimize(unpacked.data());
            } else {
                (bits == 10 ? kiv::stream::PackRows10 : kiv::stream::PackRows12)(src16, 2 * kWidth, packed.data(), rowBytes,
                                                                                  kHeight, kWidth);
                benchmark::DoNotOptimize(packed.data());
            }
        });
    state.SetLabel(kiv::KernelTableTier());
}
// Initialising this constant registers the benchmarks before main runs them. The inner lambdas
// capture by value because they are called long after the loop variables are gone.
const bool packingRegistered = [] {
    for (const unsigned bits : {10u, 12u}) {
        for (const bool unpack : {false, true}) {
            const std::string name = "Packing/bits:" + std::to_string(bits) + "/unpack:" + (unpack ? "1" : "0");
            RegisterPair(name, Threads::OneAndAll, [=](benchmark::State& s, Side side) { BM_Packing(s, side, bits, unpack); });
        }
    }
    return true;
}();

// ---------------------------------------------------------------- MRAW save and load

constexpr uint32_t kFrames = 16;

void Init() {
    uint32_t r;
    // The static makes KIV_Init run on the first call only. The "|| true" discards its result, so
    // a failed start is not tried again.
    static const bool once = KIV_Init(&r) || true;
    (void)once;
}

std::string BenchPath(const char* name) { return kiv::bench::BenchFile(name).string(); }

// desc describes the unpacked frame in memory, while storedBytes is the size of one frame in the
// file. They differ at the packed depths.
struct Layout {
    KIV_ImageDesc desc;
    uint32_t depth;  // 0 = 8-bit family
    size_t storedBytes;
};

// At 10 bits four samples take 5 bytes, so a frame stores 2,592,000 bytes; at 12 bits two samples
// take 3, which makes 3,110,400. lineBytes stays at two bytes a sample for both.
Layout LayoutFor(int64_t depth) {
    switch (depth) {
        case 0: return {{kWidth, kHeight, kWidth, 8, 0}, 0, kSamples};
        case 1: return {{kWidth, kHeight, 2 * kWidth, 10, 0}, 1, kSamples * 5 / 4};
        case 2: return {{kWidth, kHeight, 2 * kWidth, 12, 0}, 2, kSamples * 3 / 2};
        default: return {{kWidth, kHeight, 2 * kWidth, 16, 0}, 3, 2 * kSamples};
    }
}

// Writes the same buffer kFrames times, replacing any earlier file. A short or failed write ends
// the loop early.
void PlainWrite(const std::string& path, const uint8_t* bytes, size_t frameBytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint32_t n = 0; n < kFrames; ++n) {
        if (::write(fd, bytes, frameBytes) != static_cast<ssize_t>(frameBytes)) break;
    }
    ::close(fd);
}

// depth: depth code (0 to 3); maxFrames: frame limit (0 or kFrames).
void BM_MrawSave(benchmark::State& state, Side side, int depth, int32_t maxFrames) {
    Init();
    const Layout l = LayoutFor(depth);
    // One buffer serves every depth: it holds 2 * kSamples bytes, and the 8-bit branch reads it as
    // bytes, needing only the first half.
    std::vector<uint16_t> frame = RandomSamples(12);
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    std::vector<uint8_t> stored(l.storedBytes, 0x5A);
    const std::string path = BenchPath("kiv-bench-save.mraw"), plain = BenchPath("kiv-bench-plain.bin");
    // Each byte becomes one wide character, which is right for ASCII paths only.
    const std::wstring wpath(path.begin(), path.end());
    // Each timed call covers opening, 16 frames and closing on both sides, so the cost of creating
    // the file weighs on both.
    kiv::bench::Compare(
        state, side, static_cast<double>(l.storedBytes) * kFrames, [&] { PlainWrite(plain, stored.data(), l.storedBytes); },
        [&] {
            uint32_t r;
            if (l.depth == 0) {
                // The save calls take no handle: the open file is state inside the library, so
                // open, saves and close must stay in this order.
                KIV_MRAWFileSaveOpenW(wpath.c_str(), &l.desc, maxFrames, &r);
                for (uint32_t n = 0; n < kFrames; ++n) KIV_MRAWFileSave(bytes, &r);
            } else {
                KIV_MRAW16FileSaveOpenW(wpath.c_str(), &l.desc, l.depth, 1, maxFrames, &r);
                for (uint32_t n = 0; n < kFrames; ++n) KIV_MRAW16FileSave(frame.data(), &r);
            }
            KIV_MRAWFileSaveClose(&r);
            // An error can already arise in Compare's untimed first call; the measuring loop then
            // makes no iterations.
            if (r != KIV_RESULT_SUCCEEDED) state.SkipWithError("save failed");
        });
    // When a process runs one side only, just one of these files exists. Removing a missing file
    // returns false and does not throw.
    std::filesystem::remove(path);
    std::filesystem::remove(plain);
}

// depth: depth code (0 to 3).
void BM_MrawLoad(benchmark::State& state, Side side, int depth) {
    Init();
    const Layout l = LayoutFor(depth);
    std::vector<uint8_t> stored(l.storedBytes * kFrames);
    std::mt19937 rng(9);
    for (auto& b : stored) b = static_cast<uint8_t>(rng());
    const std::string path = BenchPath("kiv-bench-load.mraw");
    PlainWrite(path, stored.data(), stored.size() / kFrames);
    {
        // PlainWrite has created the file, which this open relies on, having no O_CREAT. It had
        // repeated the first frame 16 times; truncating and writing the whole buffer gives each
        // frame its own content.
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (::write(fd, stored.data(), stored.size()) != static_cast<ssize_t>(stored.size())) state.SkipWithError("setup");
        ::close(fd);
    }
    const std::wstring wpath(path.begin(), path.end());
    // The library delivers unpacked rows and pread the stored bytes, so the buffers differ: at 10
    // bits 4,147,200 against 2,592,000 bytes.
    std::vector<uint8_t> out(size_t{l.desc.lineBytes} * kHeight), plainOut(l.storedBytes);
    uint32_t r;
    KIV_MRAWHandle h{};
    KIV_MRAWFileLoadOpenW(wpath.c_str(), &l.desc, &h, l.depth, &r);
    // Both sides read the same file, each through its own open made before the timing, so unlike
    // the save benchmark only the reads are measured.
    const int fd = ::open(path.c_str(), O_RDONLY);
    kiv::bench::Compare(
        state, side, static_cast<double>(l.storedBytes) * kFrames,
        [&] {
            for (uint32_t n = 0; n < kFrames; ++n) {
                // pread takes an explicit offset and leaves the file position alone, so every call
                // starts again at frame 0 without a seek.
                if (::pread(fd, plainOut.data(), l.storedBytes, static_cast<off_t>(n * l.storedBytes)) < 0) break;
            }
        },
        [&] {
            for (uint32_t n = 0; n < kFrames; ++n) KIV_MRAWFileLoad(&h, out.data(), static_cast<int32_t>(n), &r);
            if (r != KIV_RESULT_SUCCEEDED) state.SkipWithError("load failed");
        });
    ::close(fd);
    KIV_MRAWFileLoadClose(&h, &r);
    std::filesystem::remove(path);
}

const bool mrawRegistered = [] {
    for (const int depth : {0, 1, 2, 3}) {
        const std::string d = "/depth:" + std::to_string(depth);
        // With the limit at kFrames, the 16 saves of a call reach it exactly and never pass it.
        for (const int32_t maxFrames : {0, static_cast<int32_t>(kFrames)}) {
            RegisterPair("MrawSave" + d + "/maxFrames:" + std::to_string(maxFrames), Threads::OneAndAll,
                         [=](benchmark::State& s, Side side) { BM_MrawSave(s, side, depth, maxFrames); });
        }
        RegisterPair("MrawLoad" + d, Threads::OneAndAll, [=](benchmark::State& s, Side side) { BM_MrawLoad(s, side, depth); });
    }
    return true;
}();

// ---------------------------------------------------------------- enhancement

// bits: 8, 12 or 16. Pixels per second beside memcpy of the frame.
void BM_Enhance(benchmark::State& state, Side side, unsigned bits) {
    Init();
    const bool bytes = bits == 8;
    const KIV_ImageDesc d{kWidth, kHeight, static_cast<uint32_t>(bytes ? kWidth : 2 * kWidth), static_cast<uint16_t>(bits), 0};
    std::vector<uint16_t> src = RandomSamples(bits);
    std::vector<uint16_t> dst(kSamples), copy(kSamples);
    std::vector<uint8_t> src8(kSamples), dst8(kSamples);
    // The cast loses nothing at 8 bits, where samples are below 256. At the other depths src8 is
    // filled but not read.
    for (size_t i = 0; i < kSamples; ++i) src8[i] = static_cast<uint8_t>(src[i]);
    // At 8 bits the baseline copies only the first half of src, which is as many bytes as the
    // 8-bit frame has.
    const size_t frameBytes = bytes ? kSamples : 2 * kSamples;
    uint32_t r;
    // The unit is pixels, so the 8-bit and 16-bit rates compare directly although the latter moves
    // twice the bytes.
    kiv::bench::Compare(
        state, side, static_cast<double>(kSamples),
        [&] {
            ParallelCopy(reinterpret_cast<uint8_t*>(copy.data()), reinterpret_cast<const uint8_t*>(src.data()), frameBytes);
            benchmark::DoNotOptimize(copy.data());
        },
        [&] {
            if (bytes) {
                kiv::stream::EnhanceFrame8(d, src8.data(), dst8.data(), 8, 0, &r);
            } else {
                kiv::stream::EnhanceFrame16(d, src.data(), dst.data(), bits, 1, &r);
            }
            benchmark::DoNotOptimize(dst.data());
        },
        "px");
    state.SetLabel(kiv::KernelTableTier());
}
const bool enhanceRegistered = [] {
    for (const unsigned bits : {8u, 12u, 16u}) {
        RegisterPair("Enhance/bits:" + std::to_string(bits), Threads::OneAndAll,
                     [=](benchmark::State& s, Side side) { BM_Enhance(s, side, bits); });
    }
    return true;
}();

}  // namespace
