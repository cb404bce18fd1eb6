// The vector tier of the load enhancement against the plain loops, bit for
// bit, on random frames of awkward sizes: every kernel alone (with edge
// parameters) and the whole enhancement of both sample widths, samples
// above the sensor's maximum included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kiv.h"
#include "stream/enhance.h"
#include "support/feature_tiers.h"
#include "support/test_files.h"

namespace {

// Draws n samples from the caller's generator and keeps only the bits in mask, so mask sets the
// largest value: 0x1FFF gives 0 to 8191. Successive calls advance the same generator, so adding or
// reordering calls changes the data of every later one.
template <class Sample>
std::vector<Sample> Random(std::mt19937& rng, size_t n, uint32_t mask) {
    std::vector<Sample> v(n);
    for (auto& s : v) s = static_cast<Sample>(rng() & mask);
    return v;
}

// Runs f under the plain tier and under the best one; f returns its output.
template <class F>
void ExpectTwins(F&& f, const char* what) {
    // The lambda is called on the spot so that the mask ends with it. Held any longer, it would
    // put the second run on the plain tier too, and the comparison would prove nothing.
    const auto plain = [&] {
        kiv::test::ScopedFeatureMask scalar(0);
        return f();
    }();
    // f runs a second time, so it must build its output afresh and leave its inputs as they were.
    const auto fast = f();
    EXPECT_EQ(plain, fast) << what << " (" << kiv::KernelTableTier() << ")";
}

struct Size {
    uint32_t w, h;
};
// Narrow frames with no vector step, rows ending just before and after a
// step, and one large enough for the parallel rows.
const Size kSizes[] = {{1, 1}, {2, 3}, {3, 3}, {9, 4}, {10, 5}, {11, 3}, {17, 7}, {26, 9}, {43, 6}, {301, 251}};

TEST(EnhanceTwins, Kernels) {
    kiv::test::EnsureInit();
    std::mt19937 rng(5);
    for (const Size& z : kSizes) {
        SCOPED_TRACE(testing::Message() << z.w << "x" << z.h);
        const size_t n = size_t{z.w} * z.h;
        const auto src8 = Random<uint8_t>(rng, n, 0xFF), sharp8 = Random<uint8_t>(rng, n, 0xFF);
        const auto src16 = Random<uint16_t>(rng, n, 0xFFFF), sharp16 = Random<uint16_t>(rng, n, 0xFFFF);
        // Near-flat data: most neighbours fall under the thresholds.
        auto flat16 = src16;
        // Samples become 30000 to 30063, so two of them differ by at most 63. The threshold 7 is
        // passed as 7 << 4 = 112, above every such difference, while 1 becomes 16 and splits them.
        for (auto& s : flat16) s = static_cast<uint16_t>(30000 + (s & 0x3F));
        // Zero and a negative threshold are included, and 1 << 20 exceeds any difference between
        // two samples of either width.
        for (int32_t threshold : {0, 1, 7, 48, 600, 1 << 20, -5}) {
            // The maximum is a 64-bit argument: 1 << 40 checks that a kernel does not cut it down
            // to 32 bits, where it would turn into 0.
            for (uint64_t max : {uint64_t{0}, uint64_t{200}, uint64_t{4095}, uint64_t{65535}, uint64_t{1} << 40}) {
                ExpectTwins([&] {
                    std::vector<uint8_t> out(n);
                    kiv::stream::EdgeSmooth8(out.data(), src8.data(), z.w, z.h, threshold, max);
                    return out;
                }, "EdgeSmooth8");
                // flat16 is not const but src16 is, and a braced list in a range-for needs one
                // element type, hence the cast.
                for (const std::vector<uint16_t>* in : {&src16, static_cast<const std::vector<uint16_t>*>(&flat16)}) {
                    ExpectTwins([&] {
                        std::vector<uint16_t> out(n);
                        kiv::stream::EdgeSmooth16(out.data(), in->data(), z.w, z.h, threshold << 4, max);
                        return out;
                    }, "EdgeSmooth16");
                }
            }
        }
        // 31 is the largest count defined for a 32-bit shift.
        for (uint32_t shift : {0u, 1u, 4u, 31u}) {
            // The samples span all 16 bits, so at depths 8 and 12 many lie above the depth's own
            // range.
            for (uint16_t depth : {uint16_t{8}, uint16_t{12}, uint16_t{16}}) {
                const KIV_ImageDesc d{z.w, z.h, z.w * 2, depth, 0};
                ExpectTwins([&] {
                    std::vector<uint16_t> out(n);
                    kiv::stream::LaplaceSharpen16(d, out.data(), src16.data(), shift);
                    return out;
                }, "LaplaceSharpen16");
            }
            const KIV_ImageDesc d8{z.w, z.h, z.w, 8, 0};
            ExpectTwins([&] {
                std::vector<uint8_t> out(n);
                kiv::stream::LaplaceSharpen8(d8, out.data(), src8.data(), shift);
                return out;
            }, "LaplaceSharpen8");
        }
        const KIV_ImageDesc d16{z.w, z.h, z.w * 2, 16, 0}, d8{z.w, z.h, z.w, 8, 0};
        // No 16-bit sample can reach 70000, 65535 is reached only by the largest one, and at 1
        // nearly all samples lie above the maximum.
        for (uint64_t max : {uint64_t{1}, uint64_t{255}, uint64_t{1023}, uint64_t{4095}, uint64_t{65535}, uint64_t{70000}}) {
            ExpectTwins([&] {
                std::vector<uint16_t> out(n);
                kiv::stream::LevelBlend16(d16, out.data(), src16.data(), sharp16.data(), max);
                return out;
            }, "LevelBlend16");
        }
        for (uint32_t bits : {1u, 8u, 10u, 12u, 16u}) {
            // bits - 1 is the largest shift the loaders accept. With bits 1 the list also holds
            // shifts 1 and 3, not below the bit count, which only a direct kernel call can pass.
            for (uint32_t shift : {0u, 1u, 3u, bits - 1}) {
                ExpectTwins([&] {
                    std::vector<uint8_t> out(n);
                    kiv::stream::LevelBlend8(d8, out.data(), src8.data(), sharp8.data(), bits, shift);
                    return out;
                }, "LevelBlend8");
            }
        }
    }
}

TEST(EnhanceTwins, WholeEnhancement) {
    kiv::test::EnsureInit();
    std::mt19937 rng(8);
    uint32_t r = 0;
    for (const Size& z : kSizes) {
        SCOPED_TRACE(testing::Message() << z.w << "x" << z.h);
        const size_t n = size_t{z.w} * z.h;
        const auto src8 = Random<uint8_t>(rng, n, 0xFF);
        for (uint32_t bits : {8u, 12u}) {
            for (uint32_t shift : {0u, 2u}) {
                const KIV_ImageDesc d{z.w, z.h, z.w, 8, 0};
                ExpectTwins([&] {
                    std::vector<uint8_t> out(n);
                    // EXPECT rather than ASSERT, because a fatal assertion returns void and this
                    // lambda returns a vector.
                    EXPECT_TRUE(kiv::stream::EnhanceFrame8(d, src8.data(), out.data(), bits, shift, &r));
                    return out;
                }, "EnhanceFrame8");
            }
        }
        // A mask wider than sensorBits yields samples over the maximum: 12 sensor bits give 4095,
        // while mask 0x1FFF reaches 8191.
        struct Case {
            uint16_t bitDepth;
            uint32_t sensorBits, justify, mask;
        };
        // Samples above the sensor's maximum in every case but the last.
        for (const Case& c : {Case{12, 10, 1, 0xFFF}, Case{12, 12, 1, 0x1FFF}, Case{12, 12, 0, 0xFFFF}, Case{16, 14, 1, 0xFFFF},
                              Case{16, 16, 1, 0xFFFF}}) {
            const KIV_ImageDesc d{z.w, z.h, z.w * 2, c.bitDepth, 0};
            const auto src16 = Random<uint16_t>(rng, n, c.mask);
            ExpectTwins([&] {
                // Each run takes its own copy; otherwise the second would start from samples the
                // first had already shifted.
                auto in = src16;  // shifted in place when justify is 0
                std::vector<uint16_t> out(n);
                EXPECT_TRUE(kiv::stream::EnhanceFrame16(d, in.data(), out.data(), c.sensorBits, c.justify, &r));
                return out;
            }, "EnhanceFrame16");
        }
    }
}

}  // namespace
