// Bilinear demosaicing of mode 0: each missing colour is the floor of the
// mean of the nearest samples of that colour, and every value passes
// through the table of its colour before it is stored.
#pragma once

#include <cstdint>

#include "colour/sensor_table.h"

namespace kiv::colour {

// How interpolated values become stored samples. With tables set, value v of
// colour c (0 R, 1 G, 2 B) is stored as tables[c][v]. Without tables, as
// min(max, floor(gains[c] x v / 1024)), the gain table of that colour. In
// both cases v is first clamped to 2^Bits - 1, so samples outside the bit
// depth never index past a table.
template <class T>
struct ToneMap {
    const T* tables[3] = {nullptr, nullptr, nullptr};
    uint32_t gains[3] = {1024, 1024, 1024};
    bool useTables() const { return tables[0] != nullptr; }
};

// Interpolates all width x height pixels of dst from src. channelOrder 1
// stores B, G, R, any other value R, G, B. width and height are even and at
// least 2.
template <int Bits, class T>
void DemosaicBilinear(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase, const ToneMap<T>& map,
                      uint32_t channelOrder);

// The plain twin: every pixel by the neighbour rule, with tables (build them
// from the gains with BuildGainTable first). The reference for tests.
template <int Bits, class T>
void DemosaicBilinearScalar(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase,
                            const T* const tables[3], uint32_t channelOrder);

// table[i] = min(2^Bits - 1, floor(gain x i / 1024)) for i below 2^Bits.
template <int Bits, class T>
void BuildGainTable(uint32_t gain, T* table);

}  // namespace kiv::colour
