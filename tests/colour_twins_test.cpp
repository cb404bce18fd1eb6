// Every faster kernel against its scalar twin, bit for bit, on random
// images of awkward sizes and random parameters (gains and products beyond
// 16 bits, misaligned starts, odd widths, samples outside the bit depth).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "colour/demosaic_bilinear.h"
#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "platform/processor_features.h"
#include "support/test_files.h"

namespace kiv::colour {
namespace {

// Feeds the same random samples and settings to a scalar kernel and its faster twin and demands
// identical output. Each twin works on its own copy or output buffer, because a shared one would
// let the second run start from the first one's result. The generators have fixed seeds, so a
// failing size and trial come back on the next run. The helper templates carry the loops, and the
// short tests at the end of each group pick depth and sample type. Demosaicing uses the even sizes
// here, the other kernels the mixed list below.
constexpr uint32_t kEven[][2] = {{2, 2},  {4, 2},  {18, 4},  {20, 4},   {34, 6},
                                  {36, 8}, {52, 4}, {66, 10}, {130, 6}, {200, 14}};
// Includes odd sizes and a single pixel, so vector loops meet leftovers of many lengths and rows
// too short for a whole block.
constexpr uint32_t kSizes[][2] = {{1, 1}, {2, 2}, {7, 3}, {8, 2}, {17, 5}, {33, 4}, {64, 6}, {127, 9}, {250, 12}};

TEST(ColourTwins, WhiteBalance16VectorsEqualScalar) {
    kiv::test::EnsureInit();
    const bool avx2 = os::ProbeProcessor().Has(os::kFeatureAvx2);
    std::mt19937 rng(11);
    for (auto [w, h] : kSizes) {
        for (int trial = 0; trial < 8; ++trial) {
            const size_t offset = trial % 3;  // misaligned starts
            std::vector<uint16_t> base(size_t{w} * h + offset);
            for (auto& s : base) s = static_cast<uint16_t>(trial % 4 == 0 ? rng() : rng() & 4095);
            KIV_BayerParam p{};
            // 70000 already lets a gain pass 16 bits; trials 0 and 5 draw from nearly the whole
            // 32-bit range. Multiplying by just the low half of a gain would show in either.
            const uint32_t wide = trial % 5 == 0 ? 0xFFFFFFFFu : 70000u;
            p.gainR = uint32_t(rng() % wide);
            p.gainG = uint32_t(rng() % 4096);
            p.gainB = uint32_t(rng() % wide);
            // Runs through 0 to 5, so a phase that leaves the image alone, such as 5, is compared
            // too.
            const uint32_t phase = trial % 6, shift = uint32_t(rng() % 20);
            KIV_ImageDesc d{w, h, w, 12, 0};
            auto ref = base;
            WhiteBalanceScalar<12, uint16_t>(d, ref.data() + offset, p, phase, shift);
            auto sse = base;
            WhiteBalanceSse2<12>(d, sse.data() + offset, p, phase, shift);
            // Compares the whole buffer, so a write to the skipped samples before a misaligned
            // start is noticed as well.
            EXPECT_EQ(sse, ref) << w << "x" << h << " trial " << trial;
            if (avx2) {
                auto avx = base;
                // The depth is a template argument and sets the upper limit of the result, so this
                // 10-bit kernel needs a 10-bit reference of its own instead of ref.
                WhiteBalanceAvx2<10>(d, avx.data() + offset, p, phase, shift);
                auto ref10 = base;
                WhiteBalanceScalar<10, uint16_t>(d, ref10.data() + offset, p, phase, shift);
                EXPECT_EQ(avx, ref10) << w << "x" << h << " trial " << trial;
            }
        }
    }
}

// Random matrices: small entries, entries whose products wrap 32 bits, and
// all-negative ones that switch the matrix off.
void RandomMatrix(std::mt19937& rng, int trial, int32_t m[9]) {
    for (int i = 0; i < 9; ++i) {
        switch (trial % 4) {
            // One trial number gives all nine entries the same kind. Here they range from -1024 to
            // 3071; the last kind reaches 300000 in size, where three products with 12-bit samples
            // can add up to more than 31 bits.
            case 0: m[i] = int32_t(rng() % 4096) - 1024; break;
            case 1: m[i] = static_cast<int32_t>(rng()); break;
            case 2: m[i] = -int32_t(rng() % 100); break;
            default: m[i] = int32_t(rng() % 600000) - 300000; break;
        }
    }
}

template <int Bits, class T>
void ColorMatrixTwins() {
    kiv::test::EnsureInit();
    if (!os::ProbeProcessor().Has(os::kFeatureAvx2)) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(Bits + 100);
    for (const auto& wh : kSizes) {
        const uint32_t w = wh[0], h = wh[1];
        // Twelve trials pair each of the three start offsets with each of the four matrix kinds
        // once.
        for (int trial = 0; trial < 12; ++trial) {
            const size_t offset = trial % 3;
            std::vector<T> base(size_t{w} * h * 3 + offset);
            // Samples above the bit depth in some trials.
            const uint32_t mask = trial % 2 ? 0xFFFF : MaxSample(Bits);
            // At 8 bits the cast drops the upper bits again, so only the 10 and 12-bit runs see
            // samples above their depth.
            for (auto& s : base) s = static_cast<T>(rng() & mask);
            KIV_BayerParam p{};
            RandomMatrix(rng, trial, p.colorMatrix);
            // Orders 2, 3 and 4 occur as well, so the twins must also agree on values other than 0
            // and 1.
            p.channelOrder = trial % 3 == 1 ? 1 : trial % 5;
            // A shift of 40 is wider than a 32-bit value. x86 scalar shifts wrap such a count
            // while vector shifts do not, so the twins agree only if the case is handled on
            // purpose.
            const uint32_t shift = trial == 5 ? 40 : uint32_t(rng() % 20);
            KIV_ImageDesc d{w, h, w, Bits, 0};
            auto ref = base, fast = base;
            ColorMatrixScalar<Bits, T>(d, ref.data() + offset, p, shift);
            ColorMatrixAvx2<Bits, T>(d, fast.data() + offset, p, shift);
            ASSERT_EQ(fast, ref) << w << "x" << h << " trial " << trial;
        }
    }
}

TEST(ColourTwins, ColorMatrix8VectorEqualsScalar) { ColorMatrixTwins<8, uint8_t>(); }
TEST(ColourTwins, ColorMatrix10VectorEqualsScalar) { ColorMatrixTwins<10, uint16_t>(); }
TEST(ColourTwins, ColorMatrix12VectorEqualsScalar) { ColorMatrixTwins<12, uint16_t>(); }

template <int Bits, class T>
void SharpenTwins() {
    kiv::test::EnsureInit();
    if (!os::ProbeProcessor().Has(os::kFeatureAvx2)) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(Bits + 200);
    for (const auto& wh : kSizes) {
        const uint32_t w = wh[0], h = wh[1];
        for (int trial = 0; trial < 8; ++trial) {
            const size_t offset = trial % 3;
            std::vector<T> base(size_t{w} * h * 3 + offset);
            const uint32_t mask = trial % 2 ? 0xFFFF : MaxSample(Bits);  // samples above the depth
            for (auto& s : base) s = static_cast<T>(rng() & mask);
            KIV_BayerParam p{};
            p.sharpness = trial % 4;  // shifts 0, 0, 2, 1
            KIV_ImageDesc d{w, h, w, Bits, 0};
            // Each twin gets its own luma plane, so neither can lean on values the other left. The
            // spare element lets odd trials start the fast one's plane one element later.
            std::vector<int16_t> lumaRef(size_t{w} * h), lumaFast(size_t{w} * h + 1);
            auto ref = base, fast = base;
            SharpenScalar<Bits, T>(d, ref.data() + offset, p, lumaRef.data());
            SharpenAvx2<Bits, T>(d, fast.data() + offset, p, lumaFast.data() + trial % 2);
            ASSERT_EQ(fast, ref) << w << "x" << h << " trial " << trial;
        }
    }
}

TEST(ColourTwins, Sharpen8VectorEqualsScalar) { SharpenTwins<8, uint8_t>(); }
TEST(ColourTwins, Sharpen10VectorEqualsScalar) { SharpenTwins<10, uint16_t>(); }
TEST(ColourTwins, Sharpen12VectorEqualsScalar) { SharpenTwins<12, uint16_t>(); }

template <int Bits, class T>
void DemosaicTwins(bool outsideContract) {
    kiv::test::EnsureInit();  // DemosaicBilinear takes its vector interior from the table
    
    std::mt19937 rng(Bits);
    const uint32_t mask = outsideContract ? 0xFFFF : MaxSample(Bits);
    for (const auto& wh : kEven) {
        const uint32_t w = wh[0], h = wh[1];
        for (int phase : {0, 2, 3}) {
            for (uint32_t order : {0u, 1u}) {
                std::vector<T> src(size_t{w} * h);
                for (auto& s : src) s = static_cast<T>(rng() & mask);
                ToneMap<T> map;
                // Half the cases with every gain below 65536, half with a huge blue gain.
                const uint32_t blueRange = (rng() & 1) ? 5000000 : 65536;
                const uint32_t gains[3] = {uint32_t(rng() % 3000), uint32_t(rng() % 2048), uint32_t(rng() % blueRange)};
                for (int c = 0; c < 3; ++c) map.gains[c] = gains[c];
                // One block holds the red, green and blue tables, each with an entry for every
                // sample value: at 8 bits 768 entries, starting at 0, 256 and 512. The scalar twin
                // reads its gains from these tables, while the fast one gets the plain gains in
                // map.
                std::vector<T> tables(3u << Bits);
                for (int c = 0; c < 3; ++c) BuildGainTable<Bits, T>(gains[c], tables.data() + (size_t(c) << Bits));
                const T* t[3] = {tables.data(), tables.data() + (size_t{1} << Bits), tables.data() + (size_t{2} << Bits)};
                // The spare element of fast makes room for a start one sample in, so the
                // comparison below begins at its second element.
                std::vector<T> ref(src.size() * 3), fast(src.size() * 3 + 1);
                DemosaicBilinearScalar<Bits, T>(src.data(), ref.data(), w, h, static_cast<Phase>(phase), t, order);
                // Source and destination one sample off their allocation's alignment.
                std::vector<T> shifted(src.size() + 1);
                std::copy(src.begin(), src.end(), shifted.begin() + 1);
                DemosaicBilinear<Bits, T>(shifted.data() + 1, fast.data() + 1, w, h, static_cast<Phase>(phase), map,
                                          order);
                ASSERT_TRUE(std::equal(ref.begin(), ref.end(), fast.begin() + 1))
                    << w << "x" << h << " phase " << phase << " order " << order;
            }
        }
    }
}

TEST(ColourTwins, Demosaic8VectorEqualsScalar) { DemosaicTwins<8, uint8_t>(false); }
TEST(ColourTwins, Demosaic10VectorEqualsScalar) { DemosaicTwins<10, uint16_t>(false); }
TEST(ColourTwins, Demosaic12VectorEqualsScalar) { DemosaicTwins<12, uint16_t>(false); }
// Samples run up to 65535 here, although each gain table has just 4096 entries.
TEST(ColourTwins, Demosaic12OutsideContractEqualsScalar) { DemosaicTwins<12, uint16_t>(true); }

}  // namespace
}  // namespace kiv::colour
