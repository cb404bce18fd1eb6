// Mode 0: bilinear interpolation through the gain tables or the caller's
// curves, then the colour matrix and, if enabled, edge enhancement, band by
// band in one loop over the frame.
#include <algorithm>
#include <cstring>
#include <optional>

#include "colour/demosaic_bilinear.h"
#include "colour/dispatch_table.h"
#include "colour/pipelines.h"
#include "common/parallel.h"
#include "core/export.h"

namespace kiv::colour {

template <int Bits>
uint32_t Mode0Pipeline(const Conversion&, const Sensor& sensor, const KIV_ImageDesc& desc, void* src, void* dst,
                       void* work, const KIV_BayerParam& param, uint32_t* result) {
    using T = SampleOf<Bits>;
    // The caller's curves replace the gain tables only when all three are
    // given. The gain tables are evaluated in place of being built, so no
    // table memory is needed.
    ToneMap<T> map;
    if (param.lutR != nullptr && param.lutG != nullptr && param.lutB != nullptr) {
        map.tables[0] = static_cast<const T*>(param.lutR);
        map.tables[1] = static_cast<const T*>(param.lutG);
        map.tables[2] = static_cast<const T*>(param.lutB);
    } else {
        map.gains[0] = param.gainR;
        map.gains[1] = param.gainG;
        map.gains[2] = param.gainB;
    }
    const DepthKernels<T>& k = DepthView<Bits>();
    const uint32_t w = desc.width, h = desc.height;
    const int64_t frameRows = h;
    const bool sharpen = param.sharpness != 1;
    // The edge enhancement reads the finished rows around each pixel: a band
    // that sharpens finishes one row more on each side, in the slot's memory.
    const int64_t halo = sharpen ? 1 : 0;
    const size_t slots = common::ParallelSlots();
    const size_t memoryPerRow = sharpen ? w * (3 * sizeof(T) + sizeof(int16_t)) : 0;
    const int64_t bandRows = common::BandRows(frameRows, slots, 2, memoryPerRow);
    const int64_t bands = (frameRows + bandRows - 1) / bandRows;
    const auto bytesOf = [](size_t n) { return (n + 63) / 64 * 64; };
    const size_t finishedRows = static_cast<size_t>(bandRows + 2 * halo);
    const size_t pixelBytes = sharpen ? bytesOf(finishedRows * 3 * w * sizeof(T)) : 0;
    const size_t lumaBytes = sharpen ? bytesOf(finishedRows * w * sizeof(int16_t)) : 0;
    // Working memory only where the bands sharpen.
    std::optional<common::SlotBuffers> buffers;
    if (sharpen) {
        buffers.emplace(pixelBytes + lumaBytes, work == nullptr);
        if (!buffers->ok()) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    }

    const T* mosaic = static_cast<const T*>(src);
    T* image = static_cast<T*>(dst);
    const auto samples = static_cast<ptrdiff_t>(w);
    // One loop over bands: the interpolation, the colour matrix and the edge
    // enhancement of a band while its rows are in cache.
    const size_t bandCost = static_cast<size_t>(bandRows) * w * 4 * sizeof(T);
    common::ParallelSlotRows(0, bands, bandCost, 1, [&](int64_t first, int64_t last, size_t slot) {
        uint8_t* mem = sharpen ? buffers->at(slot) : nullptr;
        auto* const lumaMem = reinterpret_cast<int16_t*>(mem + pixelBytes);
        for (int64_t band = first; band < last; ++band) {
            const int64_t y0 = band * bandRows, y1 = std::min(frameRows, y0 + bandRows);
            const int64_t f0 = std::max<int64_t>(0, y0 - halo), f1 = std::min(frameRows, y1 + halo);
            T* rows = sharpen ? reinterpret_cast<T*>(mem) - f0 * 3 * samples : image;
            DemosaicBilinearRows<Bits, T>(mosaic, rows, w, h, sensor.phase, map, param.channelOrder,
                                          k.bilinearInterior, f0, f1);
            KIV_ImageDesc part = desc;
            part.height = static_cast<uint32_t>(f1 - f0);
            T* out = rows + f0 * 3 * samples;
            k.colorMatrix(part, out, param, sensor.matrixShift);
            if (sharpen) {
                // The rows inside the finished ones: the band's own, but for
                // the frame's first and last row, which stay as they are.
                k.sharpen(part, out, param, lumaMem);
                std::memcpy(image + y0 * 3 * samples, rows + y0 * 3 * samples,
                            static_cast<size_t>(y1 - y0) * 3 * w * sizeof(T));
            }
        }
    });
    return core::Succeed(result);
}

#define KIV_MODE0_INSTANCE(B, T)                                                                                  \
    template uint32_t Mode0Pipeline<B>(const Conversion&, const Sensor&, const KIV_ImageDesc&, void*, void*, void*, \
                                       const KIV_BayerParam&, uint32_t*);
KIV_COLOUR_DEPTHS(KIV_MODE0_INSTANCE)
#undef KIV_MODE0_INSTANCE

}  // namespace kiv::colour
