// The kernel checker: every slot of every kernel table, at every feature
// tier this processor has, against the slot's scalar kernel, bit for bit.
//
// The tables are refilled under each tier's feature mask, and each slot
// that holds a kernel not yet checked (one that differs from the scalar
// kernel and from what the slot held at the tiers below) is run beside its
// scalar twin on the same random inputs: every row length from 1 to past 80
// (even lengths only where the kernel takes Bayer mosaics, which have even
// widths), starts off their alignment, guard elements around every output,
// samples above the bit depth, and extreme gains, matrices, shifts and
// thresholds. The checker walks the library's list of tables and each
// table's own slot list, so a new slot is checked as soon as it exists, and
// a slot of a new type does not compile until it has a check here. An entry
// that may decline must run on every case of its promised domain, and every
// check must compare something.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "colour/demosaic_directed.h"
#include "colour/directed_fast.h"
#include "colour/dispatch_table.h"
#include "common/colour_exchange.h"
#include "common/justify_shift.h"
#include "kernel_tables.h"
#include "stream/enhance_kernels.h"
#include "stream/packing.h"
#include "support/directed_reference.h"
#include "support/feature_tiers.h"
#include "support/forced_pieces.h"
#include "support/slot_check.h"

namespace kiv::test {
namespace {

// ---------------------------------------------------------------- inputs

// Every row length 1..80, then lengths around the wider vector steps and a
// long row.
std::vector<size_t> RowLengths(size_t from = 1) {
    std::vector<size_t> n;
    for (size_t i = from; i <= 80; ++i) n.push_back(i);
    for (size_t i : {95u, 127u, 128u, 129u, 257u, 1001u}) n.push_back(i);
    return n;
}

// The even widths of Bayer mosaics from `from` to 80, and a few wider.
std::vector<uint32_t> EvenWidths(uint32_t from) {
    std::vector<uint32_t> n;
    for (uint32_t i = from; i <= 80; i += 2) n.push_back(i);
    for (uint32_t i : {96u, 130u, 200u}) n.push_back(i);
    return n;
}

// The samples of a depth, or every value of the sample type.
uint32_t SampleMask(int bits, bool above) {
    if (above) return bits == 8 ? 0xFFu : 0xFFFFu;
    return (1u << bits) - 1;
}

// Gains of the white balance and the mode-0 interiors: ordinary, beyond 16
// bits, and the extremes.
uint32_t RandomGain(std::mt19937& rng, int trial) {
    switch (trial % 6) {
        case 0: return rng() % 4096;
        case 1: return rng() % 70000;
        case 2: return rng() % 5000000;
        case 3: return rng();
        case 4: return trial % 12 < 6 ? 0u : 0xFFFFFFFFu;
        default: return 65535 + rng() % 3;
    }
}

std::string Gains(uint32_t r, uint32_t g, uint32_t b) {
    return std::to_string(r) + "/" + std::to_string(g) + "/" + std::to_string(b);
}

// Colour matrices: small entries, entries whose products wrap 32 bits,
// all-negative ones that switch the matrix off, the extremes, the identity.
void RandomMatrix(std::mt19937& rng, int trial, int32_t m[9]) {
    for (int i = 0; i < 9; ++i) {
        switch (trial % 6) {
            case 0: m[i] = int32_t(rng() % 4096) - 1024; break;
            case 1: m[i] = static_cast<int32_t>(rng()); break;
            case 2: m[i] = -int32_t(rng() % 100); break;
            case 3: m[i] = int32_t(rng() % 600000) - 300000; break;
            case 4: m[i] = rng() % 2 ? INT32_MAX : INT32_MIN; break;
            default: m[i] = i % 4 == 0 ? 256 : 0; break;
        }
    }
}

// The large images run with the parallel rows forced into small ranges
// handed out last to first, so that a kernel whose result depends on how
// its rows are shared out differs from its scalar twin.
constexpr uint32_t kLargeSide = 64;
int64_t PieceRowsFor(uint32_t h) { return h >= kLargeSide ? 3 : 0; }

KIV_ImageDesc Desc(uint32_t w, uint32_t h, int bits) { return KIV_ImageDesc{w, h, w, static_cast<uint16_t>(bits), 0}; }

// ---------------------------------------------------------------- colour

template <class T>
void Check(SlotCheck& s, colour::WhiteBalanceFn<T> tested, colour::WhiteBalanceFn<T> scalar) {
    const int bits = s.bits();
    int trial = 0;
    std::vector<std::pair<size_t, uint32_t>> sizes;
    for (size_t w : RowLengths()) {
        for (uint32_t h : {1u, 2u, 3u, 6u}) {
            if (w <= 200 || h <= 2) sizes.push_back({w, h});
        }
    }
    sizes.push_back({300, 70});
    for (auto [w, h] : sizes) {
        ++trial;
        const ForcedPieces pieces(PieceRowsFor(h));
        const size_t offset = trial % 4;
        const Guarded<T> before(s.rng(), w * h, offset, SampleMask(bits, trial % 2 == 1));
        KIV_BayerParam p{};
        p.gainR = RandomGain(s.rng(), trial);
        p.gainG = RandomGain(s.rng(), trial + 1);
        p.gainB = RandomGain(s.rng(), trial + 2);
        const uint32_t phase = trial % 6;  // 4 and 5 leave the mosaic unchanged
        const uint32_t shift = trial % 7 == 0 ? 32 + s.next() % 8 : s.next() % 20;
        Guarded<T> got = before, want = before;
        tested(Desc(w, h, bits), got.data(), p, phase, shift);
        scalar(Desc(w, h, bits), want.data(), p, phase, shift);
        if (!s.Same(got, want,
                    Case("width", w, "height", h, "offset", offset, "phase", phase, "shift", shift, "gains",
                         Gains(p.gainR, p.gainG, p.gainB))))
            return;
    }
}

template <class T>
void Check(SlotCheck& s, colour::ColorMatrixFn<T> tested, colour::ColorMatrixFn<T> scalar) {
    const int bits = s.bits();
    int trial = 0;
    const auto one = [&](uint32_t w, uint32_t h) {
        ++trial;
        const ForcedPieces pieces(PieceRowsFor(h));
        const size_t offset = trial % 3;
        const Guarded<T> before(s.rng(), size_t{w} * h * 3, offset, SampleMask(bits, trial % 2 == 1));
        KIV_BayerParam p{};
        RandomMatrix(s.rng(), trial, p.colorMatrix);
        p.channelOrder = s.next() % 3;
        const uint32_t shift = trial % 11 == 0 ? 40 : s.next() % 20;
        Guarded<T> got = before, want = before;
        tested(Desc(w, h, bits), got.data(), p, shift);
        scalar(Desc(w, h, bits), want.data(), p, shift);
        return s.Same(got, want,
                      Case("width", w, "height", h, "offset", offset, "matrix kind", trial % 6, "shift", shift,
                           "channelOrder", p.channelOrder));
    };
    for (size_t w : RowLengths()) {
        for (uint32_t h : {1u, 3u}) {
            if (!one(static_cast<uint32_t>(w), h)) return;
        }
    }
    one(300, 70);  // enough rows for the parallel rows to share
}

template <class T>
void Check(SlotCheck& s, colour::SharpenFn<T> tested, colour::SharpenFn<T> scalar) {
    const int bits = s.bits();
    int trial = 0;
    const auto one = [&](uint32_t w, uint32_t h) {
        ++trial;
        const ForcedPieces pieces(PieceRowsFor(h));
        const size_t offset = trial % 3;
        const Guarded<T> before(s.rng(), size_t{w} * h * 3, offset, SampleMask(bits, trial % 2 == 1));
        const Guarded<int16_t> lumaBefore(s.rng(), size_t{w} * h, trial % 2, 0xFFFF);
        KIV_BayerParam p{};
        p.sharpness = trial % 5;  // shifts 0, 0, 2, 1, 0
        Guarded<T> got = before, want = before;
        Guarded<int16_t> gotLuma = lumaBefore, wantLuma = lumaBefore;
        tested(Desc(w, h, bits), got.data(), p, gotLuma.data());
        scalar(Desc(w, h, bits), want.data(), p, wantLuma.data());
        const std::string what = Case("width", w, "height", h, "offset", offset, "sharpness", p.sharpness);
        return s.Same(got, want, what) && s.Same(gotLuma, wantLuma, "luma plane of " + what);
    };
    for (size_t w : RowLengths()) {
        for (uint32_t h : {1u, 2u, 3u, 5u}) {
            if (w > 200 && h > 3) continue;
            if (!one(static_cast<uint32_t>(w), h)) return;
        }
    }
    one(300, 70);
}

void Check(SlotCheck& s, colour::BlackLevelCutFn tested, colour::BlackLevelCutFn scalar) {
    int trial = 0;
    for (size_t w : RowLengths()) {
        ++trial;
        const uint32_t h = 1 + trial % 3;
        const Guarded<uint16_t> before(s.rng(), w * h * 3, trial % 3, SampleMask(12, trial % 2 == 1));
        KIV_BayerParam p{};
        p.blackLevelCut = trial % 10;
        p.channelOrder = s.next() % 3;
        Guarded<uint16_t> got = before, want = before;
        tested(Desc(static_cast<uint32_t>(w), h, 12), got.data(), p);
        scalar(Desc(static_cast<uint32_t>(w), h, 12), want.data(), p);
        if (!s.Same(got, want, Case("width", w, "height", h, "level", p.blackLevelCut))) return;
    }
}

// One interior row (row 1 of three).
template <class T>
void Check(SlotCheck& s, colour::BilinearInteriorFn<T> tested, colour::BilinearInteriorFn<T> scalar) {
    const int bits = s.bits();
    int trial = 0;
    for (uint32_t w : EvenWidths(2)) {
        for (int chroma : {0, 2}) {
            for (bool chromaAtOdd : {false, true}) {
                ++trial;
                const size_t offset = trial % 3;
                const Guarded<T> src(s.rng(), size_t{w} * 3, offset, SampleMask(bits, trial % 2 == 1));
                const Guarded<T> before(s.rng(), size_t{w} * 9, (trial / 3) % 2, SampleMask(bits, true));
                // Every other case with all gains below 65536 (the 8-bit kernel's
                // short form), the others of every kind.
                const bool small = s.next() % 2 == 0;
                const uint32_t gains[3] = {small ? s.next() % 65536 : RandomGain(s.rng(), trial),
                                           small ? s.next() % 65536 : RandomGain(s.rng(), trial + 2),
                                           small ? s.next() % 65536 : RandomGain(s.rng(), trial + 4)};
                const uint32_t order = s.next() % 2;
                Guarded<T> got = before, want = before;
                tested(src.data(), got.data(), w, 1, chroma, chromaAtOdd, gains, order);
                scalar(src.data(), want.data(), w, 1, chroma, chromaAtOdd, gains, order);
                if (!s.Same(got, want,
                            Case("width", w, "offset", offset, "chroma", chroma, "chromaAtOdd", chromaAtOdd, "order",
                                 order, "gains", Gains(gains[0], gains[1], gains[2]))))
                    return;
            }
        }
    }
}

struct Mosaic {
    uint32_t w, h;
};

// Bayer mosaics of even sides, from 4 to past 80 wide and at least 4 high,
// and large ones whose rows the parallel rows share out in bands.
std::vector<Mosaic> Mosaics() {
    std::vector<Mosaic> m;
    int i = 0;
    for (uint32_t w : EvenWidths(4)) m.push_back({w, 4u + 2u * static_cast<uint32_t>(i++ % 4)});
    for (Mosaic big : {Mosaic{36, 4}, Mosaic{130, 14}, Mosaic{262, 260}, Mosaic{300, 302}}) m.push_back(big);
    return m;
}

template <class T>
Guarded<T> RandomMosaic(SlotCheck& s, uint32_t w, uint32_t h, size_t offset, int texture) {
    Guarded<T> g(s.rng(), size_t{w} * h, offset, SampleMask(s.bits(), false));
    const Plane p = RandomPlane(size_t{w} * h, static_cast<int>(w), s.bits(), s.rng(), texture);
    for (size_t i = 0; i < p.size(); ++i) g.data()[i] = static_cast<T>(p[i]);
    return g;
}

bool SmoothedPhase(uint32_t phase) { return phase == 0 || phase == 2 || phase == 3; }

// A copy of the mosaic whose rows outside [from, to) are noise: a band
// entry that reads a row beyond the rows it promises gives other bytes.
template <class T>
Guarded<T> OnlyRows(SlotCheck& s, const Guarded<T>& src, uint32_t w, uint32_t h, int64_t from, int64_t to) {
    Guarded<T> g = src;
    for (int64_t y = 0; y < static_cast<int64_t>(h); ++y) {
        if (y >= from && y < to) continue;
        for (uint32_t x = 0; x < w; ++x) g.data()[size_t(y) * w + x] = static_cast<T>(s.rng()() & SampleMask(s.bits(), false));
    }
    return g;
}

// Rows per band of a trial: one, a few, odd and even, and the whole frame.
int64_t TrialBandRows(int trial, uint32_t h) { return trial % 6 == 5 ? h : 1 + trial % 7; }

// The stages take samples within the depth, as after white balance. The
// tested entry runs band by band, each band on a mosaic that holds only the
// rows it may read, against the scalar entry on the whole frame.
template <class T>
void Check(SlotCheck& s, colour::DirectedBandFn<T> tested, colour::DirectedBandFn<T> scalar) {
    int trial = 0;
    for (const Mosaic& m : Mosaics()) {
        for (uint32_t phase : {0u, 1u, 2u, 3u, 5u}) {
            for (uint32_t order : {0u, 1u}) {
                ++trial;
                if (m.w > 200 && trial % 5 != 0) continue;  // the large ones less often
                const size_t offset = trial % 2;
                const Guarded<T> src = RandomMosaic<T>(s, m.w, m.h, offset, trial % 4);
                const Guarded<T> before(s.rng(), size_t{m.w} * m.h * 3, (trial / 2) % 2, SampleMask(s.bits(), false));
                const int64_t rows = TrialBandRows(trial, m.h);
                std::vector<uint8_t> window(colour::DirectedWindowBytes(m.w, std::max<int64_t>(rows, m.h), sizeof(T)));
                Guarded<T> got = before, want = before;
                scalar(want.data(), src.data(), m.w, m.h, order, phase, 0, m.h, window.data());
                bool ran = true;
                for (int64_t y0 = 0; y0 < m.h; y0 += rows) {
                    const int64_t y1 = std::min<int64_t>(m.h, y0 + rows);
                    const Guarded<T> reach = OnlyRows(s, src, m.w, m.h, y0 - colour::kDirectedContextRows,
                                                      y1 + colour::kDirectedContextRows);
                    ran = tested(got.data(), reach.data(), m.w, m.h, order, phase, y0, y1, window.data()) && ran;
                }
                const std::string what = Case("width", m.w, "height", m.h, "phase", phase, "order", order, "texture",
                                              trial % 4, "band rows", rows);
                if (SmoothedPhase(phase) && m.w >= colour::kDirectedVectorWidth && !s.MustRun(ran, what)) return;
                if (!s.Same(got, ran ? want : before, what)) return;
            }
        }
    }
}

template <class T>
void Check(SlotCheck& s, colour::DenoiseBandFn<T> tested, colour::DenoiseBandFn<T> scalar) {
    int trial = 0;
    for (const Mosaic& m : Mosaics()) {
        for (uint32_t phase : {0u, 1u, 2u, 3u, 5u}) {
            ++trial;
            const size_t offset = trial % 2;
            const Guarded<T> src = RandomMosaic<T>(s, m.w, m.h, offset, trial % 4);
            const Guarded<T> before(s.rng(), size_t{m.w} * m.h, (trial / 2) % 2, SampleMask(s.bits(), false));
            const int64_t rows = TrialBandRows(trial, m.h);
            Guarded<T> got = before, want = before;
            scalar(want.data(), src.data(), m.w, m.h, phase, 0, m.h);
            bool ran = true;
            for (int64_t y0 = 0; y0 < m.h; y0 += rows) {
                const int64_t y1 = std::min<int64_t>(m.h, y0 + rows);
                const Guarded<T> reach = OnlyRows(s, src, m.w, m.h, y0 - 1, y1 + 1);
                ran = tested(got.data(), reach.data(), m.w, m.h, phase, y0, y1) && ran;
            }
            const std::string what =
                Case("width", m.w, "height", m.h, "phase", phase, "texture", trial % 4, "band rows", rows);
            if (SmoothedPhase(phase) && m.w >= colour::kDenoiseVectorWidth && !s.MustRun(ran, what)) return;
            if (!s.Same(got, ran ? want : before, what)) return;
        }
    }
}

// ---------------------------------------------------------------- lines

void Check(SlotCheck& s, common::ExchangeLineFn tested, common::ExchangeLineFn scalar) {
    const size_t pixel = 3 * static_cast<size_t>(s.bits()) / 8;
    for (size_t width : RowLengths(0)) {
        for (size_t offset : {0u, 1u, 3u}) {
            const Guarded<uint8_t> src(s.rng(), width * pixel, offset, 0xFF);
            const Guarded<uint8_t> before(s.rng(), width * pixel, offset, 0xFF);
            Guarded<uint8_t> got = before, want = before;
            tested(src.data(), got.data(), width);
            scalar(src.data(), want.data(), width);
            if (!s.Same(got, want, Case("pixels", width, "offset", offset))) return;
            Guarded<uint8_t> gotInPlace = src, wantInPlace = src;
            tested(gotInPlace.data(), gotInPlace.data(), width);
            scalar(wantInPlace.data(), wantInPlace.data(), width);
            if (!s.Same(gotInPlace, wantInPlace, Case("in place, pixels", width, "offset", offset))) return;
        }
    }
}

void Check(SlotCheck& s, common::JustifyLineFn tested, common::JustifyLineFn scalar) {
    for (size_t count : RowLengths(0)) {
        for (size_t offset : {0u, 1u}) {
            const unsigned shift = static_cast<unsigned>(s.next() % 17);
            const Guarded<uint8_t> src(s.rng(), 2 * count, offset, 0xFF);
            const Guarded<uint8_t> before(s.rng(), 2 * count, offset, 0xFF);
            Guarded<uint8_t> got = before, want = before;
            tested(src.data(), got.data(), count, shift);
            scalar(src.data(), want.data(), count, shift);
            if (!s.Same(got, want, Case("samples", count, "offset", offset, "shift", shift))) return;
            Guarded<uint8_t> gotInPlace = src, wantInPlace = src;
            tested(gotInPlace.data(), gotInPlace.data(), count, shift);
            scalar(wantInPlace.data(), wantInPlace.data(), count, shift);
            if (!s.Same(gotInPlace, wantInPlace, Case("in place, samples", count, "shift", shift))) return;
        }
    }
}

// Rows of u16 samples at odd byte addresses too, as odd caller pitches leave them.
void Check(SlotCheck& s, stream::PackRowFn tested, stream::PackRowFn scalar) {
    const unsigned bits = static_cast<unsigned>(s.bits());
    for (size_t n : RowLengths()) {
        for (size_t offset : {0u, 1u}) {
            const Guarded<uint8_t> src(s.rng(), 2 * n, offset, 0xFF);  // bits above the depth too
            const Guarded<uint8_t> before(s.rng(), stream::PackedRowBytes(n, bits), (offset + 1) % 2, 0xFF);
            Guarded<uint8_t> got = before, want = before;
            const auto* samples = reinterpret_cast<const uint16_t*>(src.data());
            tested(samples, got.data(), n);
            scalar(samples, want.data(), n);
            if (!s.Same(got, want, Case("samples", n, "offset", offset))) return;
        }
    }
}

void Check(SlotCheck& s, stream::UnpackRowFn tested, stream::UnpackRowFn scalar) {
    const unsigned bits = static_cast<unsigned>(s.bits());
    for (size_t n : RowLengths()) {
        for (size_t offset : {0u, 1u}) {
            const Guarded<uint8_t> src(s.rng(), stream::PackedRowBytes(n, bits), offset, 0xFF);  // fill bits too
            const Guarded<uint8_t> before(s.rng(), 2 * n, (offset + 1) % 2, 0xFF);
            Guarded<uint8_t> got = before, want = before;
            tested(src.data(), reinterpret_cast<uint16_t*>(got.data()), n);
            scalar(src.data(), reinterpret_cast<uint16_t*>(want.data()), n);
            if (!s.Same(got, want, Case("samples", n, "offset", offset))) return;
        }
    }
}

// ---------------------------------------------------------------- enhancement

// Three input rows of w samples, each at its own offset.
template <class T>
struct Rows3 {
    Guarded<T> up, mid, down;
    Rows3(SlotCheck& s, size_t w, uint32_t mask, int trial)
        : up(s.rng(), w, trial % 3, mask), mid(s.rng(), w, (trial + 1) % 3, mask), down(s.rng(), w, trial % 2, mask) {
        // Near-flat rows in some trials: most neighbours fall under the
        // thresholds; 12-bit rows (as packed frames load them) and 13-bit
        // ones in others.
        if (trial % 3 == 0) {
            for (T* r : {up.data(), mid.data(), down.data()})
                for (size_t i = 0; i < w; ++i) r[i] = static_cast<T>((mask / 2) + (r[i] & 0x3F));
        } else if (trial % 3 == 1) {
            const uint32_t narrow = trial % 2 != 0 ? 0xFFF : 0x1FFF;
            for (T* r : {up.data(), mid.data(), down.data()})
                for (size_t i = 0; i < w; ++i) r[i] = static_cast<T>(r[i] & narrow);
        }
    }
};

template <class T>
void Check(SlotCheck& s, stream::EdgeSmoothRowFn<T> tested, stream::EdgeSmoothRowFn<T> scalar) {
    const uint32_t mask = SampleMask(8 * sizeof(T), true);
    const int scale = sizeof(T) == 1 ? 0 : 4;
    int trial = 0;
    for (size_t w : RowLengths()) {
        for (int32_t threshold : {0, 1, 7, 48, 600, 1 << 20, -5}) {
            ++trial;
            const uint64_t maxes[] = {0, 200, 4095, 65535, uint64_t{1} << 40};
            const uint64_t max = maxes[trial % 5];
            const int32_t t = threshold >= 0 && threshold < (1 << 20) ? threshold << scale : threshold;
            const Rows3<T> in(s, w, mask, trial);
            const Guarded<T> before(s.rng(), w, trial % 2, mask);
            Guarded<T> got = before, want = before;
            tested(got.data(), in.up.data(), in.mid.data(), in.down.data(), w, t, t >> 1, max);
            scalar(want.data(), in.up.data(), in.mid.data(), in.down.data(), w, t, t >> 1, max);
            if (!s.Same(got, want, Case("width", w, "threshold", t, "max", max))) return;
        }
    }
}

template <class T>
void Check(SlotCheck& s, stream::LaplaceSharpenRowFn<T> tested, stream::LaplaceSharpenRowFn<T> scalar) {
    const uint32_t mask = SampleMask(8 * sizeof(T), true);
    int trial = 0;
    for (size_t w : RowLengths()) {
        for (uint32_t shift : {0u, 1u, 4u, 31u}) {
            ++trial;
            const int32_t levels16[] = {256, 1024, 4096, 16384, 65536};
            const int32_t levels = sizeof(T) == 1 ? 256 : levels16[trial % 5];
            const Rows3<T> in(s, w, mask, trial);
            const Guarded<T> before(s.rng(), w, trial % 2, mask);
            Guarded<T> got = before, want = before;
            tested(got.data(), in.up.data(), in.mid.data(), in.down.data(), w, shift, levels);
            scalar(want.data(), in.up.data(), in.mid.data(), in.down.data(), w, shift, levels);
            if (!s.Same(got, want, Case("width", w, "shift", shift, "levels", levels))) return;
        }
    }
}

void Check(SlotCheck& s, stream::LevelBlendRow8Fn tested, stream::LevelBlendRow8Fn scalar) {
    int trial = 0;
    for (size_t n : RowLengths(0)) {
        for (uint32_t sensorBits : {1u, 8u, 9u, 12u, 16u}) {
            ++trial;
            const uint32_t thresholdShift = static_cast<uint32_t>(s.next() % sensorBits);
            const bool floor = sensorBits > 8 && thresholdShift != 0;
            const uint64_t a = uint64_t{1} << thresholdShift, b = uint64_t{1} << sensorBits;
            const Guarded<uint8_t> src(s.rng(), n, trial % 3, 0xFF), sharp(s.rng(), n, trial % 2, 0xFF);
            const Guarded<uint8_t> before(s.rng(), n, (trial + 1) % 3, 0xFF);
            Guarded<uint8_t> got = before, want = before;
            tested(got.data(), src.data(), sharp.data(), n, floor, a, b);
            scalar(want.data(), src.data(), sharp.data(), n, floor, a, b);
            if (!s.Same(got, want, Case("samples", n, "sensorBits", sensorBits, "thresholdShift", thresholdShift)))
                return;
        }
    }
}

void Check(SlotCheck& s, stream::LevelBlendRow16Fn tested, stream::LevelBlendRow16Fn scalar) {
    int trial = 0;
    for (size_t n : RowLengths(0)) {
        for (uint64_t max : {uint64_t{1}, uint64_t{255}, uint64_t{1023}, uint64_t{4095}, uint64_t{65535}, uint64_t{70000}}) {
            ++trial;
            // Sharpened samples within max in half the trials, as the enhancement gives them.
            const uint32_t sharpMask = trial % 2 == 0 && max < 65535 ? static_cast<uint32_t>(max) : 0xFFFF;
            Guarded<uint16_t> sharp(s.rng(), n, trial % 2, 0xFFFF);
            for (size_t i = 0; i < n; ++i) sharp.data()[i] = static_cast<uint16_t>(sharp.data()[i] % (sharpMask + 1));
            const Guarded<uint16_t> src(s.rng(), n, trial % 3, 0xFFFF);
            const Guarded<uint16_t> before(s.rng(), n, (trial + 1) % 3, 0xFFFF);
            Guarded<uint16_t> got = before, want = before;
            tested(got.data(), src.data(), sharp.data(), n, max);
            scalar(want.data(), src.data(), sharp.data(), n, max);
            if (!s.Same(got, want, Case("samples", n, "max", max))) return;
        }
    }
}

// ---------------------------------------------------------------- the walk

// What one tier's walk found.
struct Walk {
    std::string tier;
    bool scalarTier;
    std::set<std::pair<std::string, uintptr_t>>* checked;  // across tiers: each kernel once
    std::vector<std::string> ran;                           // the slots checked at this tier
};

template <class Fn>
void Visit(Walk& walk, const char* table, const char* slot, int bits, Fn tested, Fn scalar) {
    const std::string name = std::string(table) + "." + slot;
    if (walk.scalarTier) {
        EXPECT_EQ(tested, scalar) << name << " holds another kernel than its scalar one with no features";
        return;
    }
    if (tested == scalar) return;
    if (!walk.checked->insert({name, reinterpret_cast<uintptr_t>(tested)}).second) return;  // a lower tier's
    SlotCheck s(table, slot, walk.tier, bits);
    Check(s, tested, scalar);
    EXPECT_TRUE(s.failed() || s.comparisons() > 0) << name << " at tier " << walk.tier << " compared nothing";
    walk.ran.push_back(slot);
}

#define KIV_VISIT_SLOT(name, type, scalarKernel, bits) Visit(walk, table, #name, bits, t.name, ref.name);
// The table in use against a table that holds only its scalar kernels.
#define KIV_WALK_TABLE(Type, inUse, fill, SLOTS) \
    {                                            \
        const char* table = #Type;               \
        const Type& t = inUse();                 \
        const Type ref;                          \
        SLOTS(KIV_VISIT_SLOT)                    \
    }

void WalkTables(Walk& walk) { KIV_KERNEL_TABLES(KIV_WALK_TABLE) }

#undef KIV_WALK_TABLE
#undef KIV_VISIT_SLOT

TEST(KernelChecker, EverySlotMatchesItsScalarTwinAtEveryTier) {
    std::set<std::pair<std::string, uintptr_t>> checked;
    for (const os::FeatureTier& tier : FeatureTiers()) {
        ScopedFeatureMask mask(tier.mask);
        ASSERT_EQ(KernelTableFeatures().bits, tier.mask);
        EXPECT_EQ(colour::Dispatch().cpuLevel, tier.mask == 0 ? colour::kCpuLevelNone : colour::kCpuLevelSse);
        Walk walk{tier.name, tier.mask == 0, &checked, {}};
        WalkTables(walk);
        std::string line;
        for (const std::string& slot : walk.ran) line += " " + slot;
        std::printf("  %-7s %2zu new kernels:%s\n", tier.name, walk.ran.size(), line.c_str());
    }
}

}  // namespace
}  // namespace kiv::test
