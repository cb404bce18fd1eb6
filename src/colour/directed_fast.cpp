#include "colour/directed_fast.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define KIV_FAST_DIRECTED 1
#include <emmintrin.h>
#else
#define KIV_FAST_DIRECTED 0
#endif

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "colour/directed_stages_impl.h"

namespace kiv::colour {

#if KIV_FAST_DIRECTED
namespace {

// ---------------------------------------------------------------- 8 x int16 helpers
// Every intermediate of the rules fits in 16 bits for samples below 2^12:
// the largest is the four-neighbour sum of the opposite-colour rule,
// 4 x 4095 + 2 x 8190 = 32760.

using V = __m128i;
constexpr uint32_t kLanes = 8;

inline V Zero() { return _mm_setzero_si128(); }
inline V Splat(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline V Load(const uint8_t* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V*>(p)), Zero()); }
inline V Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline V Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline void Store(uint16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
inline void Store(uint8_t* p, V v) { _mm_storel_epi64(reinterpret_cast<V*>(p), _mm_packus_epi16(v, v)); }
inline V Add(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
inline V Abs(V a) { return _mm_max_epi16(a, Sub(Zero(), a)); }
inline V Lt(V a, V b) { return _mm_cmplt_epi16(a, b); }
inline V Eq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V Sel(V m, V a, V b) { return Or(And(m, a), AndNot(m, b)); }  // m ? a : b
template <int k>
inline V Sra(V a) {
    return _mm_srai_epi16(a, k);
}
inline V Clamp(V v, V max) { return _mm_min_epi16(_mm_max_epi16(v, Zero()), max); }

// Mask of the lanes of a block starting at column x whose column parity is p.
inline V ParityLanes(uint32_t x, uint32_t p) {
    const V even = _mm_set_epi16(0, -1, 0, -1, 0, -1, 0, -1);  // lanes 0, 2, 4, 6
    return (x & 1u) == p ? even : AndNot(even, Splat(-1));
}

// Runs f(x) on blocks of 8 columns covering [x0, x1), the last block moved
// back to end at x1; needs x1 - x0 >= 8. Blocks may overlap, so f must not
// read what it writes.
template <class F>
inline void Blocks(uint32_t x0, uint32_t x1, F f) {
    for (uint32_t x = x0;; x += kLanes) {
        if (x + kLanes > x1) x = x1 - kLanes;
        f(x);
        if (x + kLanes >= x1) break;
    }
}

// ---------------------------------------------------------------- the three stages, fused

// Per row, the stages keep planar rows: G (stage 1), RowC (the colour of the
// row's red or blue sites: the mosaic there, stage 2 at green sites), ColC
// (the other colour: stage 2 at green sites) and C3 (ColC with stage 3 at
// the red and blue sites). At a red or blue site the missing colour is the
// column colour of its row, which is the row colour of the rows above and
// below, so stage 3 reads RowC there and ColC to the left and right.
template <class T, int kBits, uint32_t kRedRow, uint32_t kRedCol, bool kThreeRule, bool kRightMean>
struct Fused {
    static constexpr bool kGreenFirst = ((kRedRow + kRedCol) & 1u) == 1u;
    static constexpr int kMax = (1 << kBits) - 1;
    static constexpr int kT1 = 20 << (kBits - 8);
    static constexpr int kT = ChromaThresholds<kBits>::kT;
    static constexpr int kD = ChromaThresholds<kBits>::kD;
    using Stage1 = detail::DirectedGreen<kBits, kT1, kGreenFirst, kThreeRule>;
    using Stage2 = detail::ChromaAtGreen<kBits, kT, kD, kRedRow, kRedCol>;
    using Stage3 = detail::ChromaAtChroma<kBits, kT, kD, kGreenFirst, kRightMean>;

    static constexpr size_t kRowsPerThread = 13;  // 4 G, 4 RowC, 4 ColC, 1 C3

    struct Image {
        T* dst;
        const T* src;
        uint32_t w, h;
        uint32_t red, blue;  // sample index of each colour in a pixel
    };

    // Stage 1 of row y (1 <= y <= height-2).
    static void GreenRow(const Image& im, int16_t* g, uint32_t y) {
        const uint32_t w = im.w, h = im.h;
        if (y == 1 || y == h - 2) {
            for (uint32_t x = 0; x < w; ++x) g[x] = static_cast<int16_t>(Stage1::Site(im.src, w, h, y, x));
            return;
        }
        for (uint32_t x : {0u, 1u, w - 2, w - 1}) g[x] = static_cast<int16_t>(Stage1::Site(im.src, w, h, y, x));
        const T* s = im.src + size_t{y} * w;
        const T* u = s - w;
        const T* uu = u - w;
        const T* d = s + w;
        const T* dd = d + w;
        const uint32_t gp = GreenParity<kGreenFirst>(y);
        const V thr = Splat(kT1), mx = Splat(kMax);
        Blocks(2, w - 2, [&](uint32_t x) {
            const V c = Load(s + x), gl = Load(s + x - 1), gr = Load(s + x + 1), gu = Load(u + x), gd = Load(d + x);
            const V c2 = Add(c, c);
            const V lh = Sub(Sub(c2, Load(s + x - 2)), Load(s + x + 2));
            const V lv = Sub(Sub(c2, Load(uu + x)), Load(dd + x));
            const V dh = Add(Abs(Sub(gl, gr)), Abs(lh));
            const V dv = Add(Abs(Sub(gu, gd)), Abs(lv));
            const V sh = Add(gl, gr), sv = Add(gu, gd);
            const V both = Add(Sra<2>(Add(sh, sv)), Sra<3>(Add(lh, lv)));
            const V hor = Add(Sra<1>(sh), Sra<2>(lh));
            const V ver = Add(Sra<1>(sv), Sra<2>(lv));
            const V useBoth = Or(And(Lt(dh, thr), Lt(dv, thr)), Eq(dh, dv));
            const V est = Clamp(Sel(useBoth, both, Sel(Lt(dh, dv), hor, ver)), mx);
            Store(g + x, Sel(ParityLanes(x, gp), c, est));
        });
    }

    // The colour-difference rule of stage 2 on 8 lanes.
    static V Difference(V gc, V g1, V g2, V c1, V c2) {
        const V lap = Sub(Sub(Add(gc, gc), g1), g2);
        const V d1 = Sub(gc, g1), d2 = Sub(gc, g2);
        const V a1 = Abs(d1), a2 = Abs(d2), dd = Splat(kD);
        const V mean = Or(Lt(Abs(lap), Splat(kT)), And(Lt(a1, dd), Lt(a2, dd)));
        const V vMean = Sra<1>(Add(Add(c1, c2), lap));
        const V vSide = Sel(Lt(a1, a2), Add(c1, d1), Add(c2, d2));
        return Clamp(Sel(mean, vMean, vSide), Splat(kMax));
    }

    // Stage 2 of row r (2 <= r <= height-3).
    static void ChromaRow(const Image& im, int16_t* rowC, int16_t* colC, const int16_t* gu, const int16_t* g,
                          const int16_t* gd, uint32_t r) {
        const uint32_t w = im.w;
        const T* s = im.src + size_t{r} * w;
        const T* su = s - w;
        const T* sd = s + w;
        const uint32_t gp = GreenParity<kGreenFirst>(r);
        for (uint32_t x : {0u, w - 1}) {
            const bool green = (x & 1u) == gp;
            rowC[x] = static_cast<int16_t>(green ? s[x == 0 ? 1 : w - 2] : s[x]);
            colC[x] = static_cast<int16_t>(green ? (su[x] + sd[x]) >> 1 : 0);
        }
        Blocks(1, w - 1, [&](uint32_t x) {
            const V gc = Load(g + x);
            const V h = Difference(gc, Load(g + x - 1), Load(g + x + 1), Load(s + x - 1), Load(s + x + 1));
            const V v = Difference(gc, Load(gu + x), Load(gd + x), Load(su + x), Load(sd + x));
            Store(rowC + x, Sel(ParityLanes(x, gp), h, Load(s + x)));
            Store(colC + x, v);
        });
    }

    // Least of four magnitudes with the fixed tie-break, carrying two values
    // along: the signed term and the colour sum that go with each candidate.
    struct Pick {
        V a, q, c;
    };
    static Pick Least(const Pick& p0, const Pick& p1, const Pick& p2, const Pick& p3) {
        const V m1 = Lt(p0.a, p1.a), m2 = Lt(p2.a, p3.a);
        const Pick lo{Sel(m1, p0.a, p1.a), Sel(m1, p0.q, p1.q), Sel(m1, p0.c, p1.c)};
        const Pick hi{Sel(m2, p2.a, p3.a), Sel(m2, p2.q, p3.q), Sel(m2, p2.c, p3.c)};
        const V m = Lt(lo.a, hi.a);
        return {Sel(m, lo.a, hi.a), Sel(m, lo.q, hi.q), Sel(m, lo.c, hi.c)};
    }

    // Stage 3 of row r (3 <= r <= height-4) into c3.
    static void OppositeRow(const Image& im, int16_t* c3, const int16_t* gu, const int16_t* g, const int16_t* gd,
                            const int16_t* rowCu, const int16_t* rowCd, const int16_t* colC, uint32_t r) {
        const uint32_t w = im.w;
        const uint32_t gp = GreenParity<kGreenFirst>(r);
        for (uint32_t x : {0u, w - 1}) {
            if ((x & 1u) == gp) c3[x] = colC[x];
            else if (x == 0) c3[x] = colC[1];
            else if (kRightMean) c3[x] = static_cast<int16_t>((rowCu[x] + rowCd[x]) >> 1);
            else c3[x] = colC[w - 2];
        }
        const V thr = Splat(kT), dlim = Splat(kD), mx = Splat(kMax);
        Blocks(1, w - 1, [&](uint32_t x) {
            const V c = Load(g + x), vu = Load(gu + x), vd = Load(gd + x), vl = Load(g + x - 1), vr = Load(g + x + 1);
            const V cu = Load(rowCu + x), cd = Load(rowCd + x), cl = Load(colC + x - 1), cr = Load(colC + x + 1);
            const V c2 = Add(c, c);
            const V lv = Sub(Sub(c2, vu), vd), lh = Sub(Sub(c2, vl), vr);
            const V alv = Abs(lv), alh = Abs(lh);
            const V all = Sra<2>(Add(Add(Add(cu, cd), Add(cl, cr)), Add(lv, lh)));
            const V lineH = Sra<1>(Add(Add(cl, cr), lh));
            const V lineV = Sra<1>(Add(Add(cu, cd), lv));
            const V q0 = Sub(Sub(c2, vr), vu), q1 = Sub(Sub(c2, vr), vd);
            const V q2 = Sub(Sub(c2, vl), vd), q3 = Sub(Sub(c2, vl), vu);
            const Pick pair = Least({Abs(q0), q0, Add(cr, cu)}, {Abs(q1), q1, Add(cr, cd)},
                                    {Abs(q2), q2, Add(cl, cd)}, {Abs(q3), q3, Add(cl, cu)});
            const V e0 = Sub(c, vu), e1 = Sub(c, vr), e2 = Sub(c, vd), e3 = Sub(c, vl);
            const Pick one = Least({Abs(e0), e0, cu}, {Abs(e1), e1, cr}, {Abs(e2), e2, cd}, {Abs(e3), e3, cl});
            // From the last resort up to the first step, each qualifying
            // step overrides the ones after it.
            V v = all;
            v = Sel(Lt(one.a, dlim), Add(one.c, one.q), v);
            v = Sel(Lt(pair.a, thr), Sra<1>(Add(pair.c, pair.q)), v);
            const V hBetter = Lt(alh, alv);
            v = Sel(AndNot(hBetter, Lt(alv, thr)), lineV, v);
            v = Sel(And(hBetter, Lt(alh, thr)), lineH, v);
            v = Sel(And(Lt(alh, thr), Lt(alv, thr)), all, v);
            Store(c3 + x, Sel(ParityLanes(x, gp), Load(colC + x), Clamp(v, mx)));
        });
    }

    static void Assemble(const Image& im, const int16_t* rowC, const int16_t* g, const int16_t* c3, uint32_t r) {
        const bool rowIsRed = (r & 1u) == kRedRow;
        const uint32_t sr = rowIsRed ? im.red : im.blue, sc = rowIsRed ? im.blue : im.red;
        T* p = im.dst + size_t{r} * im.w * 3;
        for (uint32_t x = 0; x < im.w; ++x, p += 3) {
            p[sr] = static_cast<T>(rowC[x]);
            p[1] = static_cast<T>(g[x]);
            p[sc] = static_cast<T>(c3[x]);
        }
    }

    // Output rows [y0, y1) within [3, height-3), in one pass through a
    // window of planar rows.
    static void Band(const Image& im, int16_t* mem, size_t stride, uint32_t y0, uint32_t y1) {
        int16_t* g[4];
        int16_t* rowC[4];
        int16_t* colC[4];
        for (int i = 0; i < 4; ++i) {
            g[i] = mem + stride * i;
            rowC[i] = mem + stride * (4 + i);
            colC[i] = mem + stride * (8 + i);
        }
        int16_t* c3 = mem + stride * 12;
        for (uint32_t k = y0 - 2; k <= y1 + 1; ++k) {
            GreenRow(im, g[k & 3], k);
            if (k >= y0) {
                const uint32_t r = k - 1;
                ChromaRow(im, rowC[r & 3], colC[r & 3], g[(r - 1) & 3], g[r & 3], g[(r + 1) & 3], r);
            }
            if (k >= y0 + 2) {
                const uint32_t r = k - 2;
                OppositeRow(im, c3, g[(r - 1) & 3], g[r & 3], g[(r + 1) & 3], rowC[(r - 1) & 3], rowC[(r + 1) & 3],
                            colC[r & 3], r);
                Assemble(im, rowC[r & 3], g[r & 3], c3, r);
            }
        }
    }

    static bool Run(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t order, uint32_t phase) {
        if (w < 12 || h < 8) return false;
        const int threads = std::max(1, omp_get_max_threads());
        const size_t stride = size_t{w} + kLanes;
        const size_t need = kRowsPerThread * stride * static_cast<size_t>(threads);
        // The windows are kept per calling thread, so a stream of frames of
        // one size allocates once.
        thread_local std::unique_ptr<int16_t[]> windows;
        thread_local size_t capacity = 0;
        if (capacity < need) {
            windows.reset(new (std::nothrow) int16_t[need]);
            capacity = windows ? need : 0;
            if (!windows) return false;
        }
        int16_t* mem = windows.get();
        const Image im{dst, src, w, h, order == 1 ? 2u : 0u, order == 1 ? 0u : 2u};
        const typename Stage2::Slots slots(order);
        const typename Stage3::Layout layout(order, phase);
        const uint32_t border[6] = {0, 1, 2, h - 3, h - 2, h - 1};
        constexpr uint32_t kChunk = 256;
        const uint32_t chunks = (w + kChunk - 1) / kChunk;
        const int64_t borderWork = int64_t{6} * chunks;

#pragma omp parallel num_threads(threads) if (uint64_t{w} * h >= kParallelMinPixels)
        {
            const uint32_t t = static_cast<uint32_t>(omp_get_thread_num());
            const uint32_t nt = static_cast<uint32_t>(omp_get_num_threads());
            const uint32_t rows = h - 6, per = (rows + nt - 1) / nt;
            const uint32_t y0 = 3 + std::min(rows, t * per), y1 = 3 + std::min(rows, (t + 1) * per);
            if (y0 < y1) Band(im, mem + kRowsPerThread * stride * t, stride, y0, y1);

            // The three rows at the top and at the bottom, stage by stage by
            // the per-site rules; they read the inner rows written above.
            auto span = [&](int64_t i, uint32_t& y, uint32_t& xa, uint32_t& xb) {
                y = border[i / chunks];
                xa = static_cast<uint32_t>(i % chunks) * kChunk;
                xb = std::min(w, xa + kChunk);
            };
#pragma omp for schedule(static)
            for (int64_t i = 0; i < borderWork; ++i) {
                uint32_t y, xa, xb;
                span(i, y, xa, xb);
                T* d = dst + size_t{y} * w * 3 + 1;
                for (uint32_t x = xa; x < xb; ++x) d[3 * size_t{x}] = static_cast<T>(Stage1::Site(src, w, h, y, x));
            }
#pragma omp for schedule(static)
            for (int64_t i = 0; i < borderWork; ++i) {
                uint32_t y, xa, xb;
                span(i, y, xa, xb);
                for (uint32_t x = xa; x < xb; ++x) Stage2::AnySite(dst, src, w, h, y, x, slots);
            }
#pragma omp for schedule(static)
            for (int64_t i = 0; i < borderWork; ++i) {
                uint32_t y, xa, xb;
                span(i, y, xa, xb);
                for (uint32_t x = xa; x < xb; ++x) Stage3::AnySite(dst, w, h, y, x, layout);
            }
        }
        return true;
    }
};

template <class T, int kBits, bool kThreeRule, bool kRightMean>
bool FastDemosaic(T* dst, const T* src, uint32_t w, uint32_t h, uint32_t order, uint32_t phase) {
    switch (phase) {
        case 0: return Fused<T, kBits, 0, 0, false, false>::Run(dst, src, w, h, order, phase);
        case 2: return Fused<T, kBits, 0, 1, kThreeRule, kRightMean>::Run(dst, src, w, h, order, phase);
        case 3: return Fused<T, kBits, 1, 0, kThreeRule, kRightMean>::Run(dst, src, w, h, order, phase);
        default: return false;
    }
}

// ---------------------------------------------------------------- green smoothing

template <class T, int kT1, int kT2, bool kGreenFirst, bool kReciprocal>
struct FastDenoise {
    // S / Wt as the high half of S x M: M = m x 2^(16-k) reproduces
    // (S x m) >> k exactly for the reciprocal rule; for the exact rule
    // M = floor(65536 / Wt) is at most one short, which the remainder fixes.
    static constexpr int kRecipM[13] = {0, 0, 0, 0, 16384, 13120, 10928, 9368, 8192, 7288, 6560, 5960, 5464};
    static constexpr int kExactM[13] = {0, 0, 0, 0, 16384, 13107, 10922, 9362, 8192, 7281, 6553, 5957, 5461};

    static V Divide(V s, V wt) {
        V m = Zero();
        for (int k = 4; k <= 12; ++k) m = Or(m, And(Eq(wt, Splat(k)), Splat(kReciprocal ? kRecipM[k] : kExactM[k])));
        V q = _mm_mulhi_epu16(s, m);
        if (!kReciprocal) {
            const V rem = Sub(s, _mm_mullo_epi16(q, wt));
            q = Sub(q, _mm_cmpgt_epi16(rem, Sub(wt, Splat(1))));
        }
        return q;
    }

    static bool Run(T* work, const T* src, uint32_t w, uint32_t h) {
        if (w < 10) return false;
        const int64_t rows = h;
#pragma omp parallel for schedule(static) if (uint64_t{w} * h >= kParallelMinPixels)
        for (int64_t yy = 0; yy < rows; ++yy) {
            const uint32_t y = static_cast<uint32_t>(yy);
            const T* s = src + size_t{y} * w;
            T* o = work + size_t{y} * w;
            if (y == 0 || y == h - 1) {
                std::memcpy(o, s, size_t{w} * sizeof(T));
                continue;
            }
            const T* u = s - w;
            const T* d = s + w;
            o[0] = s[0];
            o[w - 1] = s[w - 1];
            const uint32_t gp = GreenParity<kGreenFirst>(y);
            const V t1 = Splat(kT1), t2 = Splat(kT2);
            Blocks(1, w - 1, [&](uint32_t x) {
                const V c = Load(s + x);
                const V n[4] = {Load(u + x - 1), Load(u + x + 1), Load(d + x + 1), Load(d + x - 1)};
                V sum = _mm_slli_epi16(c, 2), wt = Splat(4);
                for (const V& nb : n) {
                    const V diff = Abs(Sub(c, nb));
                    const V m1 = Lt(diff, t1), m2 = Lt(diff, t2);  // weight 2, 1 or 0
                    sum = Add(sum, Add(And(m1, nb), And(m2, nb)));
                    wt = Sub(Sub(wt, m1), m2);
                }
                Store(o + x, Sel(ParityLanes(x, gp), Divide(sum, wt), c));
            });
        }
        return true;
    }
};

}  // namespace

bool HaveFastDirected() { return true; }

bool FastDemosaicDirected8(uint8_t* dst, const uint8_t* src, uint32_t width, uint32_t height, uint32_t order,
                           uint32_t phase) {
    return FastDemosaic<uint8_t, 8, true, false>(dst, src, width, height, order, phase);
}
bool FastDemosaicDirected10(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase) {
    return FastDemosaic<uint16_t, 10, false, true>(dst, src, width, height, order, phase);
}
bool FastDemosaicDirected12(uint16_t* dst, const uint16_t* src, uint32_t width, uint32_t height, uint32_t order,
                            uint32_t phase) {
    return FastDemosaic<uint16_t, 12, true, false>(dst, src, width, height, order, phase);
}

bool FastCopyDenoise8(uint8_t* work, const uint8_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    if (phase == 0) return FastDenoise<uint8_t, 6, 12, false, true>::Run(work, src, width, height);
    return FastDenoise<uint8_t, 6, 12, true, false>::Run(work, src, width, height);
}
bool FastCopyDenoise10(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    if (phase == 0) return FastDenoise<uint16_t, 6, 12, false, true>::Run(work, src, width, height);
    return FastDenoise<uint16_t, 25, 50, true, true>::Run(work, src, width, height);
}
bool FastCopyDenoise12(uint16_t* work, const uint16_t* src, uint32_t width, uint32_t height, uint32_t phase) {
    if (phase == 0) return FastDenoise<uint16_t, 100, 200, false, false>::Run(work, src, width, height);
    return FastDenoise<uint16_t, 100, 200, true, false>::Run(work, src, width, height);
}

#else  // no vector unit: the stage kernels do all the work

bool HaveFastDirected() { return false; }
bool FastDemosaicDirected8(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool FastDemosaicDirected10(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool FastDemosaicDirected12(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool FastCopyDenoise8(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t) { return false; }
bool FastCopyDenoise10(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t) { return false; }
bool FastCopyDenoise12(uint16_t*, const uint16_t*, uint32_t, uint32_t, uint32_t) { return false; }

#endif

}  // namespace kiv::colour
