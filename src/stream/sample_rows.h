// Row operations of the stream writers and loaders on prepared, aligned
// rows: the colour exchange (first and third sample of every pixel) and
// the justification shift. Written as plain loops the compiler vectorises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kiv::stream {

template <class Sample>
inline void SwapOuterSamples(Sample* row, size_t pixels) {
    for (size_t x = 0; x < pixels; ++x) {
        Sample* p = row + 3 * x;
        const Sample first = p[0];
        p[0] = p[2];
        p[2] = first;
    }
}

// Each sample moved left by shift, keeping the low 16 bits.
inline void ShiftSamplesLeft(uint16_t* row, size_t samples, unsigned shift) {
    for (size_t i = 0; i < samples; ++i) row[i] = static_cast<uint16_t>(row[i] << shift);
}

inline void ShiftSamplesRight(uint16_t* row, size_t samples, unsigned shift) {
    for (size_t i = 0; i < samples; ++i) row[i] = static_cast<uint16_t>(row[i] >> shift);
}

// Rows of a frame with their own pitches, run in parallel above this many
// bytes; below it waking the worker threads costs more than the copy.
constexpr size_t kParallelBytes = size_t{64} << 10;

}  // namespace kiv::stream
