// The edge-directed stages band by band: the plain twin of the fused vector
// entries.
#include "colour/demosaic_directed.h"

#include <algorithm>
#include <cstring>

#include "colour/conversions.h"
#include "colour/directed_fast.h"
#include "colour/directed_stages_impl.h"
#include "colour/dispatch_table.h"

namespace kiv::colour {
namespace {

// The stage rows of one layout: the three stages row by row over the rows
// each needs, into an image of the band's rows and two on either side.
template <int Bits, uint32_t kRedRow, uint32_t kRedCol>
struct BandStages {
    using T = SampleOf<Bits>;
    using Rules = DirectedRules<Bits>;
    static constexpr bool kGreenFirst = ((kRedRow + kRedCol) & 1u) == 1u;
    using Green = detail::DirectedGreen<Bits, Rules::kGreenThreshold, kGreenFirst, kGreenFirst && Rules::kThreeRule>;
    using AtGreen = detail::ChromaAtGreenMember<Bits, kRedRow, kRedCol>;
    using AtChroma = detail::ChromaAtChromaMember<Bits, kGreenFirst, kGreenFirst && Rules::kRightMean>;

    // img addresses the rows of the frame: row y of it is valid for y0-2 <=
    // y < y1+2.
    static void Run(T* dst, T* img, const T* src, uint32_t w, uint32_t h, uint32_t order, uint32_t phase,
                    int64_t y0, int64_t y1) {
        const int64_t hh = h;
        const auto rows = [&](int64_t from, int64_t to, auto f) {
            for (int64_t y = std::max<int64_t>(from, 0); y < std::min(to, hh); ++y) f(static_cast<uint32_t>(y));
        };
        const auto border = [&](uint32_t y) { return y < 2 || y + 2 >= h; };
        rows(y0 - 2, y1 + 2, [&](uint32_t y) {
            border(y) ? Green::BorderRow(img, src, w, h, y) : Green::InnerRow(img, src, w, h, y);
        });
        const typename AtGreen::Slots slots(order);
        rows(y0 - 1, y1 + 1, [&](uint32_t y) {
            border(y) ? AtGreen::BorderRow(img, src, w, h, y, slots) : AtGreen::InnerRow(img, src, w, h, y, slots);
        });
        const typename AtChroma::Layout lay(order, phase);
        rows(y0, y1, [&](uint32_t y) {
            y == 0 || y + 1 == h ? AtChroma::EdgeRow(img, w, h, y, lay) : AtChroma::InnerRow(img, w, h, y, lay);
            std::memcpy(dst + size_t{y} * w * 3, img + size_t{y} * w * 3, size_t{w} * 3 * sizeof(T));
        });
    }
};

}  // namespace

template <int Bits, class T>
bool DirectedBandScalar(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order, uint32_t phase,
                        int64_t y0, int64_t y1, void* window) {
    // The band's image starts two rows above the band; its address of frame
    // row 0 may lie outside it, and only rows inside are touched.
    T* img = static_cast<T*>(window) - (y0 - 2) * static_cast<ptrdiff_t>(width) * 3;
    switch (phase) {
        case 0: BandStages<Bits, 0, 0>::Run(dst, img, src, width, height, order, phase, y0, y1); break;
        case 2: BandStages<Bits, 0, 1>::Run(dst, img, src, width, height, order, phase, y0, y1); break;
        case 3: BandStages<Bits, 1, 0>::Run(dst, img, src, width, height, order, phase, y0, y1); break;
        default: break;
    }
    return true;
}

size_t DirectedWindowBytes(uint32_t width, int64_t rows, size_t sampleBytes) {
    const size_t plain = static_cast<size_t>(rows + 4) * 3 * width * sampleBytes;
    return std::max(plain, DirectedVectorWindowBytes(width));
}

#define KIV_DIRECTED_SCALAR(B, T) \
    template bool DirectedBandScalar<B, T>(T*, const T*, uint32_t, uint32_t, uint32_t, uint32_t, int64_t, int64_t, \
                                           void*);
KIV_COLOUR_DEPTHS(KIV_DIRECTED_SCALAR)
#undef KIV_DIRECTED_SCALAR

}  // namespace kiv::colour
