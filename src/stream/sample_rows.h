// Row operations of the stream writers and loaders on prepared rows: the
// colour exchange (first and third sample of every pixel, in place, through
// the shared kernel). The justification shift is common/justify_shift.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/colour_exchange.h"

namespace kiv::stream {

// The shared kernel reads the row as bytes, so the row need not be aligned
// for Sample.
template <class Sample>
inline void SwapOuterSamples(Sample* row, size_t pixels) {
    common::ExchangeLineInPlace<Sample>(reinterpret_cast<uint8_t*>(row), pixels);
}

}  // namespace kiv::stream
