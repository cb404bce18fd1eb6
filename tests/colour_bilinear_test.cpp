// The bilinear demosaic of mode 0 computes its gain rule directly (and its
// interior rows through the dispatch table); it must give what the gain
// tables give, on random mosaics of awkward sizes, gains beyond 16 bits and
// samples outside the bit depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "colour/demosaic_bilinear.h"
#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "support/test_files.h"

namespace kiv::colour {
namespace {

constexpr uint32_t kEven[][2] = {{2, 2},  {4, 2},  {18, 4},  {20, 4},   {34, 6},
                                  {36, 8}, {52, 4}, {66, 10}, {130, 6}, {200, 14}};

template <int Bits, class T>
void GainRuleMatchesTables(bool outsideContract) {
    kiv::test::EnsureInit();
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
                std::vector<T> tables(3u << Bits);
                for (int c = 0; c < 3; ++c) BuildGainTable<Bits, T>(gains[c], tables.data() + (size_t(c) << Bits));
                const T* t[3] = {tables.data(), tables.data() + (size_t{1} << Bits), tables.data() + (size_t{2} << Bits)};
                std::vector<T> ref(src.size() * 3), got(src.size() * 3 + 1);
                DemosaicBilinearScalar<Bits, T>(src.data(), ref.data(), w, h, static_cast<Phase>(phase), t, order);
                // Source and destination one sample off their allocation's alignment.
                std::vector<T> shifted(src.size() + 1);
                std::copy(src.begin(), src.end(), shifted.begin() + 1);
                DemosaicBilinear<Bits, T>(shifted.data() + 1, got.data() + 1, w, h, static_cast<Phase>(phase), map,
                                          order, DepthView<Bits>().bilinearInterior);
                ASSERT_TRUE(std::equal(ref.begin(), ref.end(), got.begin() + 1))
                    << w << "x" << h << " phase " << phase << " order " << order;
            }
        }
    }
}

TEST(ColourBilinear, GainRuleMatchesTables8) { GainRuleMatchesTables<8, uint8_t>(false); }
TEST(ColourBilinear, GainRuleMatchesTables10) { GainRuleMatchesTables<10, uint16_t>(false); }
TEST(ColourBilinear, GainRuleMatchesTables12) { GainRuleMatchesTables<12, uint16_t>(false); }
TEST(ColourBilinear, GainRuleMatchesTables12OutsideContract) { GainRuleMatchesTables<12, uint16_t>(true); }

}  // namespace
}  // namespace kiv::colour
