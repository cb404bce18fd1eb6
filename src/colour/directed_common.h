// Helpers shared by the edge-directed interpolation stages and the green
// smoothing: sample types and limits per bit depth, clamping, and the
// smallest-of-four choice with its fixed tie-break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kiv::colour {

// Sample type and largest value of a mosaic of `bits` bits per sample.
template <int bits>
struct Depth {
    using Sample = std::conditional_t<bits == 8, uint8_t, uint16_t>;
    static constexpr int kMax = (1 << bits) - 1;
};

// Curvature threshold T and green-difference threshold D of the colour
// stages (red and blue at green sites, opposite colour at red and blue
// sites), scaled with the bit depth.
template <int bits>
struct ChromaThresholds;
template <>
struct ChromaThresholds<8> { static constexpr int kT = 50, kD = 25; };
template <>
struct ChromaThresholds<10> { static constexpr int kT = 200, kD = 100; };
template <>
struct ChromaThresholds<12> { static constexpr int kT = 800, kD = 400; };

// The rules of the edge-directed stages that differ by bit depth: the
// gradient threshold of the green estimate, whether the green-first layout
// takes the mean of three neighbours on the frame (the three rule) rather
// than the two along it, and whether its right column of opposite colours
// takes the mean of the sites above and below.
template <int bits>
struct DirectedRules {
    static constexpr int kGreenThreshold = 20 << (bits - 8);
    static constexpr bool kThreeRule = bits != 10;
    static constexpr bool kRightMean = bits == 10;
};

template <int kMax>
inline int ClampTo(int v) {
    return v < 0 ? 0 : (v > kMax ? kMax : v);
}

inline int Abs(int v) { return v < 0 ? -v : v; }

// Index of the smallest of four magnitudes. Every comparison is strict, so a
// tie goes to the later candidate and four equal magnitudes give 3.
inline int Least(int a0, int a1, int a2, int a3) {
    const int w1 = a0 < a1 ? 0 : 1;
    const int w2 = a2 < a3 ? 2 : 3;
    const int v1 = w1 == 0 ? a0 : a1;
    const int v2 = w2 == 2 ? a2 : a3;
    return v1 < v2 ? w1 : w2;
}

// Column parity of the green sites of row y: green lies where x + y is odd
// in the colour-first layout (RGGB) and where it is even in the green-first
// layout (GRBG, GBRG).
template <bool kGreenFirst>
constexpr uint32_t GreenParity(uint32_t y) {
    return kGreenFirst ? (y & 1u) : ((y + 1u) & 1u);
}

}  // namespace kiv::colour
