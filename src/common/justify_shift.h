// The justify shift of 16-bit samples, shared by every writer and loader
// that stores or loads u16 words: with justify 0 a sample is moved up so
// that its top significant bit is bit 15, and moved back down on loading.
// Each kernel has a plain scalar form and, where the processor has SSE2
// (every x86-64 processor), a vector form that gives the same bytes. The
// justify table holds the forms KIV_Init chose; the callers use the
// unsuffixed names, which call through it.
//
// Lines are byte addresses, loaded and stored through memcpy or whole
// vectors: neither pointer needs any alignment (a caller's odd pitch leaves
// u16 samples at odd addresses), and src may equal dst.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kernel_slots.h"
#include "common/vector_target.h"
#include "platform/processor_features.h"

namespace kiv::common {

// The shift that justifies samples of bitsPerSample significant bits in
// u16 words: 16 - bitsPerSample, 0 for 16 bits or more.
constexpr unsigned JustifyShift(uint32_t bitsPerSample) { return bitsPerSample >= 16 ? 0u : 16u - bitsPerSample; }

// Stores count u16 samples of src shifted left by shift into dst, in 16-bit
// arithmetic: bits above the declared depth are pushed out and lost.
void JustifyLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);

// Stores count u16 samples of src shifted right by shift into dst.
void UnjustifyLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);

#if KIV_X86_64
void JustifyLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);
void UnjustifyLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);
#endif

using JustifyLineFn = void (*)(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);

// The justify table: the shift up and the shift down.
#define KIV_JUSTIFY_SLOTS(X)                                        \
    X(JustifyLine16, JustifyLineFn, JustifyLine16Scalar, 16)        \
    X(UnjustifyLine16, JustifyLineFn, UnjustifyLine16Scalar, 16)

struct JustifyKernels {
    KIV_JUSTIFY_SLOTS(KIV_SLOT_MEMBER)
};
KIV_ASSERT_SLOTS(JustifyKernels, JustifyLine16, KIV_JUSTIFY_SLOTS);

// The table in use: the scalar kernels until KIV_Init fills it, afterwards
// only read.
const JustifyKernels& JustifyTable();

// The scalar kernels first, then each tier the features allow.
void FillJustifyTable(os::ProcessorFeatures features);

inline void JustifyLine16(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    JustifyTable().JustifyLine16(src, dst, count, shift);
}

inline void UnjustifyLine16(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    JustifyTable().UnjustifyLine16(src, dst, count, shift);
}

}  // namespace kiv::common
