// Plain references of the edge-directed interpolation stages and the green
// smoothing: every site is computed by the general rule, with bounds checks,
// on int images (mosaic: width x height; colour image: 3 x width x height).
// The library's kernels must match them bit for bit.
#pragma once

#include <cstdint>
#include <vector>

namespace kiv::test {

using Plane = std::vector<int>;

struct RefLayout {
    int bits;         // 8, 10 or 12
    bool greenFirst;  // green at x + y even (GRBG, GBRG) or odd (RGGB)
};

// Stage 1; threeRule selects the mean of three neighbours on the frame.
void RefDirectedGreen(Plane& dst, const Plane& src, int w, int h, RefLayout lay, bool threeRule);
// Stage 2; phase 0 RGGB, 2 GRBG, 3 GBRG.
void RefChromaAtGreen(Plane& dst, const Plane& src, int w, int h, int bits, int phase, int order);
// Stage 3; rightColumnMean for the member that averages the right column.
void RefChromaAtChroma(Plane& dst, int w, int h, int bits, int phase, int order, bool rightColumnMean);
// Green smoothing into work (which holds a copy of src).
void RefGreenDenoise(Plane& work, const Plane& src, int w, int h, bool greenFirst, int t1, int t2, bool reciprocal);

}  // namespace kiv::test
