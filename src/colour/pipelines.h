// The conversion pipelines, one template per mode instantiated for every
// depth of KIV_COLOUR_DEPTHS (the catalogue in conversions.cpp lists them),
// and what they share: the luma plane of the edge enhancement.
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

// The luma plane of the Sharpen slots for one conversion. With shared true
// (the caller holds the global lock) it is the scratch cache's luma entry,
// grown to 2 x width x height bytes; with shared false (a lock-free call) it
// is a plane of this object's own, released by the destructor, so lock-free
// calls never share one. Nothing is allocated when sharpness is 1 (the
// pipelines then do not sharpen). ok() is false when the plane was needed
// and could not be allocated: the pipeline then fails with result 4 before
// it writes anything.
class LumaPlane {
public:
    LumaPlane(const KIV_ImageDesc& desc, const KIV_BayerParam& param, bool shared);
    ~LumaPlane();
    LumaPlane(const LumaPlane&) = delete;
    LumaPlane& operator=(const LumaPlane&) = delete;

    bool ok() const { return ok_; }
    int16_t* data() const { return data_; }

private:
    int16_t* data_ = nullptr;
    size_t ownedBytes_ = 0;  // non-zero when the plane is this object's own
    bool ok_ = true;
};

}  // namespace kiv::colour
