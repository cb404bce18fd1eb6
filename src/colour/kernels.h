// The colour kernels behind the dispatch table, each scalar kernel beside its
// faster twins. Pipelines call them through Dispatch(); the twins are named
// here for the table to install.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/vector_target.h"
#include "kiv.h"

namespace kiv::colour {

// Largest sample value of a bit depth.
constexpr uint32_t MaxSample(int bits) { return (1u << bits) - 1; }

// The shift of the edge enhancement's luma difference for a sharpness:
// 2 at sharpness 2, 1 at 3, 0 otherwise.
constexpr int SharpenShift(uint32_t sharpness) { return sharpness == 2 ? 2 : sharpness == 3 ? 1 : 0; }

// True when no entry of the colour matrix is above 0: the matrix is then
// switched off and leaves the image as it is.
inline bool MatrixIsOff(const int32_t m[9]) {
    for (int i = 0; i < 9; ++i) {
        if (m[i] > 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------- scalar kernels

template <int Bits, class T>
void SharpenScalar(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, int16_t* luma);

template <int Bits, class T>
void WhiteBalanceScalar(const KIV_ImageDesc& desc, T* mosaic, const KIV_BayerParam& param, uint32_t phase,
                        uint32_t shift);

template <int Bits, class T>
void ColorMatrixScalar(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, uint32_t shift);

void BlackLevelCut12Scalar(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param);

// The white-balance gains of the even-x and odd-x sites of even rows [0] and
// odd rows [1] for phase 0..3; false for any other phase. The scalar kernel
// and its twins share it.
bool WhiteBalanceGains(const KIV_BayerParam& p, uint32_t phase, uint32_t gains[2][2]);

// ---------------------------------------------------------------- x86 variants
// Equal to the scalar kernel of the same depth for every input. Call only
// where the processor has the named extension.
#if KIV_X86_64

template <int Bits>
void WhiteBalanceSse2(const KIV_ImageDesc& desc, uint16_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                      uint32_t shift);
template <int Bits>
void WhiteBalanceAvx2(const KIV_ImageDesc& desc, uint16_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                      uint32_t shift);

// The 8-bit white balance on 16-bit lanes where its gains and shift allow an
// exact 16-bit form (white_balance8_x86.cpp), the scalar kernel otherwise.
void WhiteBalance8Sse2(const KIV_ImageDesc& desc, uint8_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                       uint32_t shift);
void WhiteBalance8Avx2(const KIV_ImageDesc& desc, uint8_t* mosaic, const KIV_BayerParam& param, uint32_t phase,
                       uint32_t shift);

template <int Bits, class T>
void BilinearInteriorAvx2(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                          const uint32_t gains[3], uint32_t channelOrder);

template <int Bits, class T>
void ColorMatrixAvx2(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, uint32_t shift);

template <int Bits, class T>
void SharpenAvx2(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, int16_t* luma);
#endif

// ---------------------------------------------------------------- tone curves
// Apply lutR, lutG, lutB of param to a colour image in place, by
// channelOrder. The caller guarantees three non-null curves of 2^bitDepth
// entries (u8 for ToneCurve8, u16 for ToneCurve16). ToneCurve16 takes the
// image's bit depth so that a sample outside it (which no conversion
// produces) is clamped to the last entry instead of reading past the curve.
void ToneCurve8(const KIV_ImageDesc& desc, uint8_t* image, const KIV_BayerParam& param);
void ToneCurve16(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param, int bits);

}  // namespace kiv::colour
