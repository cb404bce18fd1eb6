// Row operations of the stream writers and loaders on prepared rows: the
// colour exchange (first and third sample of every pixel, in place, through
// the shared kernel) and the justification shift on aligned rows, written as
// plain loops the compiler vectorises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/colour_exchange.h"

namespace kiv::stream {

// The shared kernel reads the row as bytes, so the row need not be aligned
// for Sample.
template <class Sample>
inline void SwapOuterSamples(Sample* row, size_t pixels) {
    common::ExchangeLineInPlace<Sample>(reinterpret_cast<uint8_t*>(row), pixels);
}

// Each sample moved left by shift, keeping the low 16 bits.
inline void ShiftSamplesLeft(uint16_t* row, size_t samples, unsigned shift) {
    for (size_t i = 0; i < samples; ++i) row[i] = static_cast<uint16_t>(row[i] << shift);
}

inline void ShiftSamplesRight(uint16_t* row, size_t samples, unsigned shift) {
    for (size_t i = 0; i < samples; ++i) row[i] = static_cast<uint16_t>(row[i] >> shift);
}

}  // namespace kiv::stream
