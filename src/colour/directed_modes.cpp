// Modes 1 and 2, one pipeline with the mode as a parameter.
//
// Mode 1: white balance of the mosaic, the three edge-directed stages, then
// the colour matrix, tone curves and edge enhancement.
//
// Mode 2: mode 1 on a copy of the white-balanced mosaic whose greens are
// smoothed, with the 12-bit black-level cut for the sensor types that use
// it before the colour matrix. The copy is made band by band in working
// memory of the parallel layer, and also stored in the caller's work area
// when there is one; without one, no frame-sized area is needed.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "colour/demosaic_directed.h"
#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "colour/pipelines.h"
#include "common/parallel.h"
#include "core/export.h"

namespace kiv::colour {
namespace {

inline void ApplyToneCurves(const KIV_ImageDesc& desc, uint8_t* image, const KIV_BayerParam& param, int) {
    ToneCurve8(desc, image, param);
}
inline void ApplyToneCurves(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param, int bits) {
    ToneCurve16(desc, image, param, bits);
}

// True when the white balance leaves every sample of an 8-bit mosaic as it
// is: each gain is 2^shift and the product stays within 32 bits.
template <int Bits>
bool BalanceChangesNothing(const KIV_BayerParam& param, uint32_t phase, uint32_t shift) {
    if constexpr (Bits != 8) {
        return false;  // deeper samples above the depth would still be clamped
    } else {
        uint32_t gains[2][2];
        const uint32_t s = shift & 31;
        if (!WhiteBalanceGains(param, phase, gains)) return true;  // the slot leaves such a mosaic alone
        if (s > 24) return false;
        for (const auto& row : gains)
            for (uint32_t g : row)
                if (g != 1u << s) return false;
        return true;
    }
}

// How many bands of bandRows rows (bands in all) read mosaic row r, each
// reading context rows on either side of its own.
int64_t Readers(int64_t r, int64_t bandRows, int64_t bands, int64_t context) {
    const auto floorDiv = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
    const int64_t lo = std::max<int64_t>(0, floorDiv(r - context, bandRows));
    const int64_t hi = std::min<int64_t>(bands - 1, floorDiv(r + context, bandRows));
    return hi - lo + 1;
}

}  // namespace

// The frame runs as one loop over bands of rows, each band through every
// stage while its rows are in cache: the band's mosaic rows and the rows of
// context around them are copied to the slot's memory and white-balanced
// there, smoothed in mode 2, interpolated into the band's pixel rows, and
// those go through the black-level cut, the colour matrix and the tone
// curves. Bands start on even rows, so a band's copy keeps the filter phase.
//
// The mosaic is left white-balanced, as each stage's rule has it: a row is
// written back by the last band to read it (a counter per row), so no band
// reads a row that another has already balanced. Edge enhancement, whose
// rule reads the finished rows around each pixel, runs after the loop.
template <uint32_t Mode, int Bits>
uint32_t DirectedPipeline(const Conversion&, const Sensor& sensor, const KIV_ImageDesc& desc, void* src, void* dst,
                          void* work, const KIV_BayerParam& param, uint32_t* result) {
    static_assert(Mode == 1 || Mode == 2);
    using T = SampleOf<Bits>;
    const uint32_t w = desc.width, h = desc.height;
    const int64_t frameRows = h;
    // Mosaic rows a band reads on each side: those of the stages, and in
    // mode 2 one more for the smoothing (two, to keep bands even).
    constexpr int64_t kContext = kDirectedContextRows + (Mode == 2 ? 2 : 0);
    const bool cached = work == nullptr;
    LumaPlane luma(desc, param, cached);
    if (!luma.ok()) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);

    const int64_t bandRows = common::BandRows(frameRows, common::ParallelSlots(), 2);
    const int64_t bands = (frameRows + bandRows - 1) / bandRows;
    const auto rowBytes = [&](int64_t rows) { return (static_cast<size_t>(rows) * w * sizeof(T) + 63) / 64 * 64; };
    const size_t mosaicBytes = rowBytes(bandRows + 2 * kContext);
    const size_t smoothBytes = Mode == 2 ? rowBytes(bandRows + 2 * kDirectedContextRows) : 0;
    const size_t windowBytes = DirectedWindowBytes(w, bandRows, sizeof(T));
    common::SlotBuffers buffers(mosaicBytes + smoothBytes + windowBytes, cached);
    // Where the balance changes nothing, the stages read the mosaic itself.
    const bool balance = !BalanceChangesNothing<Bits>(param, sensor.phase, sensor.whiteBalanceShift);
    std::unique_ptr<std::atomic<uint8_t>[]> readers;
    if (balance) readers.reset(new (std::nothrow) std::atomic<uint8_t>[h]());
    if (!buffers.ok() || (balance && !readers)) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);

    const DepthKernels<T>& k = DepthView<Bits>();
    T* mosaic = static_cast<T*>(src);
    T* area = static_cast<T*>(work);
    T* image = static_cast<T*>(dst);
    // Order argument of the stages: 1 stores B, G, R.
    const uint32_t order = param.channelOrder == 1 ? 1 : 0;
    const bool curves = param.lutR != nullptr && param.lutG != nullptr && param.lutB != nullptr;
    const bool cut = Bits == 12 && Mode == 2 && sensor.blackLevelCut;
    const size_t rowSamples = w;
    // A band reads its mosaic rows with their context, writes its pixel rows
    // and passes through the slot's memory.
    const size_t bandCost = static_cast<size_t>(bandRows) * w * (4 * sizeof(T) + 27);
    common::ParallelSlotRows(0, bands, bandCost, 1, [&](int64_t first, int64_t last, size_t slot) {
        uint8_t* mem = buffers.at(slot);
        for (int64_t band = first; band < last; ++band) {
            const int64_t y0 = band * bandRows, y1 = std::min(frameRows, y0 + bandRows);
            const int64_t a = std::max<int64_t>(0, y0 - kContext), e = std::min(frameRows, y1 + kContext);
            // The copies address their rows by frame row (row a is their first).
            const T* balanced = mosaic;
            if (balance) {
                T* copy = reinterpret_cast<T*>(mem) - a * static_cast<ptrdiff_t>(rowSamples);
                std::memcpy(copy + a * rowSamples, mosaic + a * rowSamples, static_cast<size_t>(e - a) * w * sizeof(T));
                KIV_ImageDesc part = desc;
                part.height = static_cast<uint32_t>(e - a);
                k.whiteBalance(part, copy + a * rowSamples, param, sensor.phase, sensor.whiteBalanceShift);
                for (int64_t r = a; r < e; ++r) {
                    const auto need = Readers(r, bandRows, bands, kContext);
                    if (readers[r].fetch_add(1, std::memory_order_acq_rel) + 1 == need)
                        std::memcpy(mosaic + r * rowSamples, copy + r * rowSamples, w * sizeof(T));
                }
                balanced = copy;
            }
            const T* stages = balanced;
            if constexpr (Mode == 2) {
                const int64_t s0 = std::max<int64_t>(0, y0 - kDirectedContextRows);
                const int64_t s1 = std::min(frameRows, y1 + kDirectedContextRows);
                T* smooth = reinterpret_cast<T*>(mem + mosaicBytes) - s0 * static_cast<ptrdiff_t>(rowSamples);
                k.DenoiseRows(smooth, balanced, w, h, sensor.phase, s0, s1);
                stages = smooth;
                // A caller's work area ends holding the smoothed copy.
                if (area != nullptr)
                    std::memcpy(area + y0 * rowSamples, smooth + y0 * rowSamples, static_cast<size_t>(y1 - y0) * w * sizeof(T));
            }
            k.DirectedRows(image, stages, w, h, order, sensor.phase, y0, y1, mem + mosaicBytes + smoothBytes);
            KIV_ImageDesc rows = desc;
            rows.height = static_cast<uint32_t>(y1 - y0);
            T* out = image + static_cast<size_t>(y0) * 3 * w;
            if constexpr (Bits == 12) {
                if (cut) Dispatch().BlackLevelCut12(rows, out, param);
            }
            k.colorMatrix(rows, out, param, sensor.matrixShift);
            if (curves) ApplyToneCurves(rows, out, param, Bits);
        }
    });
    if (param.sharpness != 1) k.sharpen(desc, image, param, luma.data());
    return core::Succeed(result);
}

#define KIV_DIRECTED_INSTANCE(B, T)                                                                             \
    template uint32_t DirectedPipeline<1, B>(const Conversion&, const Sensor&, const KIV_ImageDesc&, void*, void*, \
                                             void*, const KIV_BayerParam&, uint32_t*);                          \
    template uint32_t DirectedPipeline<2, B>(const Conversion&, const Sensor&, const KIV_ImageDesc&, void*, void*, \
                                             void*, const KIV_BayerParam&, uint32_t*);
KIV_COLOUR_DEPTHS(KIV_DIRECTED_INSTANCE)
#undef KIV_DIRECTED_INSTANCE

}  // namespace kiv::colour
