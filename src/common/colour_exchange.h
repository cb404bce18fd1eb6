// The colour exchange shared by every frame writer and loader: the first and
// third sample of each three-sample pixel trade places (B,G,R <-> R,G,B),
// for 8-bit and 16-bit samples, copying from one line to another or in
// place. The plain scalar form is the reference; on x86 the SSE2 and SSSE3
// forms give the same bytes. The exchange table holds the form of each
// sample size that KIV_Init chose for the processor; ExchangeLine calls it.
//
// Lines are byte addresses: samples are loaded and stored through memcpy or
// whole vectors, so neither pointer needs any alignment, and u16 lines at
// odd addresses (odd caller pitches) are fine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernel_slots.h"
#include "common/unaligned_samples.h"
#include "common/vector_target.h"
#include "platform/processor_features.h"

namespace kiv::common {

// Writes width pixels of three samples from src to dst with the first and
// third sample of each pixel exchanged. src and dst are either the same
// line or do not overlap; only the 3 x width samples are touched.
template <class Sample>
void ExchangeLineScalar(const uint8_t* src, uint8_t* dst, size_t width) {
    constexpr size_t kPixel = 3 * sizeof(Sample);
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* s = src + x * kPixel;
        uint8_t* d = dst + x * kPixel;
        const Sample first = LoadSample<Sample>(s);
        const Sample second = LoadSample<Sample>(s + sizeof(Sample));
        const Sample third = LoadSample<Sample>(s + 2 * sizeof(Sample));
        StoreSample<Sample>(d, third);
        StoreSample<Sample>(d + sizeof(Sample), second);
        StoreSample<Sample>(d + 2 * sizeof(Sample), first);
    }
}

#if KIV_X86_64
template <class Sample>
void ExchangeLineSse2(const uint8_t* src, uint8_t* dst, size_t width);
template <class Sample>
void ExchangeLineSsse3(const uint8_t* src, uint8_t* dst, size_t width);
#endif

using ExchangeLineFn = void (*)(const uint8_t* src, uint8_t* dst, size_t width);

// The exchange table: one slot per sample size.
#define KIV_EXCHANGE_SLOTS(X)                                        \
    X(ExchangeLine8, ExchangeLineFn, ExchangeLineScalar<uint8_t>, 8) \
    X(ExchangeLine16, ExchangeLineFn, ExchangeLineScalar<uint16_t>, 16)

struct ExchangeKernels {
    KIV_EXCHANGE_SLOTS(KIV_SLOT_MEMBER)
};
KIV_ASSERT_SLOTS(ExchangeKernels, ExchangeLine8, KIV_EXCHANGE_SLOTS);

// The table in use: the scalar kernels until KIV_Init fills it, afterwards
// only read.
const ExchangeKernels& ExchangeTable();

// The scalar kernels first, then each tier the features allow.
void FillExchangeTable(os::ProcessorFeatures features);

// Sample is uint8_t or uint16_t.
template <class Sample>
inline void ExchangeLine(const uint8_t* src, uint8_t* dst, size_t width) {
    if constexpr (sizeof(Sample) == 1) {
        ExchangeTable().ExchangeLine8(src, dst, width);
    } else {
        ExchangeTable().ExchangeLine16(src, dst, width);
    }
}

template <class Sample>
inline void ExchangeLineInPlace(uint8_t* line, size_t width) {
    ExchangeLine<Sample>(line, line, width);
}

}  // namespace kiv::common
