// The byte shuffles that interleave three planes into pixels, shared by the
// x86 kernels that store colour images from planar registers: three 16-byte
// planes a, b, c become the 48 bytes a0 b0 c0 a1 b1 c1 ... Plain data, built
// at compile time; the kernels load it with their own instructions.
#pragma once

#include <cstdint>

namespace kiv::colour {

// m[u][k] moves plane k's bytes into output vector u (0x80 clears the
// byte). With unit 1 a sample is a byte (16 a plane), with unit 2 two bytes
// (8 a plane).
struct InterleaveMasks {
    alignas(16) uint8_t m[3][3][16];
};

constexpr InterleaveMasks MakeInterleaveMasks(int unit) {
    InterleaveMasks t{};
    for (int u = 0; u < 3; ++u)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 16; ++j) {
                const int byte = 16 * u + j, sample = byte / unit, part = byte % unit;
                t.m[u][k][j] = sample % 3 == k ? static_cast<uint8_t>((sample / 3) * unit + part) : 0x80;
            }
    return t;
}

inline constexpr InterleaveMasks kInterleave8 = MakeInterleaveMasks(1);
inline constexpr InterleaveMasks kInterleave16 = MakeInterleaveMasks(2);

}  // namespace kiv::colour
