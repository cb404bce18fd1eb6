// Bilinear demosaicing of mode 0: the rule, its border exceptions, and the
// interior rows through the dispatch table.
#include "colour/demosaic_bilinear.h"

#include <algorithm>
#include <cstddef>

#include "colour/dispatch_table.h"
#include "colour/kernels.h"

namespace kiv::colour {
namespace {

enum : int { kR = 0, kG = 1, kB = 2 };

// Filter colour of (y mod 2, x mod 2) for each phase.
constexpr int kSite[4][2][2] = {
    {{kR, kG}, {kG, kB}},  // RGGB
    {{kB, kG}, {kG, kR}},  // BGGR
    {{kG, kR}, {kB, kG}},  // GRBG
    {{kG, kB}, {kR, kG}},  // GBRG
};

inline int Site(Phase phase, size_t y, size_t x) { return kSite[phase][y & 1][x & 1]; }

// Storage position of colour c among a pixel's three samples.
inline int Position(int c, uint32_t channelOrder) { return channelOrder == 1 ? 2 - c : c; }

// The mean of n samples summing to sum, as the rule has it.
inline uint32_t Mean(uint32_t sum, int n) {
    switch (n) {
        case 1: return sum;
        case 2: return sum >> 1;
        case 3: return sum / 3;
        default: return sum >> 2;
    }
}

// Value of colour c at (y, x) by the rule alone: the sample itself at a site
// of that colour, else the mean of the neighbours of that colour that lie
// inside the image.
template <class T>
uint32_t RuleValue(const T* src, size_t w, size_t h, Phase phase, size_t y, size_t x, int c) {
    if (Site(phase, y, x) == c) return src[y * w + x];
    uint32_t sum = 0;
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dy == 0 && dx == 0) continue;
            const size_t yy = y + dy, xx = x + dx;  // wraps to a huge value outside
            if (yy >= h || xx >= w || Site(phase, yy, xx) != c) continue;
            sum += src[yy * w + xx];
            ++n;
        }
    }
    return Mean(sum, n);
}

// The green value of the border pixels that do not follow the rule; false for
// every other pixel.
template <class T>
bool GreenException(const T* src, size_t w, size_t h, Phase phase, size_t y, size_t x, uint32_t* v) {
    auto s = [&](size_t yy, size_t xx) { return uint32_t{src[yy * w + xx]}; };
    if (phase == kRGGB) {
        if (y != 0 || x != w - 1) return false;
        *v = (s(0, w - 1) + s(1, w - 2)) >> 1;
        return true;
    }
    if (phase != kGRBG && phase != kGBRG) return false;
    if (y < 1 || y + 2 > h || (x != 0 && x != w - 1)) return false;
    const size_t inner = x == 0 ? 1 : w - 2;
    *v = Site(phase, y, x) != kG ? s(y, inner) : (s(y, x) + s(y - 1, inner) + s(y + 1, inner)) / 3;
    return true;
}

// Stored value of colour c for interpolated value v (already clamped).
template <int Bits, class T>
struct TableMapper {
    const T* t[3];
    T operator()(int c, uint32_t v) const { return t[c][v]; }
};

// The gain table's value computed directly: floor(g x v / 1024) with
// g = 1024 gh + gl is gh v + floor(gl v / 1024). gh is capped at 2^Bits: any
// larger value saturates for v >= 1 as well, and the products stay in 32
// bits.
template <int Bits, class T>
struct GainMapper {
    uint32_t gh[3], gl[3];
    explicit GainMapper(const uint32_t gains[3]) {
        for (int c = 0; c < 3; ++c) {
            gh[c] = std::min(gains[c] >> 10, uint32_t{1} << Bits);
            gl[c] = gains[c] & 1023;
        }
    }
    T operator()(int c, uint32_t v) const {
        return static_cast<T>(std::min(MaxSample(Bits), gh[c] * v + ((gl[c] * v) >> 10)));
    }
};

// One pixel by the rule and the exceptions.
template <int Bits, class T, class Mapper>
void BorderPixel(const T* src, T* dst, size_t w, size_t h, Phase phase, const Mapper& map, uint32_t channelOrder,
                 size_t y, size_t x) {
    constexpr uint32_t kMax = MaxSample(Bits);
    T* p = dst + 3 * (y * w + x);
    for (int c = 0; c < 3; ++c) {
        uint32_t v;
        if (c != kG || !GreenException(src, w, h, phase, y, x, &v)) v = RuleValue(src, w, h, phase, y, x, c);
        p[Position(c, channelOrder)] = map(c, std::min(v, kMax));
    }
}

// Interior pixels xBegin <= x <= w-2 of row y (1 <= y <= h-2), where every
// pixel has all four direct and four diagonal neighbours. The row holds one
// chroma colour C at either the odd or the even columns and green at the
// others; the other chroma colour D lies on the rows above and below.
// xBegin is odd.
template <int Bits, class T, class Mapper>
void InteriorSpan(const T* src, T* dst, size_t w, size_t y, int C, bool chromaAtOdd, const Mapper& map,
                  uint32_t channelOrder, size_t xBegin) {
    constexpr uint32_t kMax = MaxSample(Bits);
    const T* m = src + y * w;
    const T* u = m - w;
    const T* d = m + w;
    T* out = dst + 3 * y * w;
    const int D = 2 - C;
    const int pc = Position(C, channelOrder), pd = Position(D, channelOrder);
    auto chroma = [&](size_t x) {  // a chroma site: C own, G of the cross, D of the diagonals
        T* p = out + 3 * x;
        p[pc] = map(C, std::min<uint32_t>(m[x], kMax));
        p[1] = map(kG, std::min<uint32_t>((uint32_t{u[x]} + d[x] + m[x - 1] + m[x + 1]) >> 2, kMax));
        p[pd] = map(D, std::min<uint32_t>((uint32_t{u[x - 1]} + u[x + 1] + d[x - 1] + d[x + 1]) >> 2, kMax));
    };
    auto green = [&](size_t x) {  // a green site: C from the row, D from the column
        T* p = out + 3 * x;
        p[pc] = map(C, std::min<uint32_t>((uint32_t{m[x - 1]} + m[x + 1]) >> 1, kMax));
        p[1] = map(kG, std::min<uint32_t>(m[x], kMax));
        p[pd] = map(D, std::min<uint32_t>((uint32_t{u[x]} + d[x]) >> 1, kMax));
    };
    if (chromaAtOdd) {
        for (size_t x = xBegin; x + 1 < w; x += 2) {
            chroma(x);
            green(x + 1);
        }
    } else {
        for (size_t x = xBegin; x + 1 < w; x += 2) {
            green(x);
            chroma(x + 1);
        }
    }
}

// The chroma colour of row y and whether it lies at the odd columns.
inline bool ChromaAtOdd(Phase phase, size_t y) { return Site(phase, y, 1) != kG; }
inline int RowChroma(Phase phase, size_t y) { return ChromaAtOdd(phase, y) ? Site(phase, y, 1) : Site(phase, y, 2); }

// Columns 1 <= x <= w-2 of the first or the last row, whose only
// neighbours besides its own row lie in the one row next to it: the rule
// with three, two or one neighbours, and no exception applies there.
template <int Bits, class T, class Mapper>
void EdgeRow(const T* src, T* dst, size_t w, Phase phase, const Mapper& map, uint32_t channelOrder, size_t y,
             bool first) {
    constexpr uint32_t kMax = MaxSample(Bits);
    const T* m = src + y * w;
    const T* a = first ? m + w : m - w;
    T* out = dst + 3 * y * w;
    for (size_t x = 1; x + 1 < w; ++x) {
        const int site = Site(phase, y, x);
        T* p = out + 3 * x;
        if (site == kG) {  // the row's chroma from the left and right, the other from the next row
            const int C = Site(phase, y, x + 1);
            p[Position(C, channelOrder)] = map(C, std::min<uint32_t>((uint32_t{m[x - 1]} + m[x + 1]) >> 1, kMax));
            p[1] = map(kG, std::min<uint32_t>(m[x], kMax));
            p[Position(2 - C, channelOrder)] = map(2 - C, std::min<uint32_t>(a[x], kMax));
        } else {  // G from left, right and the next row; the other chroma from its diagonals
            p[Position(site, channelOrder)] = map(site, std::min<uint32_t>(m[x], kMax));
            p[1] = map(kG, std::min<uint32_t>((uint32_t{m[x - 1]} + m[x + 1] + a[x]) / 3, kMax));
            p[Position(2 - site, channelOrder)] =
                map(2 - site, std::min<uint32_t>((uint32_t{a[x - 1]} + a[x + 1]) >> 1, kMax));
        }
    }
}

// Row y = 0 or h - 1: its corners by the rule and the exceptions, the rest
// through EdgeRow.
template <int Bits, class T, class Mapper>
void OuterRow(const T* src, T* dst, size_t w, size_t h, Phase phase, const Mapper& map, uint32_t channelOrder,
              size_t y) {
    BorderPixel<Bits>(src, dst, w, h, phase, map, channelOrder, y, 0);
    EdgeRow<Bits>(src, dst, w, phase, map, channelOrder, y, y == 0);
    BorderPixel<Bits>(src, dst, w, h, phase, map, channelOrder, y, w - 1);
}

// The interior of row y: the dispatch table's kernel for the gain rule, the
// plain loop for tables.
template <int Bits, class T, class Mapper>
void Interior(const T* src, T* dst, size_t w, Phase phase, const Mapper& map, uint32_t channelOrder, size_t y,
              BilinearInteriorFn<T> interior, const uint32_t* gains) {
    if (interior != nullptr) {
        interior(src, dst, w, y, RowChroma(phase, y), ChromaAtOdd(phase, y), gains, channelOrder);
    } else {
        InteriorSpan<Bits>(src, dst, w, y, RowChroma(phase, y), ChromaAtOdd(phase, y), map, channelOrder, 1);
    }
}

// Rows [y0, y1) of dst: every row from the mosaic rows next to it only.
template <int Bits, class T, class Mapper>
void Demosaic(const T* src, T* dst, size_t w, size_t h, Phase phase, const Mapper& map, uint32_t channelOrder,
              int64_t y0, int64_t y1, BilinearInteriorFn<T> interior = nullptr, const uint32_t* gains = nullptr) {
    for (auto y = static_cast<size_t>(y0); y < static_cast<size_t>(y1); ++y) {
        if (y == 0 || y + 1 == h) {
            OuterRow<Bits>(src, dst, w, h, phase, map, channelOrder, y);
            continue;
        }
        BorderPixel<Bits>(src, dst, w, h, phase, map, channelOrder, y, 0);
        Interior<Bits>(src, dst, w, phase, map, channelOrder, y, interior, gains);
        BorderPixel<Bits>(src, dst, w, h, phase, map, channelOrder, y, w - 1);
    }
}

}  // namespace

template <int Bits, class T>
void BuildGainTable(uint32_t gain, T* table) {
    for (uint64_t i = 0; i <= MaxSample(Bits); ++i)
        table[i] = static_cast<T>(std::min<uint64_t>(MaxSample(Bits), (uint64_t{gain} * i) >> 10));
}

template <int Bits, class T>
void DemosaicBilinearScalar(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase,
                            const T* const tables[3], uint32_t channelOrder) {
    const TableMapper<Bits, T> map{{tables[0], tables[1], tables[2]}};
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) BorderPixel<Bits>(src, dst, width, height, phase, map, channelOrder, y, x);
}

template <int Bits, class T>
void DemosaicBilinearRows(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase, const ToneMap<T>& map,
                          uint32_t channelOrder, BilinearInteriorFn<T> interior, int64_t y0, int64_t y1) {
    if (map.useTables()) {
        const TableMapper<Bits, T> m{{map.tables[0], map.tables[1], map.tables[2]}};
        Demosaic<Bits>(src, dst, width, height, phase, m, channelOrder, y0, y1);
    } else {
        const GainMapper<Bits, T> m(map.gains);
        Demosaic<Bits>(src, dst, width, height, phase, m, channelOrder, y0, y1, interior, map.gains);
    }
}

template <int Bits, class T>
void DemosaicBilinear(const T* src, T* dst, uint32_t width, uint32_t height, Phase phase, const ToneMap<T>& map,
                      uint32_t channelOrder, BilinearInteriorFn<T> interior) {
    DemosaicBilinearRows<Bits, T>(src, dst, width, height, phase, map, channelOrder, interior, 0, height);
}

template <int Bits, class T>
void BilinearInteriorFrom(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                          const uint32_t gains[3], uint32_t channelOrder, size_t xBegin) {
    InteriorSpan<Bits>(src, dst, width, y, chroma, chromaAtOdd, GainMapper<Bits, T>(gains), channelOrder, xBegin);
}

template <int Bits, class T>
void BilinearInteriorScalar(const T* src, T* dst, size_t width, size_t y, int chroma, bool chromaAtOdd,
                            const uint32_t gains[3], uint32_t channelOrder) {
    BilinearInteriorFrom<Bits, T>(src, dst, width, y, chroma, chromaAtOdd, gains, channelOrder, 1);
}

#define KIV_DEMOSAIC_INSTANCES(BITS, T)                                                                          \
    template void BuildGainTable<BITS, T>(uint32_t, T*);                                                         \
    template void DemosaicBilinearScalar<BITS, T>(const T*, T*, uint32_t, uint32_t, Phase, const T* const[3],  \
                                                  uint32_t);                                                     \
    template void DemosaicBilinear<BITS, T>(const T*, T*, uint32_t, uint32_t, Phase, const ToneMap<T>&, uint32_t, \
                                            BilinearInteriorFn<T>);                                             \
    template void DemosaicBilinearRows<BITS, T>(const T*, T*, uint32_t, uint32_t, Phase, const ToneMap<T>&,       \
                                                uint32_t, BilinearInteriorFn<T>, int64_t, int64_t);              \
    template void BilinearInteriorFrom<BITS, T>(const T*, T*, size_t, size_t, int, bool, const uint32_t[3],   \
                                                uint32_t, size_t);                                            \
    template void BilinearInteriorScalar<BITS, T>(const T*, T*, size_t, size_t, int, bool, const uint32_t[3], uint32_t);
KIV_COLOUR_DEPTHS(KIV_DEMOSAIC_INSTANCES)
#undef KIV_DEMOSAIC_INSTANCES

}  // namespace kiv::colour
