// Tone curves applied to a finished colour image (modes 1 and 2).
#include <algorithm>
#include <cstddef>

#include "colour/kernels.h"
#include "common/parallel.h"

namespace kiv::colour {
namespace {

// Replaces each sample of an interleaved three-channel image, in place, by the entry its channel's
// curve holds for it. All three curves must be given, with last + 1 entries of the sample type.
template <class T>
void ApplyCurves(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, uint32_t last) {
    const T* r = static_cast<const T*>(param.lutR);
    const T* g = static_cast<const T*>(param.lutG);
    const T* b = static_cast<const T*>(param.lutB);
    const T* first = param.channelOrder == 1 ? b : r;
    const T* third = param.channelOrder == 1 ? r : b;
    const int64_t pixels = int64_t{desc.width} * desc.height;
    // Pixels take the place of rows here, as each one is mapped independently.
    common::ParallelRows(0, pixels, 6 * sizeof(T), [&](int64_t from, int64_t to) {
        for (int64_t i = from; i < to; ++i) {
            T* p = image + 3 * static_cast<size_t>(i);
            // With last at 1023, a sample of 1500 reads entry 1023 instead of running past the
            // curve.
            p[0] = first[std::min<uint32_t>(p[0], last)];
            p[1] = g[std::min<uint32_t>(p[1], last)];
            p[2] = third[std::min<uint32_t>(p[2], last)];
        }
    });
}

}  // namespace

void ToneCurve8(const KIV_ImageDesc& desc, uint8_t* image, const KIV_BayerParam& param) {
    ApplyCurves(desc, image, param, 255);
}

void ToneCurve16(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param, int bits) {
    // A depth outside 1 to 16 is taken as the nearer bound.
    ApplyCurves(desc, image, param, MaxSample(std::clamp(bits, 1, 16)));
}

}  // namespace kiv::colour
