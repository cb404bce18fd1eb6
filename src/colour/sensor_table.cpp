// The mode-0 sensor type tables, and the lookups over every mode.
#include "colour/sensor_table.h"

#include <algorithm>

#include "colour/directed_sensors.h"

namespace kiv::colour {
namespace {

// Holds the mode-0 sensor codes of each bit depth and answers lookups and listings for any mode,
// passing modes other than 0 on to the directed tables. The helpers build entries that differ in
// filter phase and matrix shift; the number in a helper's name is that shift, not the bit depth. A
// code must be looked up in the table of its own depth, since both the accepted codes and their
// shifts vary with it.
constexpr SensorEntry R8(uint32_t code) { return {code, kRGGB, kMode0GainShift, 8, false}; }
constexpr SensorEntry R10(uint32_t code) { return {code, kRGGB, kMode0GainShift, 10, false}; }
constexpr SensorEntry GR8(uint32_t code) { return {code, kGRBG, kMode0GainShift, 8, false}; }
constexpr SensorEntry GR10(uint32_t code) { return {code, kGRBG, kMode0GainShift, 10, false}; }
constexpr SensorEntry GB10(uint32_t code) { return {code, kGBRG, kMode0GainShift, 10, false}; }

constexpr SensorEntry kTable8[] = {
    R8(2),       R8(5),        R8(260),      R10(10),     GR8(3),      GR8(258),    GR10(35),    GR10(6),
    GR10(8),     GR10(11),     GR10(34),     GR10(1024),  GR10(0x100001), GR10(17), GR10(18),    GR10(19),
    GR10(22),    GR10(23),     GR10(25),     GR10(26),    GR10(42),    GR10(44),    GB10(7),     GB10(9),
    GB10(12),    GB10(13),     GB10(14),     GB10(15),    GB10(16),    GB10(21),    GB10(24),    GB10(28),
    GB10(29),    GB10(30),     GB10(31),     GB10(32),    GB10(36),    GB10(37),    GB10(38),    GB10(39),
    GB10(40),    GB10(43),     GB10(0x10000), GB10(0x100000),
};

// Code 35 has matrix shift 8 here but 10 in the 8-bit table, so 1.0 is 256 here and 1024 there.
constexpr SensorEntry kTable10[] = {
    R8(2), R8(5), R8(260), GR8(3), GR8(258), GR8(35),
};

constexpr SensorEntry kTable12[] = {
    R10(10),   GR10(17),  GR10(18),  GR10(19),  GR10(22),  GR10(23),  GR10(25),  GR10(26), GR10(42),
    GR10(44),  GB10(7),   GB10(9),   GB10(12),  GB10(13),  GB10(14),  GB10(15),  GB10(16), GB10(21),
    GB10(24),  GB10(28),  GB10(29),  GB10(30),  GB10(31),  GB10(32),  GB10(36),  GB10(37), GB10(38),
    GB10(39),  GB10(40),  GB10(43),  GB10(0x10000),
};

// Testing the longest table covers the others: 44 entries against 6 and 31. If another one
// outgrows it, test that one too.
static_assert(std::size(kTable8) <= kMaxSensorCodes);

SensorTable Mode0Table(uint32_t bits) {
    switch (bits) {
        case 8: return kTable8;
        case 10: return kTable10;
        case 12: return kTable12;
        // An empty table makes the lookup find nothing and the listing return 0.
        default: return {};
    }
}

}  // namespace

const SensorTable kMode0Sensors8{kTable8};
const SensorTable kMode0Sensors10{kTable10};
const SensorTable kMode0Sensors12{kTable12};

std::optional<SensorEntry> FindModeSensor(uint32_t mode, uint32_t bits, uint32_t code) {
    if (mode == 0) {
        const SensorEntry* e = FindSensor(Mode0Table(bits), code);
        return e != nullptr ? std::optional<SensorEntry>(*e) : std::nullopt;
    }
    return FindDirectedSensor(mode, static_cast<int>(bits), code);
}

size_t ListModeSensors(uint32_t mode, uint32_t bits, uint32_t* codes) {
    size_t n = 0;
    if (mode == 0) {
        for (const SensorEntry& e : Mode0Table(bits)) codes[n++] = e.code;
    } else {
        n = ListDirectedSensors(mode, static_cast<int>(bits), codes);
    }
    // The tables are grouped by phase, not ordered by code: the 10-bit one yields 2, 5, 260, 3,
    // 258, 35 and leaves here as 2, 3, 5, 35, 258, 260.
    std::sort(codes, codes + n);
    return n;
}

}  // namespace kiv::colour
