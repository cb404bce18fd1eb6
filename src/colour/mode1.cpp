// Mode 1: white balance of the mosaic, the three edge-directed stages, then
// the colour matrix, tone curves and edge enhancement.
#include "colour/directed_pipeline.h"
#include "colour/directed_sensors.h"
#include "colour/pipelines.h"

namespace kiv::colour {
namespace {

// Runs a directed conversion in which src is also working storage: the white balance is applied to
// the mosaic itself, the demosaic stages read that and fill dst, and FinishDirected completes dst
// in place. The DirectedDepth argument brings the bit depth and the kernels, so one template
// serves all three entry points. The failure returns come before the first write to either image.
template <class T>
uint32_t Mode1Convert(const DirectedDepth<T>& k, const KIV_ImageDesc& desc, void* src, void* dst, void* work,
                      const KIV_BayerParam& param, uint32_t* result) {
    if (!CheckConversionSize(desc, kMinSideMode12, result)) return 0;
    // The sensor entry is looked up by k.bits, so phase and shifts belong to the same depth as the
    // kernels.
    const auto sensor = FindDirectedSensor(1, k.bits, param.sensorType);
    if (!sensor) {
        *result = KIV_RESULT_UNSUPPORTED_SENSOR;
        return 0;
    }
    LumaPlane luma(desc, param, work == nullptr);
    if (!luma.ok()) {
        *result = KIV_RESULT_OUT_OF_MEMORY;
        return 0;
    }
    // Not const, as the white balance overwrites it: converting the same buffer again would apply
    // the gains twice.
    T* mosaic = static_cast<T*>(src);
    T* image = static_cast<T*>(dst);
    (Dispatch().*k.whiteBalance)(desc, mosaic, param, sensor->phase, sensor->whiteBalanceShift);
    k.demosaic(image, mosaic, desc.width, desc.height, StageOrder(param), sensor->phase);
    FinishDirected(k, desc, image, param, sensor->matrixShift, luma.data());
    *result = KIV_RESULT_SUCCEEDED;
    return 1;
}

}  // namespace

uint32_t Mode1Convert8(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                       uint32_t* result) {
    return Mode1Convert(kDirected8, desc, src, dst, work, param, result);
}
uint32_t Mode1Convert10(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    return Mode1Convert(kDirected10, desc, src, dst, work, param, result);
}
uint32_t Mode1Convert12(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    return Mode1Convert(kDirected12, desc, src, dst, work, param, result);
}

}  // namespace kiv::colour
