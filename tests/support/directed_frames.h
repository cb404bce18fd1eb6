// The edge-directed stages and the copy with smoothing of a whole frame as
// one band, through the view of a depth (the scalar kernels where a vector
// entry declines), for the tests that compare them with their references.
#pragma once

#include <cstdint>
#include <vector>

#include "colour/demosaic_directed.h"
#include "colour/dispatch_table.h"

namespace kiv::colour {

template <int Bits>
void DemosaicOf(SampleOf<Bits>* d, const SampleOf<Bits>* s, uint32_t w, uint32_t h, uint32_t o, uint32_t p) {
    std::vector<uint8_t> window(DirectedWindowBytes(w, h, sizeof(SampleOf<Bits>)));
    DepthView<Bits>().DirectedRows(d, s, w, h, o, p, 0, h, window.data());
}

template <int Bits>
void CopyDenoiseOf(SampleOf<Bits>* d, const SampleOf<Bits>* s, uint32_t w, uint32_t h, uint32_t p) {
    DepthView<Bits>().DenoiseRows(d, s, w, h, p, 0, h);
}

}  // namespace kiv::colour
