// The justify shift of 16-bit samples, shared by every writer and loader
// that stores or loads u16 words: with justify 0 a sample is moved up so
// that its top significant bit is bit 15, and moved back down on loading.
// Each kernel has a plain scalar form and, where the processor has SSE2
// (every x86-64 processor), a vector form that gives the same bytes; the
// callers use the unsuffixed names.
//
// Lines are byte addresses, loaded and stored through memcpy or whole
// vectors: neither pointer needs any alignment (a caller's odd pitch leaves
// u16 samples at odd addresses), and src may equal dst.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#define KIV_JUSTIFY_SSE2 1
#endif

namespace kiv::common {

// The shift that justifies samples of bitsPerSample significant bits in
// u16 words: 16 - bitsPerSample, 0 for 16 bits or more.
constexpr unsigned JustifyShift(uint32_t bitsPerSample) { return bitsPerSample >= 16 ? 0u : 16u - bitsPerSample; }

// Stores count u16 samples of src shifted left by shift into dst, in 16-bit
// arithmetic: bits above the declared depth are pushed out and lost.
void JustifyLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);

// Stores count u16 samples of src shifted right by shift into dst.
void UnjustifyLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);

#if KIV_JUSTIFY_SSE2
void JustifyLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);
void UnjustifyLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);
#endif

inline void JustifyLine16(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
#if KIV_JUSTIFY_SSE2
    JustifyLine16Sse2(src, dst, count, shift);
#else
    JustifyLine16Scalar(src, dst, count, shift);
#endif
}

inline void UnjustifyLine16(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
#if KIV_JUSTIFY_SSE2
    UnjustifyLine16Sse2(src, dst, count, shift);
#else
    UnjustifyLine16Scalar(src, dst, count, shift);
#endif
}

}  // namespace kiv::common
