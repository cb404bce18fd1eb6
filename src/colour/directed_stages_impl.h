// The stage templates behind the named stage kernels, shared with the fast
// path, which takes their per-site rules for the rows and columns near the
// border.
#pragma once

#include <initializer_list>

#include "colour/directed_common.h"
#include "common/parallel.h"

namespace kiv::colour::detail {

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
        // A pair reads two mosaic rows and writes the greens of two pixel rows.
        common::ParallelRows(0, pairs, 8 * sizeof(T) * w, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i) {
                const uint32_t y = 2 + 2 * static_cast<uint32_t>(i);
                InnerRow(dst, src, w, h, y);
                InnerRow(dst, src, w, h, y + 1);
            }
        });
        BorderRow(dst, src, w, h, h - 2);
        BorderRow(dst, src, w, h, h - 1);
    }
};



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

    // Any site, by position.
    static void AnySite(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t y, uint32_t x, Slots slots) {
        const bool inner = y >= 2 && y + 3 <= h && x >= 1 && x + 2 <= w;
        if (!inner || (x & 1u) != GreenParity<kGreenFirst>(y)) {
            BorderSite(dst, src, w, h, y, x, slots);
            return;
        }
        T* p = dst + (size_t{y} * w + x) * 3;
        const T* s = src + size_t{y} * w + x;
        const ptrdiff_t w3 = static_cast<ptrdiff_t>(w) * 3, ws = static_cast<ptrdiff_t>(w);
        const int gc = p[1];
        p[slots.RowColour(y)] = static_cast<T>(Difference(gc, p[1 - 3], p[1 + 3], s[-1], s[1]));
        p[slots.ColumnColour(y)] = static_cast<T>(Difference(gc, p[1 - w3], p[1 + w3], s[-ws], s[ws]));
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
        common::ParallelRows(0, pairs, 8 * sizeof(T) * w, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i) {
                const uint32_t y = 2 + 2 * static_cast<uint32_t>(i);
                InnerRow(dst, src, w, h, y, slots);
                InnerRow(dst, src, w, h, y + 1, slots);
            }
        });
        BorderRow(dst, src, w, h, h - 2, slots);
        BorderRow(dst, src, w, h, h - 1, slots);
    }
};

template <int kBits, uint32_t kRedRow, uint32_t kRedCol>
using ChromaAtGreenMember = ChromaAtGreen<kBits, ChromaThresholds<kBits>::kT, ChromaThresholds<kBits>::kD, kRedRow, kRedCol>;



// One member: bits per sample, thresholds T and D, layout, and whether the
// right column takes the mean of the sites above and below (instead of the
// copy from its left neighbour).
template <int kBits, int kT, int kD, bool kGreenFirst, bool kRightColumnMean>
struct ChromaAtChroma {
    using T = typename Depth<kBits>::Sample;
    static constexpr int kMax = Depth<kBits>::kMax;

    // The opposite-colour cascade at an inner site. p points at the pixel's
    // first sample, c is the index of the colour being filled, w3 the
    // samples per row.
    static int Cascade(const T* p, uint32_t c, ptrdiff_t w3) {
        const T* u = p - w3;
        const T* d = p + w3;
        const T* l = p - 3;
        const T* r = p + 3;
        const int gc = p[1], gu = u[1], gd = d[1], gl = l[1], gr = r[1];
        const int cu = u[c], cd = d[c], cl = l[c], cr = r[c];
        const int lv = 2 * gc - gu - gd, lh = 2 * gc - gl - gr;
        const int alv = Abs(lv), alh = Abs(lh);
        int v;
        if (alh < kT && alv < kT) {
            v = (cu + cd + cl + cr + lv + lh) >> 2;
        } else if (alh < alv && alh < kT) {
            v = (cl + cr + lh) >> 1;
        } else if (alh >= alv && alv < kT) {
            v = (cu + cd + lv) >> 1;
        } else {
            // Pairs: up-right, down-right, down-left, up-left.
            const int q[4] = {2 * gc - gr - gu, 2 * gc - gr - gd, 2 * gc - gl - gd, 2 * gc - gl - gu};
            const int qa[4] = {Abs(q[0]), Abs(q[1]), Abs(q[2]), Abs(q[3])};
            const int cp[4] = {cr + cu, cr + cd, cl + cd, cl + cu};
            const int j = Least(qa[0], qa[1], qa[2], qa[3]);
            if (qa[j] < kT) {
                v = (cp[j] + q[j]) >> 1;
            } else {
                // Single neighbours: up, right, down, left.
                const int e[4] = {gc - gu, gc - gr, gc - gd, gc - gl};
                const int ce[4] = {cu, cr, cd, cl};
                const int k = Least(Abs(e[0]), Abs(e[1]), Abs(e[2]), Abs(e[3]));
                v = Abs(e[k]) < kD ? ce[k] + e[k] : (cu + cd + cl + cr + lv + lh) >> 2;
            }
        }
        return ClampTo<kMax>(v);
    }

    struct Layout {
        uint32_t red, blue;
        uint32_t evenRowIsRed;  // 1 when the red or blue sites of even rows are red
        Layout(uint32_t order, uint32_t phase)
            : red(order == 1 ? 2 : 0), blue(order == 1 ? 0 : 2), evenRowIsRed(phase == 0 || phase == 2) {}
        // The colour that the red or blue sites of row y are missing.
        uint32_t Missing(uint32_t y) const { return ((y & 1u) == 0) == (evenRowIsRed != 0) ? blue : red; }
    };

    static T* Px(T* dst, uint32_t w, uint32_t y, uint32_t x) { return dst + (size_t{y} * w + x) * 3; }

    // A red or blue site on the outer rows and columns.
    static void FrameSite(T* dst, uint32_t w, uint32_t h, uint32_t y, uint32_t x, uint32_t c) {
        T* p = Px(dst, w, y, x);
        if (y == 0) p[c] = Px(dst, w, 1, x)[c];
        else if (y == h - 1) p[c] = Px(dst, w, h - 2, x)[c];
        else if (x == 0) p[c] = Px(dst, w, y, 1)[c];
        else if (kRightColumnMean) p[c] = static_cast<T>((Px(dst, w, y - 1, x)[c] + Px(dst, w, y + 1, x)[c]) >> 1);
        else p[c] = Px(dst, w, y, w - 2)[c];
    }

    // Any site, by position; green sites are left alone.
    static void AnySite(T* dst, uint32_t w, uint32_t h, uint32_t y, uint32_t x, const Layout& lay) {
        if ((x & 1u) == GreenParity<kGreenFirst>(y)) return;
        const uint32_t c = lay.Missing(y);
        if (y == 0 || y == h - 1 || x == 0 || x == w - 1) {
            FrameSite(dst, w, h, y, x, c);
            return;
        }
        T* p = Px(dst, w, y, x);
        p[c] = static_cast<T>(Cascade(p, c, static_cast<ptrdiff_t>(w) * 3));
    }

    static void EdgeRow(T* dst, uint32_t w, uint32_t h, uint32_t y, const Layout& lay) {
        const uint32_t c = lay.Missing(y);
        for (uint32_t x = 1u - GreenParity<kGreenFirst>(y); x < w; x += 2) FrameSite(dst, w, h, y, x, c);
    }

    static void InnerRow(T* dst, uint32_t w, uint32_t h, uint32_t y, const Layout& lay) {
        const uint32_t c = lay.Missing(y);
        const uint32_t first = 1u - GreenParity<kGreenFirst>(y);  // column of the first red or blue site
        const ptrdiff_t w3 = static_cast<ptrdiff_t>(w) * 3;
        if (first == 0) FrameSite(dst, w, h, y, 0, c);
        else FrameSite(dst, w, h, y, w - 1, c);
        // Inner red and blue sites: columns first+... within 1 .. width-2.
        const uint32_t x0 = first == 0 ? 2 : 1;
        const uint32_t x1 = first == 0 ? w - 2 : w - 3;  // last inner site of this parity
        T* row = Px(dst, w, y, 0);
        for (uint32_t x = x0; x <= x1; x += 2) {
            T* p = row + 3 * size_t{x};
            p[c] = static_cast<T>(Cascade(p, c, w3));
        }
    }

    static void Run(T* dst, uint32_t w, uint32_t h, uint32_t order, uint32_t phase) {
        const Layout lay(order, phase);
        EdgeRow(dst, w, h, 0, lay);
        const int64_t pairs = (static_cast<int64_t>(h) - 2) / 2;
        common::ParallelRows(0, pairs, 12 * sizeof(T) * w, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i) {
                const uint32_t y = 1 + 2 * static_cast<uint32_t>(i);
                InnerRow(dst, w, h, y, lay);
                InnerRow(dst, w, h, y + 1, lay);
            }
        });
        EdgeRow(dst, w, h, h - 1, lay);
    }
};

template <int kBits, bool kGreenFirst, bool kRightColumnMean = false>
using ChromaAtChromaMember = ChromaAtChroma<kBits, ChromaThresholds<kBits>::kT, ChromaThresholds<kBits>::kD, kGreenFirst, kRightColumnMean>;


}  // namespace kiv::colour::detail
