// The dispatch table of the colour kernels: one entry point per kernel and
// bit depth, filled once by KIV_Init (the scalar kernels first, then the
// faster variants the processor allows) and afterwards only read. The
// pipelines call the kernels through it and never test processor features
// themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "colour/conversions.h"
#include "colour/demosaic_bilinear.h"
#include "colour/demosaic_directed.h"
#include "colour/green_denoise.h"
#include "colour/kernels.h"
#include "common/kernel_slots.h"
#include "kiv.h"
#include "platform/processor_features.h"

namespace kiv::colour {

// Edge enhancement of a colour image in place. luma is a plane of
// width x height values that the kernel fills and reads (the pipelines take
// it from the slot buffers of their bands); sharpness selects the strength.
template <class T>
using SharpenFn = void (*)(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, int16_t* luma);

// White balance of a mosaic in place: min(max, (sample x gain) >> shift) with
// the gain of each site's filter colour. phase 0..3 (RGGB, BGGR, GRBG, GBRG);
// any other phase leaves the mosaic unchanged.
template <class T>
using WhiteBalanceFn = void (*)(const KIV_ImageDesc& desc, T* mosaic, const KIV_BayerParam& param, uint32_t phase,
                                uint32_t shift);

// 3x3 colour matrix of a colour image in place, divided by 2^shift.
template <class T>
using ColorMatrixFn = void (*)(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, uint32_t shift);

// Luminance black-level cut of a 12-bit colour image in place.
using BlackLevelCutFn = void (*)(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param);

// Rows [y0, y1) of the three edge-directed stages of modes 1 and 2
// (DirectedBandScalar), with working memory window. A vector entry may
// decline (directed_fast.h): false, nothing written.
template <class T>
using DirectedBandFn = bool (*)(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order,
                                uint32_t phase, int64_t y0, int64_t y1, void* window);

// Rows [y0, y1) of the mode-2 work area, copied with the greens smoothed
// (DenoiseBandScalar). A vector entry may decline, as above.
template <class T>
using DenoiseBandFn = bool (*)(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0,
                               int64_t y1);

constexpr uint32_t kCpuLevelSse = 4;
constexpr uint32_t kCpuLevelNone = 0x80000000u;

// The slots after cpuLevel, in table order: the shared kernels of the
// pipelines first, then the interiors of mode 0 and the bands of the stages
// and the smoothing of modes 1 and 2.
#define KIV_DISPATCH_SLOTS(X)                                                                        \
    X(Sharpen8, SharpenFn<uint8_t>, (SharpenScalar<8, uint8_t>), 8)                                  \
    X(Sharpen12, SharpenFn<uint16_t>, (SharpenScalar<12, uint16_t>), 12)                             \
    X(Sharpen10, SharpenFn<uint16_t>, (SharpenScalar<10, uint16_t>), 10)                             \
    X(WhiteBalance8, WhiteBalanceFn<uint8_t>, (WhiteBalanceScalar<8, uint8_t>), 8)                   \
    X(WhiteBalance12, WhiteBalanceFn<uint16_t>, (WhiteBalanceScalar<12, uint16_t>), 12)              \
    X(WhiteBalance10, WhiteBalanceFn<uint16_t>, (WhiteBalanceScalar<10, uint16_t>), 10)              \
    X(ColorMatrix8, ColorMatrixFn<uint8_t>, (ColorMatrixScalar<8, uint8_t>), 8)                      \
    X(ColorMatrix10, ColorMatrixFn<uint16_t>, (ColorMatrixScalar<10, uint16_t>), 10)                 \
    X(ColorMatrix12, ColorMatrixFn<uint16_t>, (ColorMatrixScalar<12, uint16_t>), 12)                 \
    X(BlackLevelCut12, BlackLevelCutFn, BlackLevelCut12Scalar, 12)                                   \
    X(BilinearInterior8, BilinearInteriorFn<uint8_t>, (BilinearInteriorScalar<8, uint8_t>), 8)       \
    X(BilinearInterior10, BilinearInteriorFn<uint16_t>, (BilinearInteriorScalar<10, uint16_t>), 10)  \
    X(BilinearInterior12, BilinearInteriorFn<uint16_t>, (BilinearInteriorScalar<12, uint16_t>), 12)  \
    X(DirectedBand8, DirectedBandFn<uint8_t>, (DirectedBandScalar<8, uint8_t>), 8)                   \
    X(DirectedBand10, DirectedBandFn<uint16_t>, (DirectedBandScalar<10, uint16_t>), 10)              \
    X(DirectedBand12, DirectedBandFn<uint16_t>, (DirectedBandScalar<12, uint16_t>), 12)              \
    X(DenoiseBand8, DenoiseBandFn<uint8_t>, (DenoiseBandScalar<8, uint8_t>), 8)                      \
    X(DenoiseBand10, DenoiseBandFn<uint16_t>, (DenoiseBandScalar<10, uint16_t>), 10)                 \
    X(DenoiseBand12, DenoiseBandFn<uint16_t>, (DenoiseBandScalar<12, uint16_t>), 12)

struct DispatchTable {
    // 4 when the features the table was filled from include SSE, otherwise
    // 0x80000000; the white balance of every depth is a vector routine only
    // at level 4.
    uint32_t cpuLevel = kCpuLevelNone;
    KIV_DISPATCH_SLOTS(KIV_SLOT_MEMBER)
};
KIV_ASSERT_SLOTS(DispatchTable, Sharpen8, KIV_DISPATCH_SLOTS);

// The table in use: the scalar kernels until KIV_Init fills it, afterwards
// only read.
const DispatchTable& Dispatch();

// The sample type of a bit depth: u8 at 8 bits, u16 above.
template <int Bits>
using SampleOf = std::conditional_t<Bits == 8, uint8_t, uint16_t>;

// The kernels of one bit depth as plain function pointers: the view that the
// pipelines of that depth call, built from the table whenever it is filled
// (one view per depth of KIV_COLOUR_DEPTHS). The band entries of the
// edge-directed stages and the smoothing may decline; DirectedRows and
// DenoiseRows then run the plain kernels of the slot.
template <class T>
struct DepthKernels {
    WhiteBalanceFn<T> whiteBalance;
    ColorMatrixFn<T> colorMatrix;
    SharpenFn<T> sharpen;
    BilinearInteriorFn<T> bilinearInterior;
    DirectedBandFn<T> directedBand;
    DenoiseBandFn<T> denoiseBand;
    DirectedBandFn<T> directedBandPlain;
    DenoiseBandFn<T> denoiseBandPlain;

    void DirectedRows(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                      int64_t y0, int64_t y1, void* window) const {
        if (!directedBand(dst, src, width, height, order, phase, y0, y1, window))
            directedBandPlain(dst, src, width, height, order, phase, y0, y1, window);
    }
    void DenoiseRows(T* work, const T* src, uint32_t width, uint32_t height, uint32_t phase, int64_t y0,
                     int64_t y1) const {
        if (!denoiseBand(work, src, width, height, phase, y0, y1))
            denoiseBandPlain(work, src, width, height, phase, y0, y1);
    }
};

// The view of depth Bits over the table in use.
template <int Bits>
const DepthKernels<SampleOf<Bits>>& DepthView();

// FillDispatchTable: cpuLevel from the features, every slot with its
// scalar kernel, then the faster variants the features allow.
void FillDispatchTable(os::ProcessorFeatures features);

}  // namespace kiv::colour
