// Modes 1 and 2, one pipeline with the mode as a parameter.
//
// Mode 1: white balance of the mosaic, the three edge-directed stages, then
// the colour matrix, tone curves and edge enhancement.
//
// Mode 2: mode 1 on a copy of the white-balanced mosaic whose greens are
// smoothed, with the 12-bit black-level cut for the sensor types that use
// it before the colour matrix.
#include "colour/directed_pipeline.h"
#include "colour/directed_sensors.h"
#include "colour/pipelines.h"
#include "core/export.h"
#include "core/scratch_cache.h"

namespace kiv::colour {
namespace {

template <uint32_t Mode, class T>
uint32_t DirectedConvert(const DirectedDepth<T>& k, const KIV_ImageDesc& desc, void* src, void* dst, void* work,
                         const KIV_BayerParam& param, uint32_t* result) {
    static_assert(Mode == 1 || Mode == 2);
    if (!CheckConversionSize(desc, kMinSideMode12, result)) return 0;
    // Mode 2 takes its cached work area before the sensor type is looked
    // up, so a rejected call may still grow it. A call with its own work
    // area leaves the cache alone.
    T* area = static_cast<T*>(work);
    if constexpr (Mode == 2) {
        if (area == nullptr) {
            const auto need = static_cast<size_t>(WorkAreaBytes(desc, Mode));
            const auto entry = sizeof(T) == 1 ? core::CacheEntry::General : core::CacheEntry::Buffer16;
            area = reinterpret_cast<T*>(core::GrowCacheEntry(entry, need));
            if (area == nullptr) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
        }
    }
    const auto sensor = FindDirectedSensor(Mode, k.bits, param.sensorType);
    if (!sensor) return core::Fail(result, KIV_RESULT_UNSUPPORTED_SENSOR);
    LumaPlane luma(desc, param, work == nullptr);
    if (!luma.ok()) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    T* mosaic = static_cast<T*>(src);
    T* image = static_cast<T*>(dst);
    const DispatchTable& table = Dispatch();
    (table.*k.whiteBalance)(desc, mosaic, param, sensor->phase, sensor->whiteBalanceShift);
    if constexpr (Mode == 2) {
        k.copyDenoise(area, mosaic, desc.width, desc.height, sensor->phase);
        k.demosaic(image, area, desc.width, desc.height, StageOrder(param), sensor->phase);
        if constexpr (sizeof(T) == 2) {
            if (sensor->blackLevelCut) table.BlackLevelCut12(desc, image, param);
        }
    } else {
        k.demosaic(image, mosaic, desc.width, desc.height, StageOrder(param), sensor->phase);
    }
    FinishDirected(k, desc, image, param, sensor->matrixShift, luma.data());
    return core::Succeed(result);
}

}  // namespace

uint32_t Mode1Convert8(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                       uint32_t* result) {
    return DirectedConvert<1>(kDirected8, desc, src, dst, work, param, result);
}
uint32_t Mode1Convert10(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    return DirectedConvert<1>(kDirected10, desc, src, dst, work, param, result);
}
uint32_t Mode1Convert12(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    return DirectedConvert<1>(kDirected12, desc, src, dst, work, param, result);
}
uint32_t Mode2Convert8(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                       uint32_t* result) {
    return DirectedConvert<2>(kDirected8, desc, src, dst, work, param, result);
}
uint32_t Mode2Convert10(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    return DirectedConvert<2>(kDirected10, desc, src, dst, work, param, result);
}
uint32_t Mode2Convert12(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    return DirectedConvert<2>(kDirected12, desc, src, dst, work, param, result);
}

}  // namespace kiv::colour
