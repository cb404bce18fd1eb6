/*
 * Builds test mosaics and turns them into three-channel images in plain integer arithmetic, one
 * site at a time. The interpolation stages share one interleaved dst and must run in order: green
 * fills channel 1, green sites then get their other two colours from src and that green, and red
 * and blue sites last take the colour they lack from neighbouring green sites. Green smoothing
 * stands apart and works on the mosaic itself.
 */
#include "support/directed_reference.h"

#include <cstdlib>

namespace kiv::test {
namespace {

int Clamp(int v, int bits) {
    const int max = (1 << bits) - 1;
    return v < 0 ? 0 : (v > max ? max : v);
}

// Floor division of a possibly negative sum by 2^k.
int Shr(int v, int k) {
    // Division truncates toward zero, so an inexact negative quotient is lowered by one to match
    // an arithmetic right shift: -5 by 2^1 gives -2 remainder -1, hence -3.
    int d = 1 << k;
    int q = v / d;
    if (v % d != 0 && v < 0) --q;
    return q;
}

bool Inside(int w, int h, int y, int x) { return y >= 0 && y < h && x >= 0 && x < w; }

// Colour of a site: 0 red, 1 green, 2 blue, for phases 0 RGGB, 1 BGGR,
// 2 GRBG, 3 GBRG.
int SiteColour(int phase, int y, int x) {
    // Each row is a 2x2 tile read left to right, top to bottom. Coordinates must not be negative,
    // or % yields a negative index.
    static const int kTop[4][4] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};
    return kTop[phase][(y % 2) * 2 + (x % 2)];
}

}  // namespace

Plane RandomPlane(size_t n, int w, int bits, std::mt19937& rng, int texture) {
    const int max = (1 << bits) - 1;
    Plane p(n);
    std::uniform_int_distribution<int> any(0, max);
    // Amplitude scales with depth: 12 at 8 bits becomes 48 at 10. Below 8 bits the shift count
    // would be negative.
    const int amp = (texture == 1 ? 12 : 40) << (bits - 8);
    std::uniform_int_distribution<int> noise(-amp, amp);
    for (size_t i = 0; i < n; ++i) {
        const int y = static_cast<int>(i / w), x = static_cast<int>(i % w);
        int v;
        if (texture == 0) v = any(rng);
        else if (texture == 3) v = any(rng) % 2 ? max : 0;
        else if (texture == 1) v = (max / 3) + ((x + y) << (bits - 8)) + noise(rng);
        else v = (((x / 3) + (y / 5)) % 2 ? max * 3 / 4 : max / 5) + noise(rng);
        p[i] = v < 0 ? 0 : (v > max ? max : v);
    }
    return p;
}

void RefDirectedGreen(Plane& dst, const Plane& src, int w, int h, RefLayout lay, bool threeRule) {
    // Indexed by bits - 8, so depths 8, 10 and 12 select 20, 80 and 320.
    const int thr[] = {20, 0, 80, 0, 320};
    const int T = thr[(lay.bits - 8)];
    auto s = [&](int y, int x) { return src[y * w + x]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool green = ((x + y) % 2 == 0) == lay.greenFirst;
            int g;
            if (green) {
                g = s(y, x);
            } else if (y >= 2 && y <= h - 3 && x >= 2 && x <= w - 3) {
                const int c = s(y, x);
                const int gl = s(y, x - 1), gr = s(y, x + 1), gu = s(y - 1, x), gd = s(y + 1, x);
                // Second differences of the site's own colour, zero on a flat area or linear ramp.
                // They correct the green mean: gl 100, gr 104 and lh 8 give 102 + 2 = 104.
                const int lh = 2 * c - s(y, x - 2) - s(y, x + 2);
                const int lv = 2 * c - s(y - 2, x) - s(y + 2, x);
                const int dh = std::abs(gl - gr) + std::abs(lh);
                const int dv = std::abs(gu - gd) + std::abs(lv);
                const int both = Shr(gl + gr + gu + gd, 2) + Shr(lh + lv, 3);
                // Two smooth directions, or a tie, use all four neighbours; otherwise the
                // direction with the smaller difference wins, so the mean does not cross an edge.
                if (dh < T && dv < T) g = both;
                else if (dh < dv) g = Shr(gl + gr, 1) + Shr(lh, 2);
                else if (dv < dh) g = Shr(gu + gd, 1) + Shr(lv, 2);
                else g = both;
                g = Clamp(g, lay.bits);
            } else if (y >= 1 && y <= h - 2 && x >= 1 && x <= w - 2) {
                g = (s(y - 1, x) + s(y + 1, x) + s(y, x - 1) + s(y, x + 1)) / 4;
            } else {
                int sum = 0, n = 0;
                const int dy[] = {-1, 1, 0, 0}, dx[] = {0, 0, -1, 1};
                for (int k = 0; k < 4; ++k) {
                    if (Inside(w, h, y + dy[k], x + dx[k])) {
                        sum += s(y + dy[k], x + dx[k]);
                        ++n;
                    }
                }
                const bool corner = (y == 0 || y == h - 1) && (x == 0 || x == w - 1);
                // A corner has two neighbours inside, so threeRule makes no difference there.
                if (corner) {
                    g = sum / 2;
                } else if (threeRule) {
                    g = sum / n;  // n is 3 on the frame
                } else if (y == 0 || y == h - 1) {
                    g = (s(y, x - 1) + s(y, x + 1)) / 2;
                } else {
                    g = (s(y - 1, x) + s(y + 1, x)) / 2;
                }
            }
            dst[(y * w + x) * 3 + 1] = g;
        }
    }
}

void RefChromaAtGreen(Plane& dst, const Plane& src, int w, int h, int bits, int phase, int order) {
    const int T = 50 << (bits - 8), D = 25 << (bits - 8);
    // Order 1 swaps the red and blue channels; green stays in channel 1.
    const int idx[3] = {order == 1 ? 2 : 0, 1, order == 1 ? 0 : 2};
    auto s = [&](int y, int x) { return src[y * w + x]; };
    auto G = [&](int y, int x) { return dst[(y * w + x) * 3 + 1]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int colour = SiteColour(phase, y, x);
            int* px = &dst[(y * w + x) * 3];
            if (colour != 1) {
                px[idx[colour]] = s(y, x);
                continue;
            }
            // Two estimates: the colour of the row neighbours and the colour
            // of the column neighbours.
            const int dirs[2][2][2] = {{{0, -1}, {0, 1}}, {{-1, 0}, {1, 0}}};
            for (const auto& dir : dirs) {
                const int y1 = y + dir[0][0], x1 = x + dir[0][1], y2 = y + dir[1][0], x2 = x + dir[1][1];
                // Adding 2 keeps the parity and lifts a neighbour at -1 to a usable index, 1 + 2 =
                // 3, so its colour is known even outside the image.
                const int target = SiteColour(phase, (y1 + 2) % 2 + 2, (x1 + 2) % 2 + 2);
                int v;
                if (y >= 2 && y <= h - 3 && x >= 1 && x <= w - 2) {
                    const int gc = G(y, x), g1 = G(y1, x1), g2 = G(y2, x2), c1 = s(y1, x1), c2 = s(y2, x2);
                    const int lap = 2 * gc - g1 - g2, d1 = gc - g1, d2 = gc - g2;
                    // Where green is smooth, both samples count, corrected by green's curvature:
                    // c1 60, c2 64 and lap 4 give 64. Otherwise the neighbour with the closer
                    // green is shifted by the green step, the second one on a tie.
                    if (std::abs(lap) < T || (std::abs(d1) < D && std::abs(d2) < D)) v = Shr(c1 + c2 + lap, 1);
                    else if (std::abs(d1) < std::abs(d2)) v = c1 + d1;
                    else v = c2 + d2;
                    v = Clamp(v, bits);
                } else {
                    const bool in1 = Inside(w, h, y1, x1), in2 = Inside(w, h, y2, x2);
                    if (in1 && in2) v = (s(y1, x1) + s(y2, x2)) / 2;
                    else v = in1 ? s(y1, x1) : s(y2, x2);
                }
                px[idx[target]] = v;
            }
        }
    }
}

namespace {

// Ties go to the later index in each comparison, so four equal values give 3. This order decides
// which neighbour or pair is used and so affects exact results.
int RefLeast(const int a[4]) {
    const int w1 = a[0] < a[1] ? 0 : 1;
    const int w2 = a[2] < a[3] ? 2 : 3;
    return a[w1] < a[w2] ? w1 : w2;
}

}  // namespace

// Works in place: the neighbours read for a missing colour are green sites, which this pass never
// writes, so scan order cannot change the result.
void RefChromaAtChroma(Plane& dst, int w, int h, int bits, int phase, int order, bool rightColumnMean) {
    const int T = 50 << (bits - 8), D = 25 << (bits - 8);
    const int idx[3] = {order == 1 ? 2 : 0, 1, order == 1 ? 0 : 2};
    auto at = [&](int y, int x, int k) -> int& { return dst[(y * w + x) * 3 + k]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int colour = SiteColour(phase, y, x);
            if (colour == 1) continue;
            const int c = idx[2 - colour];  // the missing colour
            int v;
            // Rows are tested before columns, so corners copy vertically and the right column's
            // mean has a row above and below.
            if (y == 0) v = at(1, x, c);
            else if (y == h - 1) v = at(h - 2, x, c);
            else if (x == 0) v = at(y, 1, c);
            else if (x == w - 1) v = rightColumnMean ? (at(y - 1, x, c) + at(y + 1, x, c)) / 2 : at(y, w - 2, c);
            else {
                const int gc = at(y, x, 1);
                // Neighbours in the order up, right, down, left.
                const int ny[4] = {y - 1, y, y + 1, y}, nx[4] = {x, x + 1, x, x - 1};
                int g[4], cc[4];
                for (int k = 0; k < 4; ++k) {
                    g[k] = at(ny[k], nx[k], 1);
                    cc[k] = at(ny[k], nx[k], c);
                }
                const int lv = 2 * gc - g[0] - g[2], lh = 2 * gc - g[3] - g[1];
                const int all = Shr(cc[0] + cc[1] + cc[2] + cc[3] + lv + lh, 2);
                if (std::abs(lh) < T && std::abs(lv) < T) {
                    v = all;
                } else if (std::abs(lh) < std::abs(lv) && std::abs(lh) < T) {
                    v = Shr(cc[3] + cc[1] + lh, 1);
                } else if (std::abs(lh) >= std::abs(lv) && std::abs(lv) < T) {
                    v = Shr(cc[0] + cc[2] + lv, 1);
                } else {
                    // Pairs (up, right), (down, right), (down, left), (up, left).
                    const int pa[4] = {0, 2, 2, 0}, pb[4] = {1, 1, 3, 3};
                    // Both straight curvatures are at least T here, so each pair of adjacent
                    // neighbours gets its own curvature and the flattest pair is tried.
                    int q[4], qa[4];
                    for (int k = 0; k < 4; ++k) {
                        q[k] = 2 * gc - g[pa[k]] - g[pb[k]];
                        qa[k] = std::abs(q[k]);
                    }
                    const int j = RefLeast(qa);
                    if (qa[j] < T) {
                        v = Shr(cc[pa[j]] + cc[pb[j]] + q[j], 1);
                    } else {
                        int e[4], ea[4];
                        for (int k = 0; k < 4; ++k) {
                            e[k] = gc - g[k];
                            ea[k] = std::abs(e[k]);
                        }
                        const int m = RefLeast(ea);
                        // The last resort is the single neighbour closest in green: gc 100, g 90
                        // and cc 50 give 60. If even that step reaches D, the four-way mean is
                        // used.
                        v = ea[m] < D ? cc[m] + e[m] : all;
                    }
                }
                v = Clamp(v, bits);
            }
            at(y, x, c) = v;
        }
    }
}

void RefGreenDenoise(Plane& work, const Plane& src, int w, int h, bool greenFirst, int t1, int t2, bool reciprocal) {
    // m[wt] / 2^k[wt] approximates 1 / wt, slightly high for some weights, so results can differ
    // from division: a sum of 1274 with weight 5 gives 254 by division but 1274 * 205 >> 10 = 255.
    // Weights 4 and 8 divide directly and need no entry.
    const int m[13] = {0, 0, 0, 0, 0, 205, 683, 1171, 0, 911, 205, 745, 683};
    const int k[13] = {0, 0, 0, 0, 0, 10, 12, 13, 0, 13, 11, 13, 13};
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            if (((x + y) % 2 == 0) != greenFirst) continue;
            const int c = src[y * w + x];
            const int n[4] = {src[(y - 1) * w + x - 1], src[(y - 1) * w + x + 1], src[(y + 1) * w + x + 1],
                              src[(y + 1) * w + x - 1]};
            // The centre counts 4 and each diagonal green 2, 1 or 0, so wt stays between 4 and 12.
            // Reading from src keeps smoothed values out of later sums.
            int s = 4 * c, wt = 4;
            for (int v : n) {
                const int d = std::abs(c - v);
                const int weight = d < t1 ? 2 : (d < t2 ? 1 : 0);
                s += weight * v;
                wt += weight;
            }
            int q;
            if (wt == 4 || wt == 8 || !reciprocal) q = s / wt;
            else q = static_cast<int>((static_cast<int64_t>(s) * m[wt]) >> k[wt]);
            work[y * w + x] = q;
        }
    }
}

}  // namespace kiv::test
