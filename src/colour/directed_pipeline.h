// What the mode-1 and mode-2 pipelines share: the kernels of one bit depth
// and the steps after the interpolation stages (colour matrix, tone curves,
// edge enhancement).
#pragma once

#include <cstdint>

#include "colour/demosaic_directed.h"
#include "colour/dispatch_table.h"
#include "colour/green_denoise.h"
#include "colour/kernels.h"
#include "kiv.h"

namespace kiv::colour {

template <class T>
struct DirectedDepth {
    int bits;
    WhiteBalanceFn<T> DispatchTable::*whiteBalance;
    ColorMatrixFn<T> DispatchTable::*colorMatrix;
    SharpenFn<T> DispatchTable::*sharpen;
    void (*demosaic)(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*copyDenoise)(T*, const T*, uint32_t, uint32_t, uint32_t);
};

inline const DirectedDepth<uint8_t> kDirected8 = {
    8, &DispatchTable::WhiteBalance8, &DispatchTable::ColorMatrix8, &DispatchTable::Sharpen8,
    DemosaicDirected8, CopyDenoise8,
};
inline const DirectedDepth<uint16_t> kDirected10 = {
    10, &DispatchTable::WhiteBalance10, &DispatchTable::ColorMatrix10, &DispatchTable::Sharpen10,
    DemosaicDirected10, CopyDenoise10,
};
inline const DirectedDepth<uint16_t> kDirected12 = {
    12, &DispatchTable::WhiteBalance12, &DispatchTable::ColorMatrix12, &DispatchTable::Sharpen12,
    DemosaicDirected12, CopyDenoise12,
};

// Order argument of the stages: 1 stores B, G, R.
inline uint32_t StageOrder(const KIV_BayerParam& param) { return param.channelOrder == 1 ? 1 : 0; }

inline void ApplyToneCurves(const KIV_ImageDesc& desc, uint8_t* image, const KIV_BayerParam& param, int) {
    ToneCurve8(desc, image, param);
}
inline void ApplyToneCurves(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param, int bits) {
    ToneCurve16(desc, image, param, bits);
}

// Colour matrix, the caller's tone curves when all three are given, and
// edge enhancement unless sharpness is 1.
template <class T>
void FinishDirected(const DirectedDepth<T>& k, const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param,
                    uint32_t matrixShift, int16_t* luma) {
    const DispatchTable& table = Dispatch();
    (table.*k.colorMatrix)(desc, image, param, matrixShift);
    if (param.lutR != nullptr && param.lutG != nullptr && param.lutB != nullptr)
        ApplyToneCurves(desc, image, param, k.bits);
    if (param.sharpness != 1) (table.*k.sharpen)(desc, image, param, luma);
}

}  // namespace kiv::colour
