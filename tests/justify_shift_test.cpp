// The vector form of the still writers' shift kernel gives the same bytes
// as its scalar twin, on random data of awkward sizes and alignments.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "still/pixel_lines.h"

namespace {

using namespace kiv::still;

std::vector<uint8_t> Random(size_t n, std::mt19937& rng) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(StillKernels, ShiftMatchesScalar) {
    std::mt19937 rng(11);
    for (size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 100, 1023}) {
        for (unsigned shift : {0u, 2u, 4u, 6u, 8u}) {
            for (size_t offset : {0, 1}) {
                const auto src = Random(2 * count + offset + 16, rng);
                std::vector<uint8_t> scalar(src.size(), 0xEE), vector(src.size(), 0xEE);
                ShiftLine16Scalar(src.data() + offset, scalar.data() + offset, count, shift);
                ShiftLine16(src.data() + offset, vector.data() + offset, count, shift);
                EXPECT_EQ(vector, scalar) << count << " samples, shift " << shift << ", offset " << offset;
            }
        }
    }
}

}  // namespace
