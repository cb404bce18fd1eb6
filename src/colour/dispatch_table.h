// The dispatch table of the colour kernels: one entry point per kernel and
// bit depth, filled once by KIV_Init (scalar kernels first, then the faster
// variants the processor allows) and afterwards only read. The pipelines call
// the kernels through it and never test processor features themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kiv.h"

namespace kiv::colour {

// Edge enhancement of a colour image in place. luma is a plane of
// width x height values that the kernel fills and reads (see LumaPlane in
// pipelines.h); sharpness selects the strength.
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

// Interior pixels of one mosaic row of the bilinear demosaic, gain-table
// form (demosaic_bilinear.cpp): columns from 1 up to the returned odd column,
// which the caller finishes with the plain loop.
template <class T>
using BilinearInteriorFn = size_t (*)(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                                      const uint32_t gains[3], uint32_t channelOrder);

// Luminance black-level cut of a 12-bit colour image in place.
using BlackLevelCutFn = void (*)(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param);

constexpr uint32_t kCpuLevelSse = 4;
constexpr uint32_t kCpuLevelNone = 0x80000000u;

struct DispatchTable {
    uint32_t cpuLevel = kCpuLevelNone;  // 4 when the processor reports SSE
    SharpenFn<uint8_t> Sharpen8 = nullptr;
    SharpenFn<uint16_t> Sharpen12 = nullptr;
    SharpenFn<uint16_t> Sharpen10 = nullptr;
    WhiteBalanceFn<uint8_t> WhiteBalance8 = nullptr;
    WhiteBalanceFn<uint16_t> WhiteBalance12 = nullptr;
    WhiteBalanceFn<uint16_t> WhiteBalance10 = nullptr;
    ColorMatrixFn<uint8_t> ColorMatrix8 = nullptr;
    ColorMatrixFn<uint16_t> ColorMatrix10 = nullptr;
    ColorMatrixFn<uint16_t> ColorMatrix12 = nullptr;
    BlackLevelCutFn BlackLevelCut12 = nullptr;
    // Not kernels of their own: the vector interior of mode 0, null where
    // the plain loop serves.
    BilinearInteriorFn<uint8_t> BilinearInterior8 = nullptr;
    BilinearInteriorFn<uint16_t> BilinearInterior10 = nullptr;
    BilinearInteriorFn<uint16_t> BilinearInterior12 = nullptr;
};

// The table KIV_Init filled. Read-only once the library is initialised.
const DispatchTable& Dispatch();

// What the processor offers, as far as the kernels care.
struct ProcessorFeatures {
    bool sse = false;     // CPUID.1:EDX bit 25
    bool sse2 = false;    // CPUID.1:EDX bit 26
    bool sse41 = false;   // CPUID.1:ECX bit 19
    bool avx2 = false;    // CPUID.7:EBX bit 5, with the OS saving the YMM state
    bool avx512bw = false;    // CPUID.7:EBX bits 16 and 30, with the OS saving the ZMM state
    bool avx512vbmi = false;  // and CPUID.7:ECX bit 1
};

// The features ProbeProcessor recorded.
const ProcessorFeatures& ProbedFeatures();

// Fills table for a processor with the given features: every slot with its
// scalar kernel, then the faster variants the features allow. Tests use it
// to build the table of a lesser processor.
void InstallKernels(DispatchTable& table, const ProcessorFeatures& features);

}  // namespace kiv::colour
