// The conversion pipelines, one template per mode instantiated for every
// depth of KIV_COLOUR_DEPTHS (the catalogue in conversions.cpp lists them).
// Each runs a frame as one loop over bands of rows; the working memory of
// the bands (the edge enhancement's luma rows among it) comes from the
// parallel layer's slot buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/conversions.h"
#include "kiv.h"

namespace kiv::colour {

// Mode 0: bilinear interpolation, colour matrix, edge enhancement.
template <int Bits>
uint32_t Mode0Pipeline(const Conversion& conversion, const Sensor& sensor, const KIV_ImageDesc& desc, void* src,
                       void* dst, void* work, const KIV_BayerParam& param, uint32_t* result);

// Modes 1 and 2: white balance, the edge-directed stages (on a smoothed
// copy in mode 2), colour matrix, tone curves, edge enhancement.
template <uint32_t Mode, int Bits>
uint32_t DirectedPipeline(const Conversion& conversion, const Sensor& sensor, const KIV_ImageDesc& desc, void* src,
                          void* dst, void* work, const KIV_BayerParam& param, uint32_t* result);

}  // namespace kiv::colour
