// The catalogue of Bayer conversions: one entry per mode and bit depth with
// its pipeline, its smallest side, the sensor types it accepts (filter
// phase, white-balance and colour-matrix shifts, black-level cut), whether
// an all-positive colour matrix is given as magnitudes, and the size of its
// work area. The Bayer entry, the work-size, scales and sensor-type exports
// and the Tavrix2 conversion all find a conversion here, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kiv.h"

namespace kiv::colour {

// The bit depths the conversions serve, with their sample types: the one
// list every per-depth table and instantiation is built from.
#define KIV_COLOUR_DEPTHS(X) \
    X(8, uint8_t)            \
    X(10, uint16_t)          \
    X(12, uint16_t)

// Colour filter phases, named by the top-left 2x2 block read row by row. The
// values are the phase argument of the WhiteBalance slots.
enum Phase : uint32_t { kRGGB = 0, kBGGR = 1, kGRBG = 2, kGBRG = 3 };

// What a conversion takes from the sensor table for one accepted code.
struct Sensor {
    uint32_t code;
    Phase phase;
    uint8_t whiteBalanceShift;  // the gains' scale: 2^shift stands for 1.0
    uint8_t matrixShift;        // the colour matrix's scale, likewise
    bool blackLevelCut;         // 12-bit mode 2 only
};

struct Conversion;

// A pipeline: the conversion of one mode and depth, called with the sensor
// type already looked up and the size already checked. src is the mosaic
// (u8 at 8 bits, u16 at 10 and 12), dst the colour image of the same sample
// type. work is the caller's work area of KIV_Fil_BayerConvert: non-null
// means the call runs without the global lock, so the pipeline must not
// touch the scratch buffer cache. The pipeline obtains every buffer it needs
// (result 4 when it cannot) before it touches src or dst; it sets result 1
// and returns 1 on success, and returns 0 with the result set otherwise.
using PipelineFn = uint32_t (*)(const Conversion& conversion, const Sensor& sensor, const KIV_ImageDesc& desc,
                                void* src, void* dst, void* work, const KIV_BayerParam& param, uint32_t* result);

struct Conversion {
    uint32_t mode;
    uint32_t bits;
    PipelineFn pipeline;
    uint32_t minSide;            // smallest width and height (both must also be even)
    bool prepareSigns;           // all-positive matrices are given as magnitudes
    uint32_t workSampleBytes;    // bytes per pixel of the work area (0: none)
    uint32_t sensorColumn;       // the conversion's column of the sensor table
};

// The conversion of mode at bits, or null when there is none.
const Conversion* FindConversion(uint32_t mode, uint32_t bits);

// The sensor type code as the conversion accepts it, or nothing.
std::optional<Sensor> FindSensor(const Conversion& conversion, uint32_t code);

// Most codes a conversion accepts.
constexpr size_t kMaxSensorCodes = 64;

// The codes the conversion accepts, in ascending order, into codes (room
// for kMaxSensorCodes); returns how many.
size_t ListSensors(const Conversion& conversion, uint32_t* codes);

// True when width and height are even, at least the conversion's smallest
// side, and the colour image of 3 x 2 bytes per pixel stays below the
// library's frame limit. Otherwise sets result 7 (KIV_RESULT_INVALID_IMAGE)
// and returns false.
bool CheckConversionSize(const Conversion& conversion, const KIV_ImageDesc& desc, uint32_t* result);

// Bytes of the work area a conversion of desc needs: in mode 2 the copy of
// the mosaic whose greens are smoothed; none in modes 0 and 1. The same rule
// sizes the cached work area of calls without one.
uint64_t WorkAreaBytes(const Conversion& conversion, const KIV_ImageDesc& desc);

// One conversion of a checked size: looks the sensor type up (result 19),
// gives an all-positive matrix its signs where the conversion takes
// magnitudes (restoring param before it returns, whichever way), and runs
// the pipeline.
uint32_t RunConversion(const Conversion& conversion, const KIV_ImageDesc& desc, void* src, void* dst, void* work,
                       KIV_BayerParam& param, uint32_t* result);

}  // namespace kiv::colour
