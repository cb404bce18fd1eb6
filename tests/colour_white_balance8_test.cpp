// The 8-bit white balance's vector form on its whole domain, at every tier
// of this processor: every sample at every gain up to 2^16 + 1 for the
// shifts the 8-bit sensor tables use (4, 9, 10), and every sample at the
// edges of the 16-bit form (gains at and around the powers of two, and
// where the scalar product starts to wrap) at every shift, and gains that
// leave the samples as they are, which the vector entries do not rewrite. The kernel
// checker compares the slot on random mosaics; this holds the arithmetic
// to the scalar one where a random draw would rarely land.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "colour/dispatch_table.h"
#include "colour/kernels.h"
#include "support/feature_tiers.h"

namespace kiv::colour {
namespace {

TEST(ColourWhiteBalance8, VectorFormEqualsScalarOnEverySample) {
    // Two rows of 512 columns: each sample value in an even and an odd
    // column; phase 0 scales the four kinds of site with gains R, G, G, B.
    constexpr uint32_t kW = 512;
    std::vector<uint8_t> all(2 * kW);
    for (uint32_t x = 0; x < 2 * kW; ++x) all[x] = static_cast<uint8_t>((x % kW) / 2);
    const KIV_ImageDesc d{kW, 2, kW, 8, 0};
    for (const os::FeatureTier& tier : test::FeatureTiers()) {
        const test::ScopedFeatureMask mask(tier.mask);
        const WhiteBalanceFn<uint8_t> tested = Dispatch().WhiteBalance8;
        if (tested == WhiteBalanceScalar<8, uint8_t>) continue;
        const auto same = [&](uint32_t gr, uint32_t gg, uint32_t gb, uint32_t shift) {
            KIV_BayerParam p{};
            p.gainR = gr, p.gainG = gg, p.gainB = gb;
            std::vector<uint8_t> got = all, want = all;
            tested(d, got.data(), p, 0, shift);
            WhiteBalanceScalar<8, uint8_t>(d, want.data(), p, 0, shift);
            if (got == want) return true;
            ADD_FAILURE() << tier.name << ": gains " << gr << ", " << gg << ", " << gb << ", shift " << shift;
            return false;
        };
        for (uint32_t shift : {4u, 9u, 10u})
            for (uint32_t g = 0; g <= 65537; g += 3)
                if (!same(g, g + 1, g + 2, shift)) return;
        std::vector<uint32_t> edges = {0, 1, 255, 256, 65535, 65536, 65537, 16843009, 16843010, 0xFFFFFFFFu};
        for (uint32_t k = 0; k <= 24; ++k)
            for (int64_t delta = -1; delta <= 1; ++delta) edges.push_back(static_cast<uint32_t>((int64_t{1} << k) + delta));
        for (uint32_t shift = 0; shift < 40; ++shift)
            for (uint32_t g : edges)
                if (!same(g, g ^ 1, g - 1, shift)) return;
        // Gains that leave every sample as it is (1.0 and a little above at
        // the larger shifts), alone and beside one that does not.
        // The last such gain is about 1.0 + 1/254.
        for (uint32_t shift = 0; shift <= 23; ++shift) {
            const uint32_t one = 1u << shift, last = one + one / 254;
            for (uint32_t g : {one - 1, one, one + 1, last - 1, last, last + 1, last + 2})
                if (!same(g, g, g, shift) || !same(one, one, g, shift) || !same(g, one + 1, one, shift)) return;
        }
    }
}

}  // namespace
}  // namespace kiv::colour
