// The vector forms of the justify shift give the same bytes as their scalar
// twins, on random data of awkward sizes and alignments, in place too; and
// the shift back down undoes the shift up for samples of the declared depth.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/justify_shift.h"

namespace {

using namespace kiv::common;

using ShiftKernel = void (*)(const uint8_t*, uint8_t*, size_t, unsigned);

std::vector<uint8_t> Random(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(JustifyShift, VectorFormsMatchScalar) {
    struct Pair {
        const char* name;
        ShiftKernel scalar, dispatched;
    };
    const Pair pairs[] = {{"up", JustifyLine16Scalar, JustifyLine16}, {"down", UnjustifyLine16Scalar, UnjustifyLine16}};
    std::mt19937 rng(11);
    for (const Pair& k : pairs) {
        for (size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 100, 1023}) {
            for (unsigned shift : {0u, 2u, 4u, 6u, 8u}) {
                for (size_t offset : {0, 1}) {
                    const auto src = Random(2 * count + offset + 16, rng);
                    std::vector<uint8_t> scalar(src.size(), 0xEE), vector(src.size(), 0xEE);
                    k.scalar(src.data() + offset, scalar.data() + offset, count, shift);
                    k.dispatched(src.data() + offset, vector.data() + offset, count, shift);
                    EXPECT_EQ(vector, scalar) << k.name << ", " << count << " samples, shift " << shift << ", offset " << offset;
                    std::vector<uint8_t> inPlace = src;
                    k.dispatched(inPlace.data() + offset, inPlace.data() + offset, count, shift);
                    EXPECT_TRUE(std::equal(inPlace.begin() + offset, inPlace.begin() + offset + 2 * count, scalar.begin() + offset))
                        << k.name << " in place, " << count << " samples";
                }
            }
        }
    }
}

TEST(JustifyShift, ShiftFollowsTheDepthAndDownUndoesUp) {
    EXPECT_EQ(JustifyShift(12), 4u);
    EXPECT_EQ(JustifyShift(8), 8u);
    EXPECT_EQ(JustifyShift(16), 0u);
    EXPECT_EQ(JustifyShift(48 / 3), 0u);
    const uint16_t samples[5] = {0, 1, 0x7FF, 0xFFF, 0x800};
    uint16_t line[5];
    JustifyLine16(reinterpret_cast<const uint8_t*>(samples), reinterpret_cast<uint8_t*>(line), 5, JustifyShift(12));
    EXPECT_EQ(line[3], 0xFFF0);
    UnjustifyLine16(reinterpret_cast<const uint8_t*>(line), reinterpret_cast<uint8_t*>(line), 5, JustifyShift(12));
    EXPECT_TRUE(std::equal(line, line + 5, samples));
}

}  // namespace
