// The scalar kernels: the reference every faster variant is held to.
#include <algorithm>
#include <cstddef>

#include "colour/kernels.h"
#include "common/parallel.h"

namespace kiv::colour {
namespace {

// Positions of R and B among a pixel's three stored samples.
struct Order {
    // Green needs no field, because it sits at index 1 in both orders.
    int r, b;
};
// Order 1 stores B, G, R; every other value is taken as R, G, B.
inline Order ChannelPositions(uint32_t channelOrder) { return channelOrder == 1 ? Order{2, 0} : Order{0, 2}; }

}  // namespace

// The first index is the row's parity and the second the column's. In phase 2, for example,
// gains[1][0] is the blue gain, used at even columns of odd rows.
bool WhiteBalanceGains(const KIV_BayerParam& p, uint32_t phase, uint32_t gains[2][2]) {
    const uint32_t r = p.gainR, g = p.gainG, b = p.gainB;
    switch (phase) {
        case 0: gains[0][0] = r, gains[0][1] = g, gains[1][0] = g, gains[1][1] = b; return true;
        case 1: gains[0][0] = b, gains[0][1] = g, gains[1][0] = g, gains[1][1] = r; return true;
        case 2: gains[0][0] = g, gains[0][1] = r, gains[1][0] = b, gains[1][1] = g; return true;
        case 3: gains[0][0] = g, gains[0][1] = b, gains[1][0] = r, gains[1][1] = g; return true;
        // The gains stay unwritten here, so a caller must test the result before reading them.
        default: return false;
    }
}

template <int Bits, class T>
void WhiteBalanceScalar(const KIV_ImageDesc& desc, T* mosaic, const KIV_BayerParam& param, uint32_t phase,
                        uint32_t shift) {
    uint32_t gains[2][2];
    if (!WhiteBalanceGains(param, phase, gains)) return;
    constexpr uint32_t kMax = MaxSample(Bits);
    const size_t width = desc.width;
    const int64_t height = desc.height;
    // Masking also keeps the C++ shift defined for counts of 32 and more: 33 acts as 1.
    const uint32_t s = shift & 31;  // the shift count the processor's shifts use
    // Even rows, then odd rows; each sample is visited alone, so an odd width
    // never reaches past its row.
    for (int parity = 0; parity < 2; ++parity) {
        const uint32_t g0 = gains[parity][0], g1 = gains[parity][1];
        // Index i is row parity + 2 i.
        const int64_t rows = (height - parity + 1) / 2;
        // A height of 5 gives three even rows (0, 2, 4) and then two odd ones (1, 3).
        common::ParallelRows(0, rows, 2 * sizeof(T) * width, [&](int64_t first, int64_t last) {
            for (int64_t i = first; i < last; ++i) {
                T* row = mosaic + static_cast<size_t>(parity + 2 * i) * width;
                for (size_t x = 0; x < width; ++x) {
                    const uint32_t g = (x & 1) ? g1 : g0;
                    // The product wraps at 32 bits before the shift, and the vector twins keep the
                    // same low 32 bits, so widening it here would break their equality. At 8 bits
                    // with gain 1536 and shift 10, sample 100 becomes 150, and 200 becomes 300,
                    // capped to 255.
                    row[x] = static_cast<T>(std::min(kMax, (uint32_t{row[x]} * g) >> s));
                }
            }
        });
    }
}

template <int Bits, class T>
void ColorMatrixScalar(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, uint32_t shift) {
    const int32_t* m = param.colorMatrix;
    // A matrix with no positive entry could only yield zeros or wrapped sums, so it counts as off.
    if (MatrixIsOff(m)) return;
    constexpr int32_t kMax = static_cast<int32_t>(MaxSample(Bits));
    const Order o = ChannelPositions(param.channelOrder);
    const int64_t pixels = int64_t{desc.width} * desc.height;
    const uint32_t s = shift & 31;
    // Products and sums wrap like the processor's 32-bit arithmetic.
    auto row = [&](int r, uint32_t R, uint32_t G, uint32_t B) {
        // The unsigned casts make the wrap well defined; signed overflow would not be.
        const uint32_t sum = static_cast<uint32_t>(m[3 * r]) * R + static_cast<uint32_t>(m[3 * r + 1]) * G +
                             static_cast<uint32_t>(m[3 * r + 2]) * B;
        // Back to signed before the shift, so that a negative sum stays negative and clamps to 0.
        // Entries 1536, -512, 0 with shift 10 take R = 200, G = 100 to 256000 >> 10 = 250.
        return static_cast<T>(std::clamp(static_cast<int32_t>(sum) >> s, 0, kMax));
    };
    // Pixels are independent of each other, so the work is split by pixel and not by row.
    common::ParallelRows(0, pixels, 6 * sizeof(T), [&](int64_t first, int64_t last) {
        for (int64_t i = first; i < last; ++i) {
            T* p = image + 3 * static_cast<size_t>(i);
            // All three samples are read before the first store, since each output needs the old
            // values.
            const uint32_t R = p[o.r], G = p[1], B = p[o.b];
            p[o.r] = row(0, R, G, B);
            p[1] = row(1, R, G, B);
            p[o.b] = row(2, R, G, B);
        }
    });
}

template <int Bits, class T>
void SharpenScalar(const KIV_ImageDesc& desc, T* image, const KIV_BayerParam& param, int16_t* luma) {
    // A larger shift means a weaker effect: for a raw difference of 20, sharpness 2 adds 5,
    // sharpness 3 adds 10 and other values add 20.
    const int shift = SharpenShift(param.sharpness);
    constexpr int32_t kMax = static_cast<int32_t>(MaxSample(Bits));
    const size_t width = desc.width;
    const int64_t height = desc.height;
    // The luma of every row, shared out as the AVX2 twin shares it.
    common::ParallelRows(0, height, (3 * sizeof(T) + 2) * width, [&](int64_t first, int64_t last) {
        for (size_t i = static_cast<size_t>(first) * width; i < static_cast<size_t>(last) * width; ++i) {
            const T* p = image + 3 * i;
            // The weights sum to 256, so a grey pixel keeps its value and 12-bit luma stays within
            // 4095, which fits int16_t. They follow the stored position, whatever channelOrder
            // says, and LumaRowAvx2 does the same.
            luma[i] = static_cast<int16_t>((28 * uint32_t{p[0]} + 151 * uint32_t{p[1]} + 77 * uint32_t{p[2]}) >> 8);
        }
    });
    // Without an inner pixel the image stays as it is, though luma has been filled.
    if (width < 3 || height < 3) return;
    // Needs the finished luma plane, because a row also reads the luma of its neighbours, which
    // may belong to another thread's share. Border rows and columns keep their samples.
    common::ParallelRows(1, height - 1, (6 * sizeof(T) + 6) * width, [&](int64_t first, int64_t last) {
        for (int64_t y = first; y < last; ++y) {
            const int16_t* Y = luma + static_cast<size_t>(y) * width;
            const int16_t* up = Y - width;  // x - width would wrap as an unsigned index
            const int16_t* down = Y + width;
            T* p = image + 3 * static_cast<size_t>(y) * width;
            for (size_t x = 1; x + 1 < width; ++x) {
                // Four times the centre minus its four neighbours: 0 in a flat area, positive on a
                // bright spot. The shift rounds negative values down, so -1 stays -1.
                const int32_t L = (4 * Y[x] - Y[x - 1] - Y[x + 1] - up[x] - down[x]) >> shift;
                // One L goes to all three samples, which keeps their differences unless a clamp
                // steps in.
                for (int c = 0; c < 3; ++c) p[3 * x + c] = static_cast<T>(std::clamp(p[3 * x + c] + L, 0, kMax));
            }
        }
    });
}

void BlackLevelCut12Scalar(const KIV_ImageDesc& desc, uint16_t* image, const KIV_BayerParam& param) {
    // Offsets are 0.25, 0.5, 0.75, 1, 1.5, 2, 2.5 and 3 per cent of 4095; the
    // gains are fixed four-decimal constants.
    static constexpr double kOffset[8] = {10.2375, 20.475, 30.7125, 40.95, 61.425, 81.9, 102.375, 122.85};
    // Each gain is about 1 / (1 - offset / 4095), which stretches the remaining range back towards
    // white. At level 8 a white of 4095 becomes (4095 - 122.85) * 1.0309 = 4094.89, stored as
    // 4094.
    static constexpr double kGain[8] = {1.0025, 1.005, 1.0075, 1.0101, 1.0152, 1.0204, 1.0256, 1.0309};
    const uint32_t level = param.blackLevelCut;
    // Level 0 and levels above 8 leave the image unchanged; the test must precede the table
    // lookups.
    if (level < 1 || level > 8) return;
    const double offset = kOffset[level - 1], gain = kGain[level - 1];
    const Order o = ChannelPositions(param.channelOrder);
    const size_t pixels = size_t{desc.width} * desc.height;
    // The cast drops the fraction without rounding.
    auto store = [](double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0)); };
    for (size_t i = 0; i < pixels; ++i) {
        uint16_t* p = image + 3 * i;
        const int32_t R = p[o.r], G = p[1], B = p[o.b];
        // These weights go by colour, through o, unlike the luma in SharpenScalar.
        const int32_t Y = (77 * R + 151 * G + 28 * B) >> 8;
        const int32_t dR = static_cast<int16_t>(R - Y);
        const int32_t dB = static_cast<int16_t>(B - Y);
        // Luma below the offset becomes 0. At level 4, a grey of 1000 gives 959.05 * 1.0101 =
        // 968.74, stored as 968.
        const double Yc = std::max(0.0, Y - offset) * gain;
        p[o.r] = store(dR + Yc);
        // Green is rebuilt from the new luma and the unscaled colour differences. The factors
        // 130/256 and 48/256 approximate 77/151 and 28/151, the red and blue luma weights relative
        // to green's.
        p[1] = store(Yc - ((130 * dR) >> 8) - ((48 * dB) >> 8));
        p[o.b] = store(dB + Yc);
    }
}

// The kernel bodies are visible only in this source, so a further depth needs its own
// instantiation among these lines before the dispatch table can link to it.
template void WhiteBalanceScalar<8, uint8_t>(const KIV_ImageDesc&, uint8_t*, const KIV_BayerParam&, uint32_t,
                                             uint32_t);
template void WhiteBalanceScalar<10, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t,
                                               uint32_t);
template void WhiteBalanceScalar<12, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t,
                                               uint32_t);
template void ColorMatrixScalar<8, uint8_t>(const KIV_ImageDesc&, uint8_t*, const KIV_BayerParam&, uint32_t);
template void ColorMatrixScalar<10, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t);
template void ColorMatrixScalar<12, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, uint32_t);
template void SharpenScalar<8, uint8_t>(const KIV_ImageDesc&, uint8_t*, const KIV_BayerParam&, int16_t*);
template void SharpenScalar<10, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, int16_t*);
template void SharpenScalar<12, uint16_t>(const KIV_ImageDesc&, uint16_t*, const KIV_BayerParam&, int16_t*);

}  // namespace kiv::colour
