// The row kernels of the load enhancement and their table: the
// edge-preserving smoothing, the Laplacian sharpening and the level blend,
// each on one row, for byte and u16 samples. The plain kernels are the
// reference; the AVX2 ones give the same samples for every input. The frame
// steps (enhance.cpp) call them through the table that KIV_Init fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernel_slots.h"
#include "platform/processor_features.h"

namespace kiv::stream {

// Smoothing of the inner samples 1 .. w-2 of one row from the rows up, mid
// and down (each w samples): a sample above max is kept, any other becomes
// the weighted mean of itself and its eight neighbours, a neighbour weighing
// in full when it differs by less than half, by half when by less than
// threshold. out[0] and out[w-1] are not written.
template <class Sample>
using EdgeSmoothRowFn = void (*)(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                                 int32_t threshold, int32_t half, uint64_t max);

// Sharpening of the inner samples 1 .. w-2: the sample plus its 5-point
// Laplacian >> shift (arithmetic; shift below 32), clamped to 0 .. levels-1.
template <class Sample>
using LaplaceSharpenRowFn = void (*)(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                                     uint32_t shift, int32_t levels);

// The level blend of count byte samples: with floor, the loaded sample o
// weighs k / bc for k = o (b - a) + a c, c = 255, bc = b c, and the result
// is (s (bc - k) + o k) / bc; without, (s (255 - o) + o o) / 255. b is at
// least a and at most 2^16 when floor is set.
using LevelBlendRow8Fn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count, bool floor,
                                  uint64_t a, uint64_t b);

// The level blend of count u16 samples: ((max - w) s + w o) / max with
// w = min(o, max), for max at least 1.
using LevelBlendRow16Fn = void (*)(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count,
                                   uint64_t max);

template <class Sample>
void EdgeSmoothRowScalar(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                         int32_t threshold, int32_t half, uint64_t max);
template <class Sample>
void LaplaceSharpenRowScalar(Sample* out, const Sample* up, const Sample* mid, const Sample* down, size_t w,
                             uint32_t shift, int32_t levels);
void LevelBlendRow8Scalar(uint8_t* dst, const uint8_t* src, const uint8_t* sharp, size_t count, bool floor, uint64_t a,
                          uint64_t b);
void LevelBlendRow16Scalar(uint16_t* dst, const uint16_t* src, const uint16_t* sharp, size_t count, uint64_t max);

// The vector smoothing's quotients floor(deviation / total), for
// deviations of at most 8160 either way and totals of 8 .. 32, sixteen at a
// time (count a multiple of 16): there so that a test can hold them to
// integer division on every such input. Only where KIV_X86_64 is set, and
// only on a processor with AVX2.
void SmoothQuotientsAvx2(const int16_t* deviation, const int16_t* total, int16_t* quotient, size_t count);

// The enhancement table.
#define KIV_ENHANCE_SLOTS(X)                                                                     \
    X(EdgeSmoothRow8, EdgeSmoothRowFn<uint8_t>, EdgeSmoothRowScalar<uint8_t>, 8)                 \
    X(EdgeSmoothRow16, EdgeSmoothRowFn<uint16_t>, EdgeSmoothRowScalar<uint16_t>, 16)             \
    X(LaplaceSharpenRow8, LaplaceSharpenRowFn<uint8_t>, LaplaceSharpenRowScalar<uint8_t>, 8)     \
    X(LaplaceSharpenRow16, LaplaceSharpenRowFn<uint16_t>, LaplaceSharpenRowScalar<uint16_t>, 16) \
    X(LevelBlendRow8, LevelBlendRow8Fn, LevelBlendRow8Scalar, 8)                                 \
    X(LevelBlendRow16, LevelBlendRow16Fn, LevelBlendRow16Scalar, 16)

struct EnhanceKernels {
    KIV_ENHANCE_SLOTS(KIV_SLOT_MEMBER)
};
KIV_ASSERT_SLOTS(EnhanceKernels, EdgeSmoothRow8, KIV_ENHANCE_SLOTS);

// The table in use: the scalar kernels until KIV_Init fills it, afterwards
// only read.
const EnhanceKernels& EnhanceTable();

// The scalar kernels first, then each tier the features allow.
void FillEnhanceTable(os::ProcessorFeatures features);

}  // namespace kiv::stream
