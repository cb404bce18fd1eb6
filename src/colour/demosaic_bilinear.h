// Bilinear demosaicing of mode 0: each missing colour is the floor of the
// mean of the nearest samples of that colour, and every value passes
// through the table of its colour before it is stored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/conversions.h"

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

// The interior of one mosaic row by the gain rule (BilinearInteriorScalar).
template <class T>
using BilinearInteriorFn = void (*)(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                                    const uint32_t gains[3], uint32_t channelOrder);

// Interpolates all width x height pixels of dst from src. channelOrder 1
// stores B, G, R, any other value R, G, B. width and height are even and at
// least 2. interior does the interior of each row by the gain rule (the
// BilinearInterior kernel of the depth); with tables the plain loop does.
template <int Bits, class T>
void DemosaicBilinear(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase, const ToneMap<T>& map,
                      uint32_t channelOrder, BilinearInteriorFn<T> interior);

// Rows [y0, y1) of the same on the calling thread, for a band of a frame:
// each row reads the mosaic rows next to it only, and dst may address the
// band's rows by their frame row (only those are written).
template <int Bits, class T>
void DemosaicBilinearRows(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase, const ToneMap<T>& map,
                          uint32_t channelOrder, BilinearInteriorFn<T> interior, int64_t y0, int64_t y1);

// The plain twin: every pixel by the neighbour rule, with tables (build them
// from the gains with BuildGainTable first). The reference for tests.
template <int Bits, class T>
void DemosaicBilinearScalar(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase,
                            const T* const tables[3], uint32_t channelOrder);

// The interior pixels 1 <= x <= width-2 of mosaic row y (1 <= y <= h-2) by
// the gain rule, the plain twin of the dispatch table's BilinearInterior
// slots. The row holds chroma colour `chroma` (0 R, 2 B) at the odd columns
// when chromaAtOdd, else at the even ones, and green at the others; width is
// even. BilinearInteriorFrom does the columns from the odd column xBegin on,
// for the vector kernels to finish a row.
template <int Bits, class T>
void BilinearInteriorScalar(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                            const uint32_t gains[3], uint32_t channelOrder);
template <int Bits, class T>
void BilinearInteriorFrom(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                          const uint32_t gains[3], uint32_t channelOrder, size_t xBegin);

// table[i] = min(2^Bits - 1, floor(gain x i / 1024)) for i below 2^Bits.
template <int Bits, class T>
void BuildGainTable(uint32_t gain, T* table);

}  // namespace kiv::colour
