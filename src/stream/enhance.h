// The load enhancement of some sensor types: an edge-preserving 3x3
// smoothing, a sharpening by the 5-point Laplacian, and a blend with the
// loaded frame weighted by the loaded sample's level. Frames are planes of
// width x height samples; the outermost rows and columns pass unchanged.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv::stream {

// Sensor types whose loads are enhanced.
bool IsEnhancedSensor(uint32_t sensorType);

// True when the parameters ask for the enhancement.
inline bool WantsEnhancement(const KIV_LoadParam& p) { return p.noEnhance == 0 && IsEnhancedSensor(p.sensorType); }

// Checks the parameters of an enhanced load before anything is opened:
// sensorBits 1..16; for 8-bit storage thresholdShift below sensorBits; no
// justify 0 with packed storage. Result 3 otherwise.
bool CheckEnhanceParams(const KIV_LoadParam& p, uint32_t storedBits, uint32_t* result);

// The whole enhancement, its three stages fused over bands of rows (the
// samples equal those of the stages below run one after the other over
// whole planes). src: the loaded plane (EnhanceFrame16 may shift it in
// place); dst: the caller's plane. The work rows of the bands, four rows
// per thread, are the exchange entry of the scratch buffer cache; false
// with result 4 when it cannot be committed. Caller holds the global lock
// (the work rows are shared).
bool EnhanceFrame8(const KIV_ImageDesc& desc, const uint8_t* src, uint8_t* dst, uint32_t sensorBits, uint32_t thresholdShift,
                   uint32_t* result);
bool EnhanceFrame16(const KIV_ImageDesc& desc, uint16_t* src, uint16_t* dst, uint32_t sensorBits, uint32_t justify,
                    uint32_t* result);

// The three stages over whole planes, each on its own.

// Chooses the smoothing kernel by bitDepth: 8 the byte kernel, 10..16 the
// 16-bit kernel with threshold << (bitDepth - 8); colour depths 3, others 7.
void EdgeSmooth(const KIV_ImageDesc* desc, const void* src, void* dst, uint32_t threshold, uint64_t max, uint32_t* result);

void EdgeSmooth8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, int32_t threshold, uint64_t max);
void EdgeSmooth16(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, int32_t threshold, uint64_t max);
void LaplaceSharpen8(const KIV_ImageDesc& desc, uint8_t* out, const uint8_t* in, uint32_t shift);
void LaplaceSharpen16(const KIV_ImageDesc& desc, uint16_t* out, const uint16_t* in, uint32_t shift);
void LevelBlend8(const KIV_ImageDesc& desc, uint8_t* dst, const uint8_t* src, const uint8_t* sharp, uint32_t sensorBits,
                 uint32_t thresholdShift);
void LevelBlend16(const KIV_ImageDesc& desc, uint16_t* dst, const uint16_t* src, const uint16_t* sharp, uint64_t max);

}  // namespace kiv::stream
