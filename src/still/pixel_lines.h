// The per-line pixel work of the still writers: exchanging the first and
// third sample of each colour pixel, and moving 16-bit samples up to the top
// of their word. Each kernel has a plain scalar form and, where the
// processor has SSE2 (every x86-64 processor), a vector form that gives the
// same bytes; the writers call the unsuffixed names, which pick the best.
//
// Samples are loaded and stored through memcpy because the caller's line
// pitch need not keep u16 samples aligned.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define KIV_STILL_SSE2 1
#endif

namespace kiv::still {

// The files hold little-endian samples and the kernels copy u16 words as
// they lie in memory.
static_assert(std::endian::native == std::endian::little, "the writers assume a little-endian host");

template <class Sample>
inline Sample LoadSample(const uint8_t* p) {
    Sample v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class Sample>
inline void StoreSample(uint8_t* p, Sample v) {
    std::memcpy(p, &v, sizeof v);
}

// Copies width pixels of three samples from src to dst with the first and
// third sample of each pixel exchanged (B,G,R <-> R,G,B). src and dst are
// either the same line or do not overlap.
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

// Stores count u16 samples of src shifted left by shift into dst, in 16-bit
// arithmetic: bits above the declared depth are pushed out and lost.
void ShiftLine16Scalar(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);

#if KIV_STILL_SSE2
template <class Sample>
void ExchangeLineSse2(const uint8_t* src, uint8_t* dst, size_t width);
// SSSE3 (byte shuffles): only where the processor reports it.
template <class Sample>
void ExchangeLineSsse3(const uint8_t* src, uint8_t* dst, size_t width);
bool HasSsse3();
void ShiftLine16Sse2(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift);
#endif

template <class Sample>
inline void ExchangeLine(const uint8_t* src, uint8_t* dst, size_t width) {
#if KIV_STILL_SSE2
    static const bool ssse3 = HasSsse3();
    if (ssse3) {
        ExchangeLineSsse3<Sample>(src, dst, width);
    } else {
        ExchangeLineSse2<Sample>(src, dst, width);
    }
#else
    ExchangeLineScalar<Sample>(src, dst, width);
#endif
}

inline void ShiftLine16(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
#if KIV_STILL_SSE2
    ShiftLine16Sse2(src, dst, count, shift);
#else
    ShiftLine16Scalar(src, dst, count, shift);
#endif
}

}  // namespace kiv::still
