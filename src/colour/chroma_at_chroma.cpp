#include "colour/chroma_at_chroma.h"

#include "colour/directed_common.h"

namespace kiv::colour {
namespace {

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
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < pairs; ++i) {
            const uint32_t y = 1 + 2 * static_cast<uint32_t>(i);
            InnerRow(dst, w, h, y, lay);
            InnerRow(dst, w, h, y + 1, lay);
        }
        EdgeRow(dst, w, h, h - 1, lay);
    }
};

template <int kBits, bool kGreenFirst, bool kRightColumnMean = false>
using Member = ChromaAtChroma<kBits, ChromaThresholds<kBits>::kT, ChromaThresholds<kBits>::kD, kGreenFirst, kRightColumnMean>;

}  // namespace

void ChromaAtChromaColorFirst8(uint8_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Member<8, false>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaColorFirst10(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Member<10, false>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaColorFirst12(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Member<12, false>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaGreenFirst8(uint8_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Member<8, true>::Run(dst, width, height, order, phase);
}
// The 10-bit green-first member fills the right column from the sites above
// and below instead of copying from the left.
void ChromaAtChromaGreenFirst10(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Member<10, true, true>::Run(dst, width, height, order, phase);
}
void ChromaAtChromaGreenFirst12(uint16_t* dst, uint32_t width, uint32_t height, uint32_t order, uint32_t phase) {
    Member<12, true>::Run(dst, width, height, order, phase);
}

}  // namespace kiv::colour
