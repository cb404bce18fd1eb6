// Modes 1 and 2, one pipeline with the mode as a parameter.
//
// Mode 1: white balance of the mosaic, the three edge-directed stages, then
// the colour matrix, tone curves and edge enhancement.
//
// Mode 2: mode 1 on a copy of the white-balanced mosaic whose greens are
// smoothed, with the 12-bit black-level cut for the sensor types that use
// it before the colour matrix.
#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "colour/pipelines.h"
#include "core/export.h"
#include "core/scratch_cache.h"

namespace kiv::colour {
namespace {

inline void ApplyToneCurves(const KIV_ImageDesc& desc, uint8_t* image, const KIV_BayerParam& param, int) {
    ToneCurve8(desc, image, param);
}
inline void ApplyToneCurves(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param, int bits) {
    ToneCurve16(desc, image, param, bits);
}

}  // namespace

template <uint32_t Mode, int Bits>
uint32_t DirectedPipeline(const Conversion& conversion, const Sensor& sensor, const KIV_ImageDesc& desc, void* src,
                          void* dst, void* work, const KIV_BayerParam& param, uint32_t* result) {
    static_assert(Mode == 1 || Mode == 2);
    using T = SampleOf<Bits>;
    // A call with its own work area leaves the cache alone.
    T* area = static_cast<T*>(work);
    if constexpr (Mode == 2) {
        if (area == nullptr) {
            const auto need = static_cast<size_t>(WorkAreaBytes(conversion, desc));
            const auto entry = sizeof(T) == 1 ? core::CacheEntry::General : core::CacheEntry::Buffer16;
            area = reinterpret_cast<T*>(core::GrowCacheEntry(entry, need));
            if (area == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
        }
    }
    LumaPlane luma(desc, param, work == nullptr);
    if (!luma.ok()) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    const DepthKernels<T>& k = DepthView<Bits>();
    T* mosaic = static_cast<T*>(src);
    T* image = static_cast<T*>(dst);
    // Order argument of the stages: 1 stores B, G, R.
    const uint32_t order = param.channelOrder == 1 ? 1 : 0;
    k.whiteBalance(desc, mosaic, param, sensor.phase, sensor.whiteBalanceShift);
    if constexpr (Mode == 2) {
        k.CopyDenoise(area, mosaic, desc.width, desc.height, sensor.phase);
        k.Demosaic(image, area, desc.width, desc.height, order, sensor.phase);
        if constexpr (Bits == 12) {
            if (sensor.blackLevelCut) Dispatch().BlackLevelCut12(desc, image, param);
        }
    } else {
        k.Demosaic(image, mosaic, desc.width, desc.height, order, sensor.phase);
    }
    k.colorMatrix(desc, image, param, sensor.matrixShift);
    if (param.lutR != nullptr && param.lutG != nullptr && param.lutB != nullptr)
        ApplyToneCurves(desc, image, param, Bits);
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
