#include "colour/directed_green.h"

#include <initializer_list>

#include "colour/directed_common.h"

namespace kiv::colour {
namespace {

// One member: bits per sample, gradient threshold, layout, and whether the
// frame takes the mean of three neighbours (the three rule) or of the two
// along the frame line (the line rule).
template <int kBits, int kThreshold, bool kGreenFirst, bool kThreeRule>
struct DirectedGreen {
    using T = typename Depth<kBits>::Sample;
    static constexpr int kMax = Depth<kBits>::kMax;

    // The directed rule at an interior red or blue site; p points at it.
    static int Directed(const T* p, size_t w) {
        const int c = p[0];
        const int gl = p[-1], gr = p[1], gu = p[-static_cast<ptrdiff_t>(w)], gd = p[w];
        const int lh = 2 * c - p[-2] - p[2];
        const int lv = 2 * c - p[-2 * static_cast<ptrdiff_t>(w)] - p[2 * w];
        const int dh = Abs(gl - gr) + Abs(lh);
        const int dv = Abs(gu - gd) + Abs(lv);
        const int both = ((gl + gr + gu + gd) >> 2) + ((lh + lv) >> 3);
        const int hor = ((gl + gr) >> 1) + (lh >> 2);
        const int ver = ((gu + gd) >> 1) + (lv >> 2);
        int g;
        if (dh < kThreshold && dv < kThreshold) g = both;
        else if (dh < dv) g = hor;
        else if (dv < dh) g = ver;
        else g = both;
        return ClampTo<kMax>(g);
    }

    // Any site, classified by position: the path of the outer two rows and
    // columns, where the neighbourhoods are cut by the border.
    static int Site(const T* s, uint32_t w, uint32_t h, uint32_t y, uint32_t x) {
        const auto at = [&](uint32_t yy, uint32_t xx) -> int { return s[size_t{yy} * w + xx]; };
        if ((x & 1u) == GreenParity<kGreenFirst>(y)) return at(y, x);
        const bool top = y == 0, bottom = y == h - 1, left = x == 0, right = x == w - 1;
        if ((top || bottom) && (left || right)) return (at(y, left ? 1 : w - 2) + at(top ? 1 : h - 2, x)) >> 1;
        if (top || bottom) {
            const int line = at(y, x - 1) + at(y, x + 1);
            return kThreeRule ? (line + at(top ? 1 : h - 2, x)) / 3 : line >> 1;
        }
        if (left || right) {
            const int line = at(y - 1, x) + at(y + 1, x);
            return kThreeRule ? (line + at(y, left ? 1 : w - 2)) / 3 : line >> 1;
        }
        if (y == 1 || y == h - 2 || x == 1 || x == w - 2)
            return (at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1)) >> 2;
        return Directed(s + size_t{y} * w + x, w);
    }

    static void BorderRow(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t y) {
        T* d = dst + size_t{y} * w * 3 + 1;
        for (uint32_t x = 0; x < w; ++x) d[3 * size_t{x}] = static_cast<T>(Site(src, w, h, y, x));
    }

    // Rows 2 to height-3: the outer two columns by position, the interior
    // as pairs of one copy and one estimate, without bounds tests.
    static void InnerRow(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t y) {
        T* d = dst + size_t{y} * w * 3 + 1;
        for (uint32_t x : {0u, 1u, w - 2, w - 1}) d[3 * size_t{x}] = static_cast<T>(Site(src, w, h, y, x));
        const T* s = src + size_t{y} * w;
        const uint32_t g = GreenParity<kGreenFirst>(y), e = 1u - g;
        for (uint32_t x = 2; x + 1 <= w - 3; x += 2) {
            d[3 * size_t{x + g}] = s[x + g];
            d[3 * size_t{x + e}] = static_cast<T>(Directed(s + x + e, w));
        }
    }

    static void Run(T* dst, const T* src, uint32_t w, uint32_t h) {
        BorderRow(dst, src, w, h, 0);
        BorderRow(dst, src, w, h, 1);
        const int64_t pairs = (static_cast<int64_t>(h) - 4) / 2;
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < pairs; ++i) {
            const uint32_t y = 2 + 2 * static_cast<uint32_t>(i);
            InnerRow(dst, src, w, h, y);
            InnerRow(dst, src, w, h, y + 1);
        }
        BorderRow(dst, src, w, h, h - 2);
        BorderRow(dst, src, w, h, h - 1);
    }
};

}  // namespace

void DirectedGreenColorFirst8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<8, 20, false, false>::Run(dst, src, width, height);
}
void DirectedGreenColorFirst10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<10, 80, false, false>::Run(dst, src, width, height);
}
void DirectedGreenColorFirst12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<12, 320, false, false>::Run(dst, src, width, height);
}
void DirectedGreenGreenFirst8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<8, 20, true, true>::Run(dst, src, width, height);
}
// The 10-bit green-first member takes the line rule on the frame.
void DirectedGreenGreenFirst10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<10, 80, true, false>::Run(dst, src, width, height);
}
void DirectedGreenGreenFirst12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height) {
    DirectedGreen<12, 320, true, true>::Run(dst, src, width, height);
}

}  // namespace kiv::colour
