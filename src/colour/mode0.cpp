// Mode 0: bilinear interpolation through the gain tables or the caller's
// curves, then the colour matrix and, if enabled, edge enhancement.
#include "colour/demosaic_bilinear.h"
#include "colour/dispatch_table.h"
#include "colour/pipelines.h"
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
    LumaPlane luma(desc, param, work == nullptr);
    if (!luma.ok()) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    const DepthKernels<T>& k = DepthView<Bits>();
    T* image = static_cast<T*>(dst);
    DemosaicBilinear<Bits, T>(static_cast<const T*>(src), image, desc.width, desc.height, sensor.phase, map,
                              param.channelOrder, k.bilinearInterior);
    k.colorMatrix(desc, image, param, sensor.matrixShift);
    if (param.sharpness != 1) k.sharpen(desc, image, param, luma.data());
    return core::Succeed(result);
}

#define KIV_MODE0_INSTANCE(B, T)                                                                                  \
    template uint32_t Mode0Pipeline<B>(const Conversion&, const Sensor&, const KIV_ImageDesc&, void*, void*, void*, \
                                       const KIV_BayerParam&, uint32_t*);
KIV_COLOUR_DEPTHS(KIV_MODE0_INSTANCE)
#undef KIV_MODE0_INSTANCE

}  // namespace kiv::colour
