#include "colour/chroma_at_green.h"

#include "colour/directed_common.h"

namespace kiv::colour {
namespace {

// One member: bits per sample, the thresholds T (curvature) and D (green
// difference), and the parities (row, column) of the red sites; blue sites
// have the opposite parities and green sites fill the rest.
template <int kBits, int kT, int kD, uint32_t kRedRow, uint32_t kRedCol>
struct ChromaAtGreen {
    using T = typename Depth<kBits>::Sample;
    static constexpr int kMax = Depth<kBits>::kMax;
    static constexpr bool kGreenFirst = ((kRedRow + kRedCol) & 1u) == 1u;

    // The colour-difference rule for the neighbours 1 and 2 of a green site:
    // g* are greens of dst, c1 and c2 the neighbours' mosaic samples.
    static int Difference(int gc, int g1, int g2, int c1, int c2) {
        const int lap = 2 * gc - g1 - g2, d1 = gc - g1, d2 = gc - g2;
        int v;
        if (Abs(lap) < kT || (Abs(d1) < kD && Abs(d2) < kD)) v = (c1 + c2 + lap) >> 1;
        else if (Abs(d1) < Abs(d2)) v = c1 + d1;
        else v = c2 + d2;  // a tie goes to the right or lower neighbour
        return ClampTo<kMax>(v);
    }

    // Indices of red and blue within a pixel, and which of them the
    // non-green sites of row y hold (the row colour of its green sites).
    struct Slots {
        uint32_t red, blue;
        explicit Slots(uint32_t order) : red(order == 1 ? 2 : 0), blue(order == 1 ? 0 : 2) {}
        uint32_t RowColour(uint32_t y) const { return (y & 1u) == kRedRow ? red : blue; }
        uint32_t ColumnColour(uint32_t y) const { return (y & 1u) == kRedRow ? blue : red; }
    };

    // Any site of the outer rows and columns: copies at red and blue sites,
    // plain means of the neighbours inside the image at green sites.
    static void BorderSite(T* dst, const T* s, uint32_t w, uint32_t h, uint32_t y, uint32_t x, Slots slots) {
        T* d = dst + (size_t{y} * w + x) * 3;
        const size_t i = size_t{y} * w + x;
        if ((x & 1u) != GreenParity<kGreenFirst>(y)) {
            d[slots.RowColour(y)] = s[i];
            return;
        }
        const auto mean = [](bool has1, int v1, bool has2, int v2) {
            return has1 && has2 ? (v1 + v2) >> 1 : (has1 ? v1 : v2);
        };
        d[slots.RowColour(y)] =
            static_cast<T>(mean(x > 0, x > 0 ? s[i - 1] : 0, x + 1 < w, x + 1 < w ? s[i + 1] : 0));
        d[slots.ColumnColour(y)] =
            static_cast<T>(mean(y > 0, y > 0 ? s[i - w] : 0, y + 1 < h, y + 1 < h ? s[i + w] : 0));
    }

    static void BorderRow(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t y, Slots slots) {
        for (uint32_t x = 0; x < w; ++x) BorderSite(dst, src, w, h, y, x, slots);
    }

    // Rows 2 to height-3: columns 0 and width-1 by position, the rest as
    // pairs of one green site and one red or blue site.
    static void InnerRow(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t y, Slots slots) {
        BorderSite(dst, src, w, h, y, 0, slots);
        BorderSite(dst, src, w, h, y, w - 1, slots);
        const T* s = src + size_t{y} * w;
        T* d = dst + size_t{y} * w * 3;
        const ptrdiff_t w3 = static_cast<ptrdiff_t>(w) * 3;
        const ptrdiff_t ws = static_cast<ptrdiff_t>(w);
        const uint32_t rc = slots.RowColour(y), cc = slots.ColumnColour(y);
        const uint32_t g = GreenParity<kGreenFirst>(y);
        // Columns 1 .. width-2 in pairs (1, 2), ..., (width-3, width-2).
        for (uint32_t x = 1; x + 1 <= w - 2; x += 2) {
            const uint32_t xg = x + (1u - g), xc = x + g;  // x is odd here
            d[3 * size_t{xc} + rc] = s[xc];
            T* p = d + 3 * size_t{xg};
            const int gc = p[1];
            p[rc] = static_cast<T>(Difference(gc, p[1 - 3], p[1 + 3], s[xg - 1], s[xg + 1]));
            const T* sg = s + xg;
            p[cc] = static_cast<T>(Difference(gc, p[1 - w3], p[1 + w3], sg[-ws], sg[ws]));
        }
    }

    static void Run(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t order) {
        const Slots slots(order);
        BorderRow(dst, src, w, h, 0, slots);
        BorderRow(dst, src, w, h, 1, slots);
        const int64_t pairs = (static_cast<int64_t>(h) - 4) / 2;
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < pairs; ++i) {
            const uint32_t y = 2 + 2 * static_cast<uint32_t>(i);
            InnerRow(dst, src, w, h, y, slots);
            InnerRow(dst, src, w, h, y + 1, slots);
        }
        BorderRow(dst, src, w, h, h - 2, slots);
        BorderRow(dst, src, w, h, h - 1, slots);
    }
};

template <int kBits, uint32_t kRedRow, uint32_t kRedCol>
using Member = ChromaAtGreen<kBits, ChromaThresholds<kBits>::kT, ChromaThresholds<kBits>::kD, kRedRow, kRedCol>;

}  // namespace

#define KIV_CHROMA_AT_GREEN(name, bits, redRow, redCol, T)                                      \
    void name(T* dst, const T* src, uint32_t width, uint32_t height, uint32_t order) {         \
        Member<bits, redRow, redCol>::Run(dst, src, width, height, order);                     \
    }
KIV_CHROMA_AT_GREEN(ChromaAtGreenRGGB8, 8, 0, 0, uint8_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenRGGB10, 10, 0, 0, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenRGGB12, 12, 0, 0, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGRBG8, 8, 0, 1, uint8_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGRBG10, 10, 0, 1, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGRBG12, 12, 0, 1, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGBRG8, 8, 1, 0, uint8_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGBRG10, 10, 1, 0, uint16_t)
KIV_CHROMA_AT_GREEN(ChromaAtGreenGBRG12, 12, 1, 0, uint16_t)
#undef KIV_CHROMA_AT_GREEN

}  // namespace kiv::colour
