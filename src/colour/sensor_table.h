// Sensor type tables: which codes a pipeline accepts at a bit depth, with
// their filter phase and shifts. Each mode keeps one table per bit depth as
// plain data; FindSensor looks a code up in one of them, and
// FindModeSensor and ListModeSensors answer for any mode and depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kiv::colour {

// Colour filter phases, named by the top-left 2x2 block read row by row. The
// values are the phase argument of the WhiteBalance slots.
enum Phase : uint32_t { kRGGB = 0, kBGGR = 1, kGRBG = 2, kGBRG = 3 };

// Mode 0 takes its gains with 1024 as 1.0 at every depth and for every
// sensor type: the bilinear kernels divide by 2^10.
constexpr uint8_t kMode0GainShift = 10;

struct SensorEntry {
    uint32_t code;
    Phase phase;
    uint8_t whiteBalanceShift;  // the gains' scale: 2^shift stands for 1.0
    uint8_t matrixShift;        // the colour matrix's scale, likewise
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

// Most codes any mode accepts at one bit depth.
constexpr size_t kMaxSensorCodes = 64;

// The entry of code for mode 0, 1 or 2 at 8, 10 or 12 bits, or nothing when
// that pipeline rejects the code or there is no such pipeline.
std::optional<SensorEntry> FindModeSensor(uint32_t mode, uint32_t bits, uint32_t code);

// The codes mode accepts at bits, in ascending order, into codes (room for
// kMaxSensorCodes); returns how many. 0 where there is no such pipeline.
size_t ListModeSensors(uint32_t mode, uint32_t bits, uint32_t* codes);

}  // namespace kiv::colour
