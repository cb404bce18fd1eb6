// The per-line pixel work of the still writers beyond the shared colour
// exchange (common/colour_exchange.h): moving 16-bit samples up to the top
// of their word. The kernel has a plain scalar form and, where the
// processor has SSE2 (every x86-64 processor), a vector form that gives the
// same bytes; the writers call the unsuffixed name.
//
// Samples are loaded and stored through memcpy because the caller's line
// pitch need not keep u16 samples aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/colour_exchange.h"

#if defined(__SSE2__) || defined(_M_X64)
#define KIV_STILL_SSE2 1
#endif

namespace kiv::still {

using common::ExchangeLine;
using common::LoadSample;
using common::StoreSample;

// Stores count u16 samples of src shifted left by shift into dst, in 16-bit
// arithmetic: bits above the declared depth are pushed out and lost.
void ShiftLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);

#if KIV_STILL_SSE2
void ShiftLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);
#endif

inline void ShiftLine16(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
#if KIV_STILL_SSE2
    ShiftLine16Sse2(src, dst, count, shift);
#else
    ShiftLine16Scalar(src, dst, count, shift);
#endif
}

}  // namespace kiv::still
