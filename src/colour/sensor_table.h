// Sensor type tables: which codes a pipeline accepts at a bit depth, with
// their filter phase and shifts. Each mode keeps one table per bit depth as
// plain data; FindSensor looks a code up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv::colour {

// Colour filter phases, named by the top-left 2x2 block read row by row. The
// values are the phase argument of the WhiteBalance slots.
enum Phase : uint32_t { kRGGB = 0, kBGGR = 1, kGRBG = 2, kGBRG = 3 };

struct SensorEntry {
    uint32_t code;
    Phase phase;
    uint8_t whiteBalanceShift;  // modes 1 and 2; 0 in mode 0, whose gains use 1024 as 1.0
    uint8_t matrixShift;
    bool blackLevelCut;         // 12-bit mode 2 only
};

using SensorTable = std::span<const SensorEntry>;

// The entry of code, or null when the table does not accept it.
inline const SensorEntry* FindSensor(SensorTable table, uint32_t code) {
    for (const SensorEntry& e : table)
        if (e.code == code) return &e;
    return nullptr;
}

// Mode-0 tables.
extern const SensorTable kMode0Sensors8;
extern const SensorTable kMode0Sensors10;
extern const SensorTable kMode0Sensors12;

}  // namespace kiv::colour
