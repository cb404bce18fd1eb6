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
// those go through the black-level cut, the colour matrix, the tone curves
// and the edge enhancement. Bands start on even rows, so a band's copy
// keeps the filter phase. The edge enhancement reads the finished rows
// around each pixel, so a band that sharpens finishes one row more on each
// side, in the slot's memory, and stores its own rows from there.
//
// The mosaic is left white-balanced, as each stage's rule has it: a row is
// written back by the last band to read it (a counter per row), so no band
// reads a row that another has already balanced.
template <uint32_t Mode, int Bits>
uint32_t DirectedPipeline(const Conversion&, const Sensor& sensor, const KIV_ImageDesc& desc, void* src, void* dst,
                          void* work, const KIV_BayerParam& param, uint32_t* result) {
    static_assert(Mode == 1 || Mode == 2);
    using T = SampleOf<Bits>;
    const uint32_t w = desc.width, h = desc.height;
    const int64_t frameRows = h;
    const bool sharpen = param.sharpness != 1;
    // Finished rows a band adds on each side for the edge enhancement.
    const int64_t halo = sharpen ? 1 : 0;
    // Mosaic rows a band reads on each side: those of the stages for its
    // finished rows, and in mode 2 one more for the smoothing, rounded up to
    // keep the copies on even rows.
    const int64_t context = (kDirectedContextRows + halo + (Mode == 2 ? 1 : 0) + 1) / 2 * 2;
    const bool cached = work == nullptr;

    // The working memory of a band row: the balanced and the smoothed copy,
    // and the finished pixels with their luma where the band sharpens.
    const size_t memoryPerRow =
        w * (sizeof(T) * (1 + (Mode == 2 ? 1 : 0) + (sharpen ? 3 : 0)) + (sharpen ? sizeof(int16_t) : 0));
    const size_t slots = common::ParallelSlots();
    const int64_t bandRows = common::BandRows(frameRows, slots, 2, memoryPerRow);
    const int64_t bands = (frameRows + bandRows - 1) / bandRows;
    const auto bytesOf = [](size_t n) { return (n + 63) / 64 * 64; };
    const size_t finishedRows = static_cast<size_t>(bandRows + 2 * halo);
    const size_t mosaicBytes = bytesOf(static_cast<size_t>(bandRows + 2 * context) * w * sizeof(T));
    const size_t smoothBytes =
        Mode == 2 ? bytesOf(static_cast<size_t>(finishedRows + 2 * kDirectedContextRows) * w * sizeof(T)) : 0;
    const size_t pixelBytes = sharpen ? bytesOf(finishedRows * 3 * w * sizeof(T)) : 0;
    const size_t lumaBytes = sharpen ? bytesOf(finishedRows * w * sizeof(int16_t)) : 0;
    const size_t windowBytes = DirectedWindowBytes(w, static_cast<int64_t>(finishedRows), sizeof(T));
    common::SlotBuffers buffers(mosaicBytes + smoothBytes + pixelBytes + lumaBytes + windowBytes, cached);
    // Where the balance changes nothing, the stages read the mosaic itself.
    // With one slot the bands run one after another on this thread: each
    // balances in place the rows it reads that no band before it has
    // balanced, and the stages read the mosaic itself too.
    const bool balance = !BalanceChangesNothing<Bits>(param, sensor.phase, sensor.whiteBalanceShift);
    const bool oneSlot = buffers.slots() == 1;
    const bool inPlace = balance && oneSlot;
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
    const auto samples = static_cast<ptrdiff_t>(w);  // per mosaic row; pixel rows hold three times as many
    // A band reads its mosaic rows with their context, writes its pixel rows
    // and passes through the slot's memory.
    const size_t bandCost = static_cast<size_t>(bandRows) * w * (4 * sizeof(T) + 27);
    common::ParallelSlotRows(0, bands, bandCost, 1, [&](int64_t first, int64_t last, size_t slot) {
        uint8_t* mem = buffers.at(slot);
        uint8_t* const smoothMem = mem + mosaicBytes;
        uint8_t* const pixelMem = smoothMem + smoothBytes;
        auto* const lumaMem = reinterpret_cast<int16_t*>(pixelMem + pixelBytes);
        void* const window = pixelMem + pixelBytes + lumaBytes;
        for (int64_t band = first; band < last; ++band) {
            const int64_t y0 = band * bandRows, y1 = std::min(frameRows, y0 + bandRows);
            const int64_t f0 = std::max<int64_t>(0, y0 - halo), f1 = std::min(frameRows, y1 + halo);
            const int64_t a = std::max<int64_t>(0, y0 - context), e = std::min(frameRows, y1 + context);
            // The copies address their rows by frame row (row a is their first).
            const T* balanced = mosaic;
            if (inPlace) {
                // Runs of rows not yet balanced; every band's rows and context
                // start and end on even rows, so every run keeps the phase.
                for (int64_t r = a; r < e;) {
                    if (readers[r].load(std::memory_order_relaxed) != 0) {
                        ++r;
                        continue;
                    }
                    int64_t end = r;
                    while (end < e && readers[end].load(std::memory_order_relaxed) == 0)
                        readers[end++].store(1, std::memory_order_relaxed);
                    KIV_ImageDesc part = desc;
                    part.height = static_cast<uint32_t>(end - r);
                    k.whiteBalance(part, mosaic + r * samples, param, sensor.phase, sensor.whiteBalanceShift);
                    r = end;
                }
            } else if (balance) {
                T* copy = reinterpret_cast<T*>(mem) - a * samples;
                std::memcpy(copy + a * samples, mosaic + a * samples, static_cast<size_t>(e - a) * w * sizeof(T));
                KIV_ImageDesc part = desc;
                part.height = static_cast<uint32_t>(e - a);
                k.whiteBalance(part, copy + a * samples, param, sensor.phase, sensor.whiteBalanceShift);
                for (int64_t r = a; r < e; ++r) {
                    const auto need = Readers(r, bandRows, bands, context);
                    if (readers[r].fetch_add(1, std::memory_order_acq_rel) + 1 == need)
                        std::memcpy(mosaic + r * samples, copy + r * samples, w * sizeof(T));
                }
                balanced = copy;
            }
            const T* stages = balanced;
            if constexpr (Mode == 2) {
                const int64_t s0 = std::max<int64_t>(0, f0 - kDirectedContextRows);
                const int64_t s1 = std::min(frameRows, f1 + kDirectedContextRows);
                // A caller's work area ends holding the smoothed copy. With
                // one slot the bands smooth straight into it (a row of two
                // bands' reach gets the same values twice); otherwise each
                // band smooths into its slot's memory and stores its own rows.
                const bool direct = oneSlot && area != nullptr;
                T* smooth = direct ? area : reinterpret_cast<T*>(smoothMem) - s0 * samples;
                k.DenoiseRows(smooth, balanced, w, h, sensor.phase, s0, s1);
                stages = smooth;
                if (area != nullptr && !direct)
                    std::memcpy(area + y0 * samples, smooth + y0 * samples,
                                static_cast<size_t>(y1 - y0) * w * sizeof(T));
            }
            // The finished rows: the band's own in the image, or with the
            // halo in the slot's memory.
            T* rows = sharpen ? reinterpret_cast<T*>(pixelMem) - f0 * 3 * samples : image;
            k.DirectedRows(rows, stages, w, h, order, sensor.phase, f0, f1, window);
            KIV_ImageDesc part = desc;
            part.height = static_cast<uint32_t>(f1 - f0);
            T* out = rows + f0 * 3 * samples;
            if constexpr (Bits == 12) {
                if (cut) Dispatch().BlackLevelCut12(part, out, param);
            }
            k.colorMatrix(part, out, param, sensor.matrixShift);
            if (curves) ApplyToneCurves(part, out, param, Bits);
            if (sharpen) {
                // Sharpens the rows inside the finished ones: the band's own,
                // but for the frame's first and last row, which stay as they are.
                k.sharpen(part, out, param, lumaMem);
                std::memcpy(image + y0 * 3 * samples, rows + y0 * 3 * samples,
                            static_cast<size_t>(y1 - y0) * 3 * w * sizeof(T));
            }
        }
    });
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
