// Plain references of the edge-directed interpolation stages and the green
// smoothing: every site is computed by the general rule, with bounds checks,
// on int images (mosaic: width x height; colour image: 3 x width x height).
// The library's kernels must match them bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kiv::test {

using Plane = std::vector<int>;

struct RefLayout {
    int bits;         // 8, 10 or 12
    bool greenFirst;  // green at x + y even (GRBG, GBRG) or odd (RGGB)
};

// A random mosaic (or colour image, with w the samples of a row) of n
// samples below 2^bits, of one of four textures: 0 full-range noise (every
// cascade step fails and falls through), 1 low-amplitude noise on a
// gradient (the smooth steps), 2 blocks with sharp edges (the directional
// steps), 3 the extremes 0 and max (the limits of the 16-bit lanes).
Plane RandomPlane(size_t n, int w, int bits, std::mt19937& rng, int texture);

// Stage 1; threeRule selects the mean of three neighbours on the frame.
void RefDirectedGreen(Plane& dst, const Plane& src, int w, int h, RefLayout lay, bool threeRule);
// Stage 2; phase 0 RGGB, 2 GRBG, 3 GBRG.
void RefChromaAtGreen(Plane& dst, const Plane& src, int w, int h, int bits, int phase, int order);
// Stage 3; rightColumnMean for the member that averages the right column.
void RefChromaAtChroma(Plane& dst, int w, int h, int bits, int phase, int order, bool rightColumnMean);
// Green smoothing into work (which holds a copy of src).
void RefGreenDenoise(Plane& work, const Plane& src, int w, int h, bool greenFirst, int t1, int t2, bool reciprocal);

}  // namespace kiv::test
