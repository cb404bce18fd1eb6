// The per-line pixel work of the still writers: exchanging the first and
// third sample of each colour pixel, and moving 16-bit samples up to the top
// of their word. Samples are loaded and stored through memcpy because the
// caller's line pitch need not keep u16 samples aligned.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
// third sample of each pixel exchanged (B,G,R <-> R,G,B). src and dst may be
// the same line.
template <class Sample>
inline void ExchangeLine(const uint8_t* src, uint8_t* dst, size_t width) {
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
inline void ShiftLine16(const uint8_t* src, uint8_t* dst, size_t count, unsigned shift) {
    for (size_t i = 0; i < count; ++i) {
        const auto v = LoadSample<uint16_t>(src + 2 * i);
        StoreSample<uint16_t>(dst + 2 * i, static_cast<uint16_t>(v << shift));
    }
}

}  // namespace kiv::still
