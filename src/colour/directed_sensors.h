// Sensor type tables of the edge-directed conversions (modes 1 and 2): the
// filter phase of each accepted code with its white-balance and
// colour-matrix shifts per bit depth, and the 12-bit black-level cut.
#pragma once

#include <cstdint>
#include <optional>

#include "colour/sensor_table.h"

namespace kiv::colour {

// The entry of code for mode 1 or 2 at 8, 10 or 12 bits, or nothing when
// that pipeline rejects the code or there is no such pipeline.
std::optional<SensorEntry> FindDirectedSensor(uint32_t mode, int bits, uint32_t code);

// The codes that mode 1 or 2 accepts at 8, 10 or 12 bits, in table order,
// into codes (room for kMaxSensorCodes); returns how many, 0 for any other
// mode or depth.
size_t ListDirectedSensors(uint32_t mode, int bits, uint32_t* codes);

}  // namespace kiv::colour
